// Scripted stand-ins for the checks a scanner runs: the anti-spam check, the two anti-phishing
// engines, the cloud URL reputation and the cloud state. Each records what it was asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx_test/gate.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk_test {

// Plays the checks of a scan from public fields that a test fills in beforehand and reads back
// afterwards. The checks count or note a call before they can fail, so failed calls show up in the
// records too. A scripted failure is an exception from the anti-spam and URL reputation checks,
// but a returned code from the two anti-phishing engines. Gates let a test stop a call midway and
// act while it is held; they are borrowed pointers, so they must outlive the calls that use them.
class FakeAntispamCheck final : public zafsdk::AntispamCheck {
public:
    void CheckMessage(const zafsdk::ScanSettings&, const zafsdk::MessageEnvelope& message,
                      zaf_engine::CheckDetails& details, zafsdk::AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override
    {
        ++calls;
        result.md5 = message.md5;
        result.status = status;
        result.rating = rating;
        result.method = "engine";
        result.service_headers = {"Status: clean", "Method: engine", "Rate: 0"};
        result.urls = urls;
        // Appends to whatever `details` already holds, so a later check given the same object
        // finds these URLs there; FakeHeuristicAP notes how many it sees.
        for (const std::string& url : urls)
            details.urls.push_back(orx::string8_t(url.c_str()));
        hold_mark = hold;
        if (entered)
            entered->Open();
        // Waits only after `entered` has been opened, so a test can first learn that the check is
        // inside and then decide when to let it go on.
        if (release)
            release->Wait();
        // Lets the clock pass a scan's deadline without sleeping.
        const orx::DateTime until = orx::DateTime::Current() + busy_ms * 10000;
        // Spins until the clock is strictly past `until`. With busy_ms = 5 that is 50000 clock
        // units after the start; with 0 the loop is skipped.
        while (busy_ms && orx::DateTime::Current() <= until) {
        }
        // Thrown last, so `result`, `details` and `hold_mark` are already filled in when the
        // caller catches the exception.
        if (failure)
            throw orx::ResultCodeException("fake", 1, failure) << "engine failed";
    }

    bool ReloadAfterUpdate() override
    {
        // Counted before the scripted failure, so `reloads` is the number of attempts, not of
        // successes.
        ++reloads;
        if (reload_failure)
            throw std::runtime_error("compile failed");
        return true;
    }
    void SetLogLevel(std::uint32_t trace_level) override
    {
        if (log_level_failure)
            throw orx::ResultCodeException("fake", 1, log_level_failure) << "log level refused";
        // Reached only when the level is accepted; after a refusal `log_level` still holds the
        // earlier value.
        log_level = trace_level;
    }

    _zaf_status_t status = NOT_SPAM;
    std::uint16_t rating = 0;
    std::atomic<int> reloads{0};
    bool reload_failure = false;
    orx::result_t log_level_failure = orx::sOk;
    std::atomic<std::uint32_t> log_level{0};
    std::uint8_t hold = 0;
    std::vector<std::string> urls;
    orx::result_t failure = 0;
    std::int64_t busy_ms = 0;
    // Opened when a check begins; a check waits for `release` when set.
    orx_test::Gate* entered = nullptr;
    orx_test::Gate* release = nullptr;
    std::atomic<int> calls{0};
};

// A counted object that lives on the test's stack.
template <class Interface>
class StackObject : public Interface {
public:
    std::uint32_t AddRef() override { return ++refs; }
    // Reaching 0 destroys nothing. The count is unsigned, so one Release too many from 0 shows as
    // 4294967295 rather than as -1.
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        // An id of 0 is accepted as well as the interface's own. Any other id clears `*out` and
        // leaves the count unchanged.
        if (iid != 0 && iid != Interface::interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<Interface*>(this);
        return orx::sOk;
    }
    // Starts at 0, as the test's own hold on the object is not counted; a return to 0 means that
    // each reference taken was given back.
    std::atomic<std::uint32_t> refs{0};
};

class FakeDeterministicAP final : public StackObject<zafsdk::IDeterministicAP> {
public:
    orx::result_t Check(const char* url, bool* is_phishing) override
    {
        // Held for the whole call, so concurrent checks add to `checked` one at a time. `url` must
        // be a valid C string, because a std::string is built from it.
        std::lock_guard<std::mutex> guard(mutex);
        checked.push_back(url);
        // On failure `*is_phishing` is not written and keeps the caller's value, though the URL
        // has been recorded.
        if (failure)
            return failure;
        *is_phishing = phishing_url == url;
        return orx::sOk;
    }
    // The public fields are the whole set-up, so Check works without this call.
    orx::result_t Construct(const zafsdk::AntiPhishingParams*) override
    {
        return orx::eNotImplemented;
    }
    std::mutex mutex;
    std::vector<std::string> checked;
    std::string phishing_url;
    orx::result_t failure = 0;
};

class FakeHeuristicAP final : public StackObject<zafsdk::IHeuristicAP> {
public:
    orx::result_t Check(zaf_engine::CheckDetails* details, bool* is_phishing) override
    {
        ++calls;
        // Overwritten by each call, so it tells only how many URLs the latest check was given.
        seen_urls = details->urls.size();
        if (failure)
            return failure;
        *is_phishing = phishing;
        return orx::sOk;
    }
    orx::result_t Construct(const zafsdk::AntiPhishingParams*) override
    {
        return orx::eNotImplemented;
    }
    std::atomic<int> calls{0};
    std::size_t seen_urls = 0;
    bool phishing = false;
    orx::result_t failure = 0;
};

class FakeUrlReputation final : public zafsdk::UrlReputationCheck {
public:
    zafsdk::UrlReputationAnswer CheckUrls(const std::vector<std::string>& urls) override
    {
        bool hold = false;
        {
            // Covers the records and the hold decision but not the wait below, so that other calls
            // and request_count() can proceed while one call is held.
            std::lock_guard<std::mutex> guard(mutex);
            requests.push_back(urls);
            // Taken from the caller's list, since the copy stored in `requests` has room of its
            // own. The three lists grow together, so the same index means the same request.
            capacities.push_back(urls.capacity());
            // front() on an empty list is undefined, so an empty request is noted as 0.
            first_url_capacities.push_back(urls.empty() ? 0 : urls.front().capacity());
            // Decided before the count drops: with held_calls = 1 the first call waits and leaves
            // 0, and the second passes. A value of -1 is never lowered, so it holds every call.
            hold = held_calls != 0;
            if (held_calls > 0)
                --held_calls;
        }
        if (entered)
            entered->Open();
        if (release && hold)
            release->Wait();
        // Counted after the wait but before a scripted throw, so it includes failed calls and
        // leaves out those still held.
        ++finished;
        if (fails)
            throw std::runtime_error("cloud unreachable");
        return answer;
    }
    std::size_t request_count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return requests.size();
    }
    std::mutex mutex;
    std::vector<std::vector<std::string>> requests;
    // The room of each request's list: a list kept from an earlier request keeps its room.
    std::vector<std::size_t> capacities;
    // The room of each request's first URL, which a URL kept from an earlier request keeps too.
    std::vector<std::size_t> first_url_capacities;
    // How many of the first calls wait for `release` (-1: all).
    int held_calls = -1;
    zafsdk::UrlReputationAnswer answer;
    bool fails = false;
    std::atomic<int> finished{0};
    orx_test::Gate* entered = nullptr;
    orx_test::Gate* release = nullptr;
};

class FakeCloudState final : public zafsdk::CloudState {
public:
    bool IsEnabled() const override { return enabled; }
    bool enabled = true;
};

}  // namespace zafsdk_test
