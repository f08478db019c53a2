/*
 * Logs resolver events in call order and gives the started calls an answer chosen beforehand. Each
 * callback turns its host or address and its vector into UTF-8 strings, and Record stores them
 * with a copy of the request info, so the log does not change when the caller's data does. The
 * started callbacks then answer from one result and one text list, shared by both directions. A
 * single mutex guards the log and that answer, and it is not held between recording and answering.
 */
#include "recording_events.h"

#include "dns_test_texts.h"

namespace dns_test {

namespace {

// Plain converts whole vectors, so the name goes through a vector of one; front() is therefore
// always valid.
std::string RecordedName(const orx::string_t& host)
{
    netloom::DnsHostNames one;
    one.push_back(host);
    return Plain(one).front();
}

std::string RecordedName(const orx::string8_t& address)
{
    return std::string(address.view());
}

// The two overloads let the started callbacks share one list of UTF-8 texts; the vector's type
// picks whether they go in as they are or as UTF-16.
void AppendStartedTexts(const std::vector<std::string>& texts, netloom::DnsAddressTexts& to)
{
    for (const std::string& text : texts)
        to.emplace_back(text.c_str());
}

void AppendStartedTexts(const std::vector<std::string>& texts, netloom::DnsHostNames& to)
{
    for (const std::string& text : texts)
        to.push_back(orx_test::Utf16(text));
}

}  // namespace

// A successful query adds a reference that the caller has to release; a refused one sets the
// pointer to null and leaves the count alone.
orx::result_t RecordingEvents::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != orx::IObject::interface_id && iid != netloom::IDnsResolverEvents::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<netloom::IDnsResolverEvents*>(this);
    return orx::sOk;
}

// The answer holds for later started calls of both directions until it is set again.
void RecordingEvents::AnswerStarted(orx::result_t result, std::vector<std::string> texts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    started_result_ = result;
    started_texts_ = std::move(texts);
}

std::vector<RecordedEvent> RecordingEvents::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void RecordingEvents::Record(const char* operation, std::string name,
                             const netloom::DnsRequestInfo* info, std::vector<std::string> texts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The info is copied through the pointer, so it must not be null.
    events_.push_back(RecordedEvent{operation, std::move(name), *info, std::move(texts)});
}

orx::result_t RecordingEvents::OnForwardStarted(const orx::string_t& host,
                                                const netloom::DnsRequestInfo* info,
                                                netloom::DnsAddressTexts& addresses)
{
    // Record locks the mutex itself, and a std::mutex cannot be locked twice by one thread, so
    // this call has to come before the lock below.
    Record("ForwardStarted", RecordedName(host), info, Plain(addresses));
    std::lock_guard<std::mutex> lock(mutex_);
    // With any result other than sOk, the default eNotMatched included, the caller's vector stays
    // as it was.
    if (started_result_ == orx::sOk)
        AppendStartedTexts(started_texts_, addresses);
    return started_result_;
}

orx::result_t RecordingEvents::OnReverseStarted(const orx::string8_t& address,
                                                const netloom::DnsRequestInfo* info,
                                                netloom::DnsHostNames& names)
{
    Record("ReverseStarted", RecordedName(address), info, Plain(names));
    // Taken only after Record has released it, as in OnForwardStarted.
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_result_ == orx::sOk)
        AppendStartedTexts(started_texts_, names);
    return started_result_;
}

orx::result_t RecordingEvents::OnForwardFailed(const orx::string_t& host,
                                               const netloom::DnsRequestInfo* info)
{
    // A failed event carries no vector, so its texts are empty.
    Record("ForwardFailed", RecordedName(host), info, {});
    return orx::sOk;
}

orx::result_t RecordingEvents::OnReverseFailed(const orx::string8_t& address,
                                               const netloom::DnsRequestInfo* info)
{
    Record("ReverseFailed", RecordedName(address), info, {});
    return orx::sOk;
}

orx::result_t RecordingEvents::OnForwardSucceeded(const orx::string_t& host,
                                                  const netloom::DnsRequestInfo* info,
                                                  const netloom::DnsAddressTexts& addresses)
{
    Record("ForwardSucceeded", RecordedName(host), info, Plain(addresses));
    return orx::sOk;
}

orx::result_t RecordingEvents::OnReverseSucceeded(const orx::string8_t& address,
                                                  const netloom::DnsRequestInfo* info,
                                                  const netloom::DnsHostNames& names)
{
    Record("ReverseSucceeded", RecordedName(address), info, Plain(names));
    return orx::sOk;
}

}  // namespace dns_test
