#include "proxy_doubles.h"

#include <algorithm>

#include "netloom/http_records.h"
#include "orx/meta_info.h"

namespace http_test {

namespace {

// Widens char by char with no decoding, so the text has to be ASCII: "alice" becomes five units.
orx::string_t Utf16(const std::string& text)
{
    orx::string_t wide;
    for (char c : text)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

}  // namespace

netloom::ProxyServerEntry ProxyEntry(std::uint16_t port, std::uint32_t auth_type,
                                     const std::string& user, const std::string& password)
{
    netloom::ProxyServerEntry entry;
    if (port != 0)
        entry.host = Utf16("127.0.0.1");
    entry.port = port;
    entry.authType = auth_type;
    entry.userName = Utf16(user);
    entry.password = Utf16(password);
    entry.proxyType = netloom::kHttpProxyType;
    return entry;
}

orx::result_t ScriptedProxyProvider::ResolveProxy(const orx::string_t&, std::uint32_t,
                                                  std::uint32_t timeout,
                                                  orx::vector_t<netloom::ProxyServerEntry>* proxies)
{
    ++resolved;
    lastTimeout = timeout;
    // The entries are appended to what the list already holds, and they are handed over even when
    // resolveResult is a failure.
    for (const netloom::ProxyServerEntry& entry : entries)
        proxies->push_back(entry);
    return resolveResult;
}

orx::result_t ScriptedProxyProvider::UpdateProxy(const orx::string_t&,
                                                 const netloom::ProxyServerEntry& proxy)
{
    updated.push_back(proxy.port);
    return orx::sOk;
}

orx::result_t RecordingPrompt::PromptProxyAuth(std::uint32_t client_tag,
                                               netloom::ProxyServerEntry* entry)
{
    ++calls;
    lastTag = client_tag;
    // A failure leaves the entry exactly as the caller passed it.
    if (orx::Failed(result))
        return result;
    entry->authType = answerType;
    entry->userName = Utf16(answerUser);
    entry->password = Utf16(answerPassword);
    return result;
}

ScriptedAsyncPrompt::~ScriptedAsyncPrompt()
{
    // Destroying a std::thread that is still joinable ends the program, so every answer has to be
    // delivered first.
    for (std::thread& thread : threads_)
        thread.join();
}

orx::result_t ScriptedAsyncPrompt::PromptProxyAuthAsync(
    std::uint32_t, const netloom::ProxyServerEntry* entry,
    netloom::IProxyAuthPromptCallback* callback,
    netloom::IProxyAuthPromptCancellation** cancellation)
{
    // The number is taken before startResult is looked at, so a refused start uses up a password
    // too. With passwords {"a", "b"}, calls 0, 1 and 2 get "a", "b" and "b". The list must not be
    // empty.
    const int call = calls++;
    if (orx::Failed(startResult))
        return startResult;
    orx::objptr_t<netloom::IProxyAuthPromptCallback> target(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    if (answer == Answer::kNever) {
        // The request must not wait for an answer after the cancel.
        handle_.AddRef();
        *cancellation = &handle_;
        // Kept until the double is destroyed. The cancellation handed out is a member of the
        // double, so the double must outlive its use.
        never_answered_.push_back(std::move(target));
        return orx::sOk;
    }
    // A copy, because the thread may run after the caller's entry is gone.
    netloom::ProxyServerEntry answered = *entry;
    answered.authType = netloom::kProxyAuthBasic;
    answered.userName = Utf16("alice");
    answered.password =
        Utf16(passwords[std::min<std::size_t>(static_cast<std::size_t>(call), passwords.size() - 1)]);
    const Answer kind = answer;
    const orx::result_t code = failure;
    // The thread works on copies alone and does not take mutex_, so a callback that prompts again
    // from it cannot deadlock. The answer may arrive before this call returns.
    threads_.emplace_back([target, answered, kind, code]() {
        if (kind == Answer::kCredentials)
            target->OnCredentials(&answered);
        else
            target->OnPromptFailed(code);
    });
    return orx::sOk;
}

ProxyAuthCallbackDouble::~ProxyAuthCallbackDouble()
{
    // The settings only point at these credentials, so they must not be read once the double is
    // gone.
    for (netloom::HttpProxyBasicAuthorization* written : written_)
        delete written;
}

orx::result_t ProxyAuthCallbackDouble::OnProxyAuthRequired(netloom::IHttpClient* client,
                                                           std::uint16_t status,
                                                           const netloom::HttpRequestInfo*,
                                                           netloom::HttpProxySettings* settings)
{
    ++calls;
    lastStatus = status;
    lastClient = client;
    // Without a user the settings stay untouched and only `answer` speaks.
    if (!user.empty()) {
        auto* credentials = new netloom::HttpProxyBasicAuthorization;
        credentials->UserName = orx::string8_t(user.c_str());
        credentials->Password = orx::string8_t(password.c_str());
        written_.push_back(credentials);
        settings->AuthorizationSettings =
            netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
                credentials, orx::DescriptorOf<netloom::HttpProxyBasicAuthorization>(), nullptr);
    }
    return answer;
}

}  // namespace http_test
