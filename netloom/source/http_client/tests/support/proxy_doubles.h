// Doubles of what a request's proxy handling talks to: a provider with a scripted proxy list,
// the synchronous and the asynchronous credential prompt, and a client's proxy-authentication
// callback. Each records what it was asked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netloom/iasync_proxy_auth_prompt.h"
#include "netloom/iproxy_auth_callback.h"
#include "netloom/iproxy_auth_prompt.h"
#include "netloom/iproxy_settings_provider.h"
#include "orx/objptr.h"
#include "orx_test/stack_object.h"

namespace http_test {

// A list entry for 127.0.0.1:`port` ("" host for `port` 0: a direct connection).
netloom::ProxyServerEntry ProxyEntry(std::uint16_t port, std::uint32_t auth_type = 0,
                                     const std::string& user = {},
                                     const std::string& password = {});

class ScriptedProxyProvider final : public orx_test::StackObject<netloom::IProxySettingsProvider> {
public:
    orx::result_t ResolveProxy(const orx::string_t& url, std::uint32_t type_mask,
                               std::uint32_t timeout,
                               orx::vector_t<netloom::ProxyServerEntry>* proxies) override;
    orx::result_t UpdateProxy(const orx::string_t& url,
                              const netloom::ProxyServerEntry& proxy) override;

    std::vector<netloom::ProxyServerEntry> entries;
    orx::result_t resolveResult = orx::sOk;
    std::atomic<int> resolved{0};
    std::uint32_t lastTimeout = 0;
    // The ports of the proxies that UpdateProxy named.
    std::vector<std::uint16_t> updated;
};

// Answers with `answer` (host and port of the entry kept) and `result`.
class RecordingPrompt final : public orx_test::StackObject<netloom::IProxyAuthPrompt> {
public:
    orx::result_t PromptProxyAuth(std::uint32_t client_tag,
                                  netloom::ProxyServerEntry* entry) override;

    std::uint32_t answerType = 1;
    std::string answerUser = "alice";
    std::string answerPassword = "secret";
    orx::result_t result = orx::sOk;
    std::atomic<int> calls{0};
    std::uint32_t lastTag = 0;
};

// Answers every prompt later on a thread of its own: credentials (each time a password of the
// list in turn, the last one again when the list runs out), a failure code, or never.
class ScriptedAsyncPrompt final : public orx_test::StackObject<netloom::IAsyncProxyAuthPrompt> {
public:
    enum class Answer { kCredentials, kFailure, kNever };

    ~ScriptedAsyncPrompt();
    orx::result_t PromptProxyAuthAsync(
        std::uint32_t client_tag, const netloom::ProxyServerEntry* entry,
        netloom::IProxyAuthPromptCallback* callback,
        netloom::IProxyAuthPromptCancellation** cancellation) override;

    Answer answer = Answer::kCredentials;
    std::vector<std::string> passwords = {"secret"};
    orx::result_t failure = orx::eOperationCancelled;
    // A negative value is returned at once and nothing answers.
    orx::result_t startResult = orx::sOk;
    std::atomic<int> calls{0};
    std::atomic<int> cancels{0};

private:
    // Counts its cancels.
    class Cancellation final
        : public orx_test::StackObject<netloom::IProxyAuthPromptCancellation, 0> {
    public:
        explicit Cancellation(std::atomic<int>* cancels) : cancels_(cancels) {}
        orx::result_t Cancel() override
        {
            ++*cancels_;
            return orx::sOk;
        }

    private:
        std::atomic<int>* cancels_;
    };

    Cancellation handle_{&cancels};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<orx::objptr_t<netloom::IProxyAuthPromptCallback>> never_answered_;
};

// Answers `answer`; with a user set it writes Basic credentials of its own into the settings.
class ProxyAuthCallbackDouble final
    : public orx_test::StackObject<netloom::IProxyAuthCallback, 0> {
public:
    ~ProxyAuthCallbackDouble();
    orx::result_t OnProxyAuthRequired(netloom::IHttpClient* client, std::uint16_t status,
                                      const netloom::HttpRequestInfo* request,
                                      netloom::HttpProxySettings* settings) override;

    orx::result_t answer = 1;
    std::string user;
    std::string password;
    std::atomic<int> calls{0};
    std::uint16_t lastStatus = 0;
    netloom::IHttpClient* lastClient = nullptr;

private:
    std::vector<netloom::HttpProxyBasicAuthorization*> written_;
};

}  // namespace http_test
