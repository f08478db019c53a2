// libnamewire as a host meets it: opened by its file name with dlopen, used only through its two
// exports and the resolver they hand out. Lookups stay on this machine: the local host name,
// numeric addresses, and a name the system resolver refuses before it sends any query.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "address_texts.h"
#include "namewire/ihost_resolver.h"
#include "orx/iallocator.h"
#include "orx/iobject_factory.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"

namespace {

using namewire::AddressTexts;
using namewire_test::Plain;
using namewire_test::Texts;
using namewire::IHostResolver;
using orx::objptr_t;

// Spelled out instead of taken from kHostResolverClassId, so a changed id in the header shows up
// as failing tests.
constexpr orx::clsid_t kClassId = 0xEB5102DC;

// A label longer than 63 characters: no query can be built for it, so the lookup fails with
// "no such name" inside the process.
const std::string kUnresolvableName = std::string(64, 'x') + ".invalid";

// Must give the same form as orx::AddressText in the traces, "0x" and unpadded hexadecimal digits,
// because the life-time test compares whole lines.
std::string AddressOf(const void* object)
{
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(object);
    return text.str();
}

class NamewireModuleTest : public orx_test::ModuleTest {
protected:
    NamewireModuleTest() : ModuleTest(test_paths::kNamewireModule, kClassId) {}

    // Only the id varies; the C++ type stays IHostResolver, since the three ids name the same
    // interface.
    objptr_t<IHostResolver> Create(orx::iid_t iid = IHostResolver::interface_id)
    {
        return ModuleTest::Create<IHostResolver>(iid);
    }
};

TEST_F(NamewireModuleTest, ServesOnlyItsClass)
{
    // A non-null marker that is never dereferenced: finding null afterwards proves that the
    // refused call wrote to `out`.
    auto* sentinel = reinterpret_cast<orx::IObjectFactory*>(&locator);
    orx::IObjectFactory* out = sentinel;
    EXPECT_EQ(module.GetObjectFactory(&locator, 0xF8A6F064, &out), orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    // A held factory alone keeps the module at 1; giving it up brings the answer back to 0.
    EXPECT_EQ(module.CanUnload(), 1);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 0);
}

TEST_F(NamewireModuleTest, AnInterfaceOtherThanTheResolversUndoesTheCreation)
{
    objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    // Starts as its own address, a value that is not null, so the null expected below must come
    // from CreateInstance.
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&locator, orx::IObjectFactory::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // Checked while the factory is still held: whatever the refused resolver took from this
    // allocator has to be back before CreateInstance returns.
    EXPECT_EQ(allocator.live_blocks(), 0u);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 0);
}

TEST_F(NamewireModuleTest, CreationWithoutATracerGivesTheLocatorsCode)
{
    // The locator now answers the request for the tracer with eNotFound, and creation has to pass
    // that very code on.
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    objptr_t<orx::IObjectFactory> factory = Factory();
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&locator, IHostResolver::interface_id, &out),
              orx::eNotFound);
    // Unlike a refused interface, which nulls `out`, a creation that fails this early leaves it
    // untouched.
    EXPECT_EQ(out, &out);
}

TEST_F(NamewireModuleTest, AnswersItsThreeIdsAndZeroWithOnePointer)
{
    for (orx::iid_t created_as : {IHostResolver::interface_id, IHostResolver::kSecondInterfaceId,
                                  IHostResolver::kThirdInterfaceId}) {
        objptr_t<IHostResolver> resolver = Create(created_as);
        ASSERT_TRUE(resolver);
        for (orx::iid_t iid : {orx::iid_t{0}, IHostResolver::interface_id,
                               IHostResolver::kSecondInterfaceId,
                               IHostResolver::kThirdInterfaceId}) {
            void* out = nullptr;
            ASSERT_EQ(resolver->QueryInterface(iid, &out), orx::sOk);
            EXPECT_EQ(out, resolver.get());
            // Each successful query adds a reference. Without this release the resolver would
            // outlive its objptr_t and the module would stay in use. The cast from void* relies on
            // the pointer being the IHostResolver itself, as checked just above.
            static_cast<IHostResolver*>(out)->Release();
        }
        void* out = &out;
        EXPECT_EQ(resolver->QueryInterface(0x80077A33, &out), orx::eNoInterface);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(module.CanUnload(), 1);
    }
}

TEST_F(NamewireModuleTest, ResolvesTheLocalHostToLoopbackTexts)
{
    objptr_t<IHostResolver> resolver = Create();
    ASSERT_TRUE(resolver);
    AddressTexts out;
    ASSERT_EQ(resolver->Resolve(orx::string8_t("localhost"), out), orx::sOk);
    const std::vector<std::string> texts = Plain(out);
    ASSERT_FALSE(texts.empty());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Which loopback addresses come back depends on the machine's configuration, so the test
        // accepts any 127.x text or ::1 and does not expect a fixed list.
        EXPECT_TRUE(texts[i].rfind("127.", 0) == 0 || texts[i] == "::1") << texts[i];
        // Comparing each text with the earlier ones covers every pair once.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(texts[i], texts[j]);
    }
}

TEST_F(NamewireModuleTest, NumericHostsComeBackAsTheirTexts)
{
    // Texts are made from the address bytes, not copied from the input, so the long form
    // 0:0:0:0:0:0:0:1 comes back as ::1. The mapped address keeps its IPv6 form because its socket
    // address has the IPv6 length.
    struct {
        const char* host;
        std::vector<std::string> texts;
    } const table[] = {
        {"127.0.0.1", {"127.0.0.1"}},
        {"::1", {"::1"}},
        {"0:0:0:0:0:0:0:1", {"::1"}},
        {"::ffff:10.1.2.3", {"::ffff:10.1.2.3"}},
    };
    objptr_t<IHostResolver> resolver = Create();
    for (const auto& row : table) {
        AddressTexts out;
        EXPECT_EQ(resolver->Resolve(orx::string8_t(row.host), out), orx::sOk) << row.host;
        EXPECT_EQ(Plain(out), row.texts) << row.host;
    }
}

TEST_F(NamewireModuleTest, TextsAlreadyInTheVectorAreKeptOnceEach)
{
    objptr_t<IHostResolver> resolver = Create();
    AddressTexts out = Texts({"A", "B", "A"});
    ASSERT_EQ(resolver->Resolve(orx::string8_t("127.0.0.1"), out), orx::sOk);
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"A", "B", "127.0.0.1"}));
    ASSERT_EQ(resolver->Resolve(orx::string8_t("127.0.0.1"), out), orx::sOk);
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"A", "B", "127.0.0.1"}));
}

TEST_F(NamewireModuleTest, ANameThatDoesNotResolve)
{
    objptr_t<IHostResolver> resolver = Create();
    // Drops whatever was traced up to here, so the single line expected below belongs to the
    // lookup.
    tracer.clear();
    AddressTexts out = Texts({"A", "A"});
    EXPECT_EQ(resolver->Resolve(orx::string8_t(kUnresolvableName.c_str()), out),
              orx::eUnspecifiedError);
    // The repeated A survives: a failed lookup returns before the removal of repeats, which would
    // have left one A.
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"A", "A"}));
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // In glibc -2 is EAI_NONAME, which is not a system error and therefore gives eUnspecifiedError
    // whatever errno holds.
    EXPECT_EQ(lines[0].text, "nmwire\tgetaddrinfo() failed: -2");
}

TEST_F(NamewireModuleTest, EveryFormAndTimeOutResolvesAlike)
{
    objptr_t<IHostResolver> resolver = Create();
    const orx::string8_t hosts[] = {orx::string8_t("127.0.0.1"),
                                    orx::string8_t(kUnresolvableName.c_str())};
    for (const orx::string8_t& host : hosts) {
        AddressTexts two_arguments;
        // The two-argument form sets the reference for both hosts. For the unresolvable one that
        // is a failure code and an empty vector, which the other forms must match too.
        const orx::result_t expected = resolver->Resolve(host, two_arguments);
        for (std::uint32_t timeout : {0u, 5000u, 0xFFFFFFFFu}) {
            AddressTexts three;
            EXPECT_EQ(resolver->Resolve(host, three, timeout), expected) << timeout;
            EXPECT_EQ(Plain(three), Plain(two_arguments)) << timeout;
            AddressTexts four;
            // A real, non-null pointer, so the comparison also shows that passing something as
            // `reserved` changes nothing.
            int reserved = 0;
            EXPECT_EQ(resolver->Resolve(host, timeout, four, &reserved), expected) << timeout;
            EXPECT_EQ(Plain(four), Plain(two_arguments)) << timeout;
        }
    }
}

TEST_F(NamewireModuleTest, TracesItsLifeAndEachAddressAtInformationLevel)
{
    // Has to come before Create(), because the constructor already traces.
    tracer.SetLevel(orx::kTraceInfo);
    objptr_t<IHostResolver> resolver = Create();
    ASSERT_TRUE(resolver);
    // Taken while the resolver is alive, as reset() below destroys it. It matches the traced
    // `this` because IHostResolver is the first base of HostResolver, so both pointers hold the
    // same address.
    const std::string address = AddressOf(resolver.get());
    AddressTexts out;
    ASSERT_EQ(resolver->Resolve(orx::string8_t("127.0.0.1"), out), orx::sOk);
    resolver.reset();
    std::vector<std::string> texts;
    for (const orx_test::TracedLine& line : tracer.lines()) {
        EXPECT_EQ(line.level, orx::kTraceInfo);
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "nmwire\tHostResolver::HostResolver: " + address,
                         "nmwire\t+++ Resolved address is: 127.0.0.1",
                         "nmwire\tHostResolver::~HostResolver: " + address,
                     }));
}

TEST_F(NamewireModuleTest, BelowInformationLevelOnlyFailuresAreTraced)
{
    // Construction, the resolved address and destruction are all traced at kTraceInfo, so a
    // successful life from Create() to reset() must leave no line at this level.
    tracer.SetLevel(orx::kTraceWarning);
    objptr_t<IHostResolver> resolver = Create();
    AddressTexts out;
    ASSERT_EQ(resolver->Resolve(orx::string8_t("127.0.0.1"), out), orx::sOk);
    resolver.reset();
    EXPECT_TRUE(tracer.lines().empty());
}

}  // namespace
