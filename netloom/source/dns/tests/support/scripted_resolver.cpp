/*
 * Plays a resolver of both directions whose answers, delays and failures are set by the test.
 * Resolve and ReverseLookup turn their input into a UTF-8 key and share Query, which counts the
 * call, can hold it at a gate, and then plays the answer stored under that key. The same object
 * can also offer setup, settings and event source interfaces, each only when its flag in faces_ is
 * set. Answers, counts per name and sinks are guarded by one mutex.
 */
#include "scripted_resolver.h"

#include <algorithm>
#include <new>

#include "orx_test/text.h"

namespace dns_test {

namespace {

std::string Utf8Of(const orx::string_t& text)
{
    orx::string8_t utf8;
    orx::text::Utf16ToUtf8(text.begin(), text.end(), utf8, 0);
    return std::string(utf8.view());
}

void AppendText(const std::string& text, netloom::DnsAddressTexts& to)
{
    to.emplace_back(text.c_str());
}

void AppendText(const std::string& text, netloom::DnsHostNames& to)
{
    to.push_back(orx_test::Utf16(text));
}

}  // namespace

orx::result_t ScriptedResolver::QueryInterface(orx::iid_t iid, void** out)
{
    void* face = nullptr;
    switch (iid) {
    case orx::IObject::interface_id:
    case netloom::IDnsForwardResolver::interface_id:
        // The class has several interface bases, so each cast picks one of them. IObject is always
        // answered with the forward one, which gives the same pointer for every such query.
        face = static_cast<netloom::IDnsForwardResolver*>(this);
        break;
    case netloom::IDnsReverseResolver::interface_id:
        face = static_cast<netloom::IDnsReverseResolver*>(this);
        break;
    case netloom::IDnsResolverSetup::interface_id:
        // A face that is switched off leaves the pointer null and ends in eNoInterface, just like
        // an unknown id.
        if (faces_.setup)
            face = static_cast<netloom::IDnsResolverSetup*>(this);
        break;
    case netloom::IDnsResolverSettings::interface_id:
        if (faces_.settings)
            face = static_cast<netloom::IDnsResolverSettings*>(this);
        break;
    case netloom::IDnsResolverEventSource::interface_id:
        if (faces_.event_source)
            face = static_cast<netloom::IDnsResolverEventSource*>(this);
        break;
    default:
        break;
    }
    *out = face;
    if (!face)
        return orx::eNoInterface;
    AddRef();
    return orx::sOk;
}

orx::result_t ScriptedResolver::Resolve(const orx::string_t& host,
                                        const netloom::DnsQueryOptions* options,
                                        netloom::DnsAddressTexts& addresses)
{
    return Query(Utf8Of(host), options, addresses);
}

orx::result_t ScriptedResolver::ReverseLookup(const orx::string8_t& address,
                                              const netloom::DnsQueryOptions* options,
                                              netloom::DnsHostNames& names)
{
    return Query(std::string(address.view()), options, names);
}

template <class Results>
orx::result_t ScriptedResolver::Query(const std::string& name,
                                      const netloom::DnsQueryOptions* options, Results& results)
{
    // Counted before the gate, so held calls are included; the count per name below rises only
    // after the gate.
    ++queries_;
    // Signalled before the wait, so that a test can use WaitUntilEntered to know its calls are in
    // here before it opens the gate.
    entered_.Notify([&] { ++entered_count_; });
    if (hold_)
        gate_.Wait();
    // The answer is copied under the lock and played after it is released, so Answer may replace
    // the entry meanwhile. A name without an entry fails with the results untouched.
    ScriptedAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++queries_of_[name];
        const auto found = answers_.find(name);
        if (found == answers_.end())
            return orx::eUnspecifiedError;
        answer = found->second;
    }
    // Thrown before any text is appended, so the caller's vector is unchanged.
    if (answer.throws)
        throw std::bad_alloc();
    // Texts are appended even when the scripted result is a failure, which lets a test hand back a
    // failed call with a filled vector.
    for (const std::string& text : answer.texts)
        AppendText(text, results);
    // The limit covers the whole vector, entries the caller already held included, and is applied
    // only on success. Without options it is passed as 0.
    if (orx::Succeeded(answer.result))
        netloom::ApplyResultLimit(results, options ? options->maxResults : 0);
    return answer.result;
}

void ScriptedResolver::Answer(const std::string& name, ScriptedAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[name] = std::move(answer);
}

bool ScriptedResolver::WaitUntilEntered(int count) const
{
    // Query raises this count and does not lower it on return, so it tells how many calls have
    // entered, not how many are inside now.
    return entered_.WaitUntil([&] { return entered_count_ >= count; });
}

int ScriptedResolver::queries_of(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // find adds no entry, so asking about a name that was never queried gives 0 and leaves the map
    // alone.
    const auto found = queries_of_.find(name);
    return found == queries_of_.end() ? 0 : found->second;
}

orx::result_t ScriptedResolver::SetupSetTimeout(const std::uint32_t* timeout)
{
    // Null is accepted here and keeps the current timeout, while SettingsSetTimeout refuses it
    // with eInvalidArg. Both write the one value that GetTimeout returns.
    if (timeout)
        timeout_ = *timeout;
    return orx::sOk;
}

orx::result_t ScriptedResolver::SettingsSetTimeout(const std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    timeout_ = *timeout;
    return orx::sOk;
}

orx::result_t ScriptedResolver::GetTimeout(std::uint32_t* timeout)
{
    // A scripted failure returns before the caller's variable is written.
    if (orx::Failed(get_timeout_result_))
        return get_timeout_result_;
    *timeout = timeout_;
    return orx::sOk;
}

orx::result_t ScriptedResolver::Advise(netloom::IDnsResolverEvents* sink)
{
    // A refused sink is not stored, so a later Unadvise of it gives sFalse.
    if (orx::Failed(advise_result_))
        return advise_result_;
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is stored without adding a reference, and a sink advised twice is listed twice.
    sinks_.push_back(sink);
    return orx::sOk;
}

orx::result_t ScriptedResolver::Unadvise(netloom::IDnsResolverEvents* sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(sinks_.begin(), sinks_.end(), sink);
    if (found == sinks_.end())
        return orx::sFalse;
    // One entry goes per call, so a sink advised twice needs two calls.
    sinks_.erase(found);
    return orx::sOk;
}

std::vector<netloom::IDnsResolverEvents*> ScriptedResolver::sinks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sinks_;
}

}  // namespace dns_test
