// The impersonation helper over scripted impersonation services that log every call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "impersonation_helper.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

using netloom::IImpersonationToken;
using netloom::ImpersonationHelper;
using netloom::ImpersonationServices;
using netloom::ITokenProvider;
using netloom::IUserImpersonator;

// A failure that the helper must hand back unchanged. It has to differ from eNoInterface, which
// makes the service lookup go on to the next service.
constexpr orx::result_t kRefused = static_cast<orx::result_t>(0x80000045u);
const std::string kSource = "netloom/source/proxy_settings_provider/impersonation_helper";

using CallLog = std::vector<std::string>;

// Counting and logging shared by the doubles; they live on the test's stack.
template <class Interface>
class LoggingDouble : public Interface {
public:
    // The name starts or ends each log entry; the log is borrowed and must outlive the double.
    LoggingDouble(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}

    std::uint32_t AddRef() override { return ++refs_; }
    // Deletes nothing, as the doubles are not on the heap. One release too many wraps the unsigned
    // count to a huge value, which ExpectNoReferences then reports.
    std::uint32_t Release() override
    {
        log_->push_back("release " + name_);
        return --refs_;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        // Id 0 is answered as well as the interface's own id.
        if (iid != 0 && iid != Interface::interface_id)
            return orx::eNoInterface;
        AddRef();
        *out = static_cast<Interface*>(this);
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }

protected:
    // Every scripted call passes through here, so the log shows the order of calls across all
    // doubles that share it.
    orx::result_t Logged(const char* call, orx::result_t result)
    {
        log_->push_back(name_ + " " + call);
        return result;
    }

    const std::string name_;
    CallLog* const log_;
    // Starts at 0, not 1: the test owns the double without a reference, so 0 at the end means that
    // the helper gave back all it took.
    std::atomic<std::uint32_t> refs_{0};
};

// Supplies the interface_id that LoggingDouble::QueryInterface reads.
struct TokenIdentity : IImpersonationToken {
    static constexpr orx::iid_t interface_id = 0;
};

class FakeToken final : public LoggingDouble<TokenIdentity> {
public:
    using LoggingDouble::LoggingDouble;
    orx::result_t Impersonate() override { return Logged("Impersonate", result); }
    // Read at each call, so a test can let a token work first and fail later.
    orx::result_t result = orx::sOk;
};

class FakeUserImpersonator final : public LoggingDouble<IUserImpersonator> {
public:
    using LoggingDouble::LoggingDouble;
    orx::result_t Impersonate() override { return Logged("Impersonate", impersonate_result); }
    orx::result_t Revert() override { return Logged("Revert", revert_result); }
    orx::result_t impersonate_result = orx::sOk;
    orx::result_t revert_result = orx::sOk;
};

// The tokens are members, so they live as long as the provider and their counts can be checked
// after the helper is gone.
class FakeTokenProvider final : public LoggingDouble<ITokenProvider> {
public:
    explicit FakeTokenProvider(CallLog* log)
        : LoggingDouble("provider", log), user_token("user token", log),
          revert_token("revert token", log)
    {
    }
    orx::result_t CreateUserToken(IImpersonationToken** token) override
    {
        return Hand(user_result, &user_token, token, "CreateUserToken");
    }
    // This operation and the next log themselves, so an unexpected call would break the comparison
    // of the whole log.
    orx::result_t ProviderOperation4() override { return Logged("4", orx::eNotImplemented); }
    orx::result_t ProviderOperation5() override { return Logged("5", orx::eNotImplemented); }
    orx::result_t CreateRevertToSelfToken(IImpersonationToken** token) override
    {
        return Hand(revert_result, &revert_token, token, "CreateRevertToSelfToken");
    }

    FakeToken user_token;
    FakeToken revert_token;
    orx::result_t user_result = orx::sOk;
    orx::result_t revert_result = orx::sOk;
    // Makes the provider report success without writing a token.
    bool hand_no_token = false;

private:
    orx::result_t Hand(orx::result_t result, FakeToken* token, IImpersonationToken** out,
                       const char* call)
    {
        // The reference added here belongs to the caller; on failure the output is left untouched.
        if (orx::Succeeded(result) && !hand_no_token) {
            token->AddRef();
            *out = token;
        }
        return Logged(call, result);
    }
};

class ImpersonationHelperTest : public ::testing::Test {
protected:
    // The returned services hold a reference of their own. Its release is logged too, which is why
    // tests clear the log once the helper is built.
    ImpersonationServices WithUser() { return {orx::objptr_t<IUserImpersonator>(&user_), {}}; }
    ImpersonationServices WithTokens() { return {{}, orx::objptr_t<ITokenProvider>(&tokens_)}; }
    // The start of an expected trace line: source, colon, position, then `rest`.
    std::string Check(int line, const std::string& rest)
    {
        return kSource + ":" + std::to_string(line) + rest;
    }
    // Call it after the helper's scope has ended, since a living helper still holds its services.
    void ExpectNoReferences()
    {
        EXPECT_EQ(user_.refs(), 0u);
        EXPECT_EQ(tokens_.refs(), 0u);
        EXPECT_EQ(tokens_.user_token.refs(), 0u);
        EXPECT_EQ(tokens_.revert_token.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
    }

    // Declared before the doubles, which keep its address, so it is built first and destroyed
    // last.
    CallLog log_;
    orx_test::CapturingTracer tracer_;
    FakeUserImpersonator user_{"user", &log_};
    FakeTokenProvider tokens_{&log_};
};

// Having no services is no error: both calls answer sFalse, a success code, and trace nothing.
TEST_F(ImpersonationHelperTest, WithoutServicesNothingHappens)
{
    {
        ImpersonationHelper helper(&tracer_, {});
        EXPECT_FALSE(helper.HasServices());
        EXPECT_EQ(helper.Impersonate(), orx::sFalse);
        EXPECT_FALSE(helper.IsImpersonated());
        EXPECT_EQ(helper.Revert(), orx::sFalse);
    }
    EXPECT_TRUE(tracer_.lines().empty());
    ExpectNoReferences();
}

TEST_F(ImpersonationHelperTest, UserImpersonatorImpersonatesAndReverts)
{
    {
        ImpersonationHelper helper(&tracer_, WithUser());
        log_.clear();  // the temporary services let go
        EXPECT_EQ(helper.Impersonate(), orx::sOk);
        EXPECT_TRUE(helper.IsImpersonated());
        EXPECT_EQ(helper.Revert(), orx::sOk);
        EXPECT_FALSE(helper.IsImpersonated());
    }
    // The single "user Revert" also shows that the destructor does not revert again after an
    // explicit Revert.
    EXPECT_EQ(log_, (CallLog{"user Impersonate", "user Revert", "release user"}));
    EXPECT_TRUE(tracer_.lines().empty());
    ExpectNoReferences();
}

TEST_F(ImpersonationHelperTest, SecondImpersonateAndSecondRevertAreFailedChecks)
{
    ImpersonationHelper helper(&tracer_, WithUser());
    log_.clear();  // the temporary services let go
    ASSERT_EQ(helper.Impersonate(), orx::sOk);
    // Returns success without reaching the service: the log below has one Impersonate and one
    // Revert, and each repeated call leaves an error line instead.
    EXPECT_EQ(helper.Impersonate(), orx::sOk);
    ASSERT_EQ(helper.Revert(), orx::sOk);
    EXPECT_EQ(helper.Revert(), orx::sOk);
    EXPECT_EQ(log_, (CallLog{"user Impersonate", "user Revert"}));
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The checked value is a bool, so the line ends in "result = 0" rather than a hexadecimal
    // code.
    EXPECT_EQ(lines[0].text, Check(58, "(!m_impersonated),(bool) failed: result = 0"));
    EXPECT_EQ(lines[1].level, orx::kTraceError);
    EXPECT_EQ(lines[1].text, Check(81, "(m_impersonated),(bool) failed: result = 0"));
}

TEST_F(ImpersonationHelperTest, UserImpersonatorIsPreferredToTokenProvider)
{
    ImpersonationHelper helper(&tracer_, {orx::objptr_t<IUserImpersonator>(&user_),
                                          orx::objptr_t<ITokenProvider>(&tokens_)});
    log_.clear();  // the temporary services let go
    EXPECT_EQ(helper.Impersonate(), orx::sOk);
    EXPECT_EQ(helper.Revert(), orx::sOk);
    // The provider does not appear in the log at all, although it was available.
    EXPECT_EQ(log_, (CallLog{"user Impersonate", "user Revert"}));
}

TEST_F(ImpersonationHelperTest, FailedUserImpersonationIsTracedAndNotReverted)
{
    user_.impersonate_result = kRefused;
    {
        ImpersonationHelper helper(&tracer_, WithUser());
        log_.clear();  // the temporary services let go
        EXPECT_EQ(helper.Impersonate(), kRefused);
        EXPECT_FALSE(helper.IsImpersonated());
    }
    // No "user Revert" before the release: the destructor reverts only what took effect.
    EXPECT_EQ(log_, (CallLog{"user Impersonate", "release user"}));
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, Check(61, "(m_userImpersonator->Impersonate()),"
                                       "(ORX_SUCCEEDED(_result)) failed: result = 0x80000045"));
}

TEST_F(ImpersonationHelperTest, TokenProviderImpersonatesWithTheUserTokenAndRevertsWithTheOther)
{
    {
        ImpersonationHelper helper(&tracer_, WithTokens());
        log_.clear();  // the temporary services let go
        EXPECT_TRUE(helper.HasServices());
        EXPECT_EQ(helper.Impersonate(), orx::sOk);
        EXPECT_TRUE(helper.IsImpersonated());
        // The user token is not kept; the revert token is.
        EXPECT_EQ(tokens_.user_token.refs(), 0u);
        // The helper holds the way back from the moment of impersonation, so Revert need not ask
        // the provider again.
        EXPECT_EQ(tokens_.revert_token.refs(), 1u);
        EXPECT_EQ(helper.Revert(), orx::sOk);
        EXPECT_FALSE(helper.IsImpersonated());
    }
    // Both tokens are created before the first is used, so the thread changes identity only once
    // the way back is at hand. The revert token is released right after its use, not at
    // destruction.
    EXPECT_EQ(log_, (CallLog{"provider CreateUserToken", "provider CreateRevertToSelfToken",
                             "user token Impersonate", "release user token",
                             "revert token Impersonate", "release revert token",
                             "release provider"}));
    EXPECT_TRUE(tracer_.lines().empty());
    ExpectNoReferences();
}

// The three steps fail with the same code, so only the position and the expression in the trace
// tell them apart.
TEST_F(ImpersonationHelperTest, TokenProviderFailuresAreTracedWithTheirCallAndLine)
{
    struct Case {
        const char* failing;
        int line;
        const char* expression;
    };
    const Case cases[] = {
        {"user", 67, "m_tokenProvider->CreateUserToken(impersonateToken.Ref())"},
        {"revert", 68, "m_tokenProvider->CreateRevertToSelfToken(revertToken.Ref())"},
        {"impersonate", 69, "impersonateToken->Impersonate()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // A new provider for each case, so that a result scripted for one does not carry over to
        // the next.
        FakeTokenProvider tokens(&log_);
        const std::string failing = c.failing;
        if (failing == "user")
            tokens.user_result = kRefused;
        else if (failing == "revert")
            tokens.revert_result = kRefused;
        else
            tokens.user_token.result = kRefused;
        // Needed for the count of one line below, as the tracer is shared by all cases.
        tracer_.clear();
        {
            ImpersonationHelper helper(&tracer_, {{}, orx::objptr_t<ITokenProvider>(&tokens)});
            EXPECT_EQ(helper.Impersonate(), kRefused);
            EXPECT_FALSE(helper.IsImpersonated());
        }
        // Matters most when a later step fails: tokens already handed out must still be released.
        EXPECT_EQ(tokens.user_token.refs(), 0u);
        EXPECT_EQ(tokens.revert_token.refs(), 0u);
        EXPECT_EQ(tokens.refs(), 0u);
        const auto lines = tracer_.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, orx::kTraceError);
        EXPECT_EQ(lines[0].text, Check(c.line, std::string("(") + c.expression +
                                                   "),(ORX_SUCCEEDED(_result)) failed: "
                                                   "result = 0x80000045"));
    }
}

TEST_F(ImpersonationHelperTest, ProviderWithoutTokensLeavesTheThreadAsItIs)
{
    tokens_.hand_no_token = true;
    ImpersonationHelper helper(&tracer_, WithTokens());
    log_.clear();  // the temporary services let go
    // Success from the provider with null tokens becomes eNoInterface, and neither token is used.
    EXPECT_EQ(helper.Impersonate(), orx::eNoInterface);
    EXPECT_FALSE(helper.IsImpersonated());
    EXPECT_EQ(log_, (CallLog{"provider CreateUserToken", "provider CreateRevertToSelfToken"}));
}

TEST_F(ImpersonationHelperTest, FailedRevertKeepsTheFlagAndIsTraced)
{
    user_.revert_result = kRefused;
    {
        ImpersonationHelper helper(&tracer_, WithUser());
        log_.clear();  // the temporary services let go
        ASSERT_EQ(helper.Impersonate(), orx::sOk);
        EXPECT_EQ(helper.Revert(), kRefused);
        // The flag stays set because the thread is still impersonated; this is what makes the
        // destructor try again.
        EXPECT_TRUE(helper.IsImpersonated());
        // Set before the scope ends, so the destructor's attempt succeeds and adds no second trace
        // line.
        user_.revert_result = orx::sOk;
    }
    // The destructor tried again.
    EXPECT_EQ(log_, (CallLog{"user Impersonate", "user Revert", "user Revert", "release user"}));
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, Check(84, "(m_userImpersonator->Revert()),"
                                       "(ORX_SUCCEEDED(_result)) failed: result = 0x80000045"));
}

TEST_F(ImpersonationHelperTest, FailedRevertTokenIsTraced)
{
    ImpersonationHelper helper(&tracer_, WithTokens());
    log_.clear();  // the temporary services let go
    ASSERT_EQ(helper.Impersonate(), orx::sOk);
    // Changed only after Impersonate, which uses the other token and must succeed first.
    tokens_.revert_token.result = kRefused;
    EXPECT_EQ(helper.Revert(), kRefused);
    // The revert token is kept after the failure, so a later attempt is possible.
    EXPECT_TRUE(helper.IsImpersonated());
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, Check(89, "(m_revertToken->Impersonate()),"
                                       "(ORX_SUCCEEDED(_result)) failed: result = 0x80000045"));
    // The helper is still impersonated and reverts when the test ends; this lets that attempt
    // succeed.
    tokens_.revert_token.result = orx::sOk;
}

TEST_F(ImpersonationHelperTest, DestructionRevertsThenReleasesInOrder)
{
    {
        ImpersonationHelper helper(&tracer_, {orx::objptr_t<IUserImpersonator>(&user_),
                                              orx::objptr_t<ITokenProvider>(&tokens_)});
        ASSERT_EQ(helper.Impersonate(), orx::sOk);
        // Leaves only what the destructor does in the log.
        log_.clear();
    }
    // The revert comes first, while the service is still held; then the provider goes before the
    // user impersonator.
    EXPECT_EQ(log_, (CallLog{"user Revert", "release provider", "release user"}));
    ExpectNoReferences();

    // With the token provider: the revert token is used, then released first.
    {
        ImpersonationHelper helper(&tracer_, WithTokens());
        ASSERT_EQ(helper.Impersonate(), orx::sOk);
        log_.clear();
    }
    EXPECT_EQ(log_, (CallLog{"revert token Impersonate", "release revert token",
                             "release provider"}));
    ExpectNoReferences();
}

// A null tracer is allowed: the error code still comes back and nothing is written.
TEST_F(ImpersonationHelperTest, FailuresWithoutTracerAreOnlyReturned)
{
    user_.impersonate_result = kRefused;
    ImpersonationHelper helper(nullptr, WithUser());
    EXPECT_EQ(helper.Impersonate(), kRefused);
    // Nothing was impersonated, so this is the failed check of a needless Revert, which returns
    // success.
    EXPECT_EQ(helper.Revert(), orx::sOk);
}

TEST_F(ImpersonationHelperTest, LookUpAsksForTheTokenProviderOnlyWithoutUserImpersonator)
{
    {
        orx_test::ScriptableLocator locator;
        locator.Provide(IUserImpersonator::interface_id, &user_);
        locator.Provide(ITokenProvider::interface_id, &tokens_);
        ImpersonationServices services;
        EXPECT_EQ(netloom::LookUpImpersonationServices(&locator, &services), orx::sOk);
        EXPECT_EQ(services.userImpersonator.get(), &user_);
        // Left empty although the locator could provide it: a user impersonator ends the search.
        EXPECT_FALSE(services.tokenProvider);
    }
    {
        orx_test::ScriptableLocator locator;
        locator.Provide(ITokenProvider::interface_id, &tokens_);
        ImpersonationServices services;
        EXPECT_EQ(netloom::LookUpImpersonationServices(&locator, &services), orx::sOk);
        EXPECT_FALSE(services.userImpersonator);
        EXPECT_EQ(services.tokenProvider.get(), &tokens_);
    }
    {
        // Another refusal than "no such service" asks no further.
        orx_test::ScriptableLocator locator;
        locator.Fail(IUserImpersonator::interface_id, kRefused);
        locator.Provide(ITokenProvider::interface_id, &tokens_);
        ImpersonationServices services;
        EXPECT_EQ(netloom::LookUpImpersonationServices(&locator, &services), kRefused);
        EXPECT_FALSE(services.Any());
        // One request proves that the token provider was not asked for, though it was on offer.
        EXPECT_EQ(locator.requests().size(), 1u);
    }
    {
        orx_test::ScriptableLocator locator;
        ImpersonationServices services;
        // With neither service there, the lookup itself reports eNoInterface, and its caller gets
        // empty services.
        EXPECT_EQ(netloom::LookUpImpersonationServices(&locator, &services), orx::eNoInterface);
        EXPECT_FALSE(services.Any());
    }
    // By now every `services` has gone out of scope, so the references taken by the lookups must
    // be back.
    ExpectNoReferences();
}

}  // namespace
