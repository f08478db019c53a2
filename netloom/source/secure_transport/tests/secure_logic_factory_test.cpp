// The secure logic factory of the module: its class, the initialisation of the TLS libraries,
// and the settings that client sessions and server logics refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orx_test/temp_folder.h"
#include "secure_transport_fixture.h"

namespace {

using netloom::ISecureLogicFactory;
using netloom::ISecureServerLogic;
using netloom::ISecureSession;
using netloom::SecureClientSettings;
using netloom::SecureServerSettings;
using netloom_test::BlobList;
using netloom_test::RangeOf;
using orx::objptr_t;

// Adds a helper that returns the traced error and empties the tracer, so successive checks in one
// test each see just their own line.
class SecureLogicFactoryTest : public netloom_test::SecureTransportTest {
protected:
    // The text of the only level-300 line traced since the last call.
    std::string OnlyErrorLine()
    {
        std::vector<std::string> errors;
        for (const orx_test::TracedLine& line : tracer.lines())
            if (line.level == orx::kTraceError)
                errors.push_back(line.text);
        tracer.clear();
        EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        // The count is checked without ending the helper, so an empty list must be handled here:
        // calling back() on it would be undefined.
        return errors.empty() ? "" : errors.back();
    }
};

TEST_F(SecureLogicFactoryTest, TheFactoryAnswersItsInterfaceOnly)
{
    objptr_t<orx::IObject> primary;
    EXPECT_EQ(factory->QueryInterface(0, reinterpret_cast<void**>(primary.Ref())), orx::sOk);
    EXPECT_EQ(primary.get(), factory.get());
    // Starts as a non-null pointer, so that the null found afterwards proves that the failed query
    // wrote it.
    void* other = &primary;
    EXPECT_EQ(factory->QueryInterface(netloom::ISecureSession::interface_id, &other),
              orx::eNoInterface);
    EXPECT_EQ(other, nullptr);

    // Made for another interface, it is gone again.
    objptr_t<orx::IObjectFactory> class_factory = Factory();
    ASSERT_TRUE(class_factory);
    void* out = &primary;
    EXPECT_EQ(class_factory->CreateInstance(&locator, 0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SecureLogicFactoryTest, AClientNeedsItsTypeIdAndACaList)
{
    BlobList authority({&pki.authority.certificate});
    SecureClientSettings settings;
    settings.caCertificates = authority.list();
    objptr_t<ISecureSession> session;
    // The settings are complete and just the type id is that of a server, so the id check is the
    // one that can fail.
    EXPECT_EQ(CreateClient(settings, session, SecureServerSettings::kTypeId),
              orx::eUnknownException);
    EXPECT_FALSE(session);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(20) ");

    // The type id is right again, which lets construction pass check 20 and stop at the empty CA
    // list, check 21.
    settings.caCertificates = {};
    EXPECT_EQ(CreateClient(settings, session), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(21) ");

    // Null settings or no place for the session.
    EXPECT_EQ(factory->CreateClientSession(nullptr, session.Ref()), orx::eUnknownException);
    // The reference exists but leads to no settings. This is a different case from the null
    // reference above, though the same check catches both.
    const netloom::SecureSettingsRef empty{nullptr, SecureClientSettings::kTypeId};
    EXPECT_EQ(factory->CreateClientSession(&empty, session.Ref()), orx::eUnknownException);
    // The CA list is put back so that the null result pointer is the single fault of the third
    // call.
    settings.caCertificates = authority.list();
    const netloom::SecureSettingsRef reference{&settings, SecureClientSettings::kTypeId};
    EXPECT_EQ(factory->CreateClientSession(&reference, nullptr), orx::eUnknownException);
    // The three calls above traced one line each, so the lines are compared together instead of
    // through OnlyErrorLine, which expects exactly one.
    std::vector<std::string> texts;
    for (const orx_test::TracedLine& line : tracer.lines())
        texts.push_back(line.text);
    EXPECT_EQ(texts,
              std::vector<std::string>(3, "CheckFailedException - . At secure_transport(50) "));
}

TEST_F(SecureLogicFactoryTest, ADerBlobMustBeExactlyOneObject)
{
    // One byte too many covers a decoder that stops at the end of the object and ignores what
    // follows; one byte too few covers a cut object.
    std::vector<std::uint8_t> longer = pki.authority.certificate;
    longer.push_back(0);
    std::vector<std::uint8_t> shorter(pki.authority.certificate.begin(),
                                      pki.authority.certificate.end() - 1);
    const std::vector<std::uint8_t> garbage(64, 0x30);
    using Blob = const std::vector<std::uint8_t>*;
    for (Blob blob : {Blob{&longer}, Blob{&shorter}, Blob{&garbage}}) {
        BlobList authority({blob});
        SecureClientSettings settings;
        settings.caCertificates = authority.list();
        objptr_t<ISecureSession> session;
        EXPECT_EQ(CreateClient(settings, session), orx::eUnknownException);
        // All three blobs end at the same check, number 3, whether the object is cut, followed by
        // extra data or not a certificate at all.
        EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(3) ");
    }

    // The same for a server's key.
    std::vector<std::uint8_t> key = pki.server.key;
    key.push_back(0);
    BlobList chain({&pki.server.certificate});
    SecureServerSettings server;
    server.certificateChain = chain.list();
    server.privateKey = RangeOf(key);
    objptr_t<ISecureServerLogic> logic;
    EXPECT_EQ(CreateServerLogic(server, logic), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(4) ");
}

TEST_F(SecureLogicFactoryTest, ADamagedListIsRefusedBeforeItIsRead)
{
    const orx::ConstByteRange blobs[2] = {RangeOf(pki.authority.certificate),
                                          RangeOf(pki.authority.certificate)};
    SecureClientSettings settings;
    // The list begins two entries after the point where it ends. A loop that runs until begin
    // meets end would step past the array, so the order must be checked before the first entry is
    // read; check 1 does that.
    settings.caCertificates = {blobs + 2, blobs};
    objptr_t<ISecureSession> session;
    EXPECT_EQ(CreateClient(settings, session), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(1) ");
}

TEST_F(SecureLogicFactoryTest, AServerNeedsItsTypeIdAChainAMatchingKeyAndCasWhenItVerifiesClients)
{
    BlobList chain({&pki.server.certificate});
    BlobList authority({&pki.authority.certificate});
    // One row per refusal: a label for failure messages, the settings, the type id passed with
    // them and the exact trace expected.
    struct Case {
        const char* what;
        SecureServerSettings settings;
        std::uint32_t type_id;
        const char* traced;
    };
    // Every case starts from a copy of these working settings and changes one thing, so the traced
    // number can be tied to that change.
    SecureServerSettings good;
    good.certificateChain = chain.list();
    good.privateKey = RangeOf(pki.server.key);
    std::vector<Case> cases;
    cases.push_back({"client type id", good, SecureClientSettings::kTypeId,
                     "CheckFailedException - . At secure_transport(40) "});
    SecureServerSettings no_chain = good;
    no_chain.certificateChain = {};
    cases.push_back({"no chain", no_chain, SecureServerSettings::kTypeId,
                     "CheckFailedException - . At secure_transport(41) "});
    SecureServerSettings no_key = good;
    no_key.privateKey = {nullptr, nullptr};
    cases.push_back({"no key", no_key, SecureServerSettings::kTypeId,
                     "CheckFailedException - . At secure_transport(43) "});
    SecureServerSettings other_key = good;
    // The key is well formed but belongs to the client's certificate. It decodes, and is refused
    // when it is put beside the server's certificate, which is why 44 is expected and not 45.
    other_key.privateKey = RangeOf(pki.client.key);
    cases.push_back({"another certificate's key", other_key, SecureServerSettings::kTypeId,
                     "CheckFailedException - . At secure_transport(44) "});
    SecureServerSettings verifying = good;
    // Asking for client verification is what makes the CA list compulsory; the same settings
    // without this flag are accepted below.
    verifying.verifyClients = 1;
    cases.push_back({"clients verified without CAs", verifying, SecureServerSettings::kTypeId,
                     "CheckFailedException - . At secure_transport(46) "});
    for (const Case& c : cases) {
        objptr_t<ISecureServerLogic> logic;
        EXPECT_EQ(CreateServerLogic(c.settings, logic, c.type_id), orx::eUnknownException)
            << c.what;
        EXPECT_FALSE(logic) << c.what;
        // Reading the line also clears the tracer, so a later case cannot be satisfied by the
        // trace of an earlier one.
        EXPECT_EQ(OnlyErrorLine(), c.traced) << c.what;
    }

    objptr_t<ISecureServerLogic> logic;
    // The unchanged settings succeed, which shows that the refusals above came from the changed
    // values and not from something the cases share.
    EXPECT_EQ(CreateServerLogic(good, logic), orx::sOk);
    ASSERT_TRUE(logic);
    EXPECT_EQ(logic->CreateSession(nullptr), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At secure_transport(47) ");
}

// The module in a folder of its own, with a stand-in libssl beside it, opened as a host would.
class SecureLogicFactoryBesideLibssl : public ::testing::Test {
protected:
    explicit SecureLogicFactoryBesideLibssl() = default;

    // Copies the module and the given libssl into the fixture's folder, asks for a factory and
    // returns the result. It can run once per fixture, because copy_file fails when the target
    // already exists.
    orx::result_t CreateWith(const char* libssl)
    {
        std::filesystem::copy_file(test_paths::kNetloomModule, folder_.File("libnetloom.so"));
        std::filesystem::copy_file(libssl, folder_.File("libssl.so"));
        orx_test::LoadedModule module(folder_.File("libnetloom.so"));
        EXPECT_TRUE(module.loaded()) << module.error();
        objptr_t<orx::IObjectFactory> class_factory = orx_test::FactoryOf(
            module, netloom::kSecureLogicFactoryClassId, &services.locator);
        EXPECT_TRUE(class_factory);
        // A known non-null value, so that the check below can tell an untouched result from one
        // set to null.
        void* out = &services;
        // A function that returns a value cannot use the ASSERT macros, so a null class factory
        // gives eUnexpected, which neither test expects, instead of being called.
        const orx::result_t result =
            class_factory ? class_factory->CreateInstance(&services.locator,
                                                           ISecureLogicFactory::interface_id, &out)
                          : orx::eUnexpected;
        // A construction that fails leaves the result pointer alone, whereas the earlier test
        // shows an unsupported interface setting it to null.
        EXPECT_EQ(out, &services) << "out is not written";
        // The class factory is an object of the module, so it is released before the module is
        // asked whether it can unload. The module is then closed when the function returns.
        class_factory.reset();
        EXPECT_EQ(module.CanUnload(), orx::sOk);
        return result;
    }

    orx_test::TempFolder folder_;
    orx_test::ModuleServices services;
};

TEST_F(SecureLogicFactoryBesideLibssl, ALibraryThatDoesNotInitialiseFailsTheFactory)
{
    // The library binds, but its initialisation does not report success, so Initialize returns
    // eNotReady and the creation fails with that code.
    EXPECT_EQ(CreateWith(test_paths::kStandInSslInitFails), orx::eNotReady);
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, "Failed to construct object; result = 80000063");
    services.ExpectAllReleased();
}

TEST_F(SecureLogicFactoryBesideLibssl, ALibraryThatCannotBeBoundFailsTheFactory)
{
    // Here the failure comes earlier, while the members of the factory bind the library. It is an
    // exception rather than a result, so it arrives as eUnknownException and leaves a different
    // trace.
    EXPECT_EQ(CreateWith(test_paths::kStandInSslWithoutSslNew), orx::eUnknownException);
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The folder's path in the message proves that the libssl beside the module was the one
    // opened, and not one installed on the system.
    EXPECT_EQ(lines[0].text,
              "Exception during object construction: Error in "
              "'SsleayGetSymbols(staticData.g_module)': 'SSL_new' is not in '" +
                  folder_.File("libssl.so") + "'");
    // A half-built factory must give back the services that it took, even when its construction
    // ends in an exception.
    services.ExpectAllReleased();
}

}  // namespace
