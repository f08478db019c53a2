// The HTTP records' type descriptors: ids, names and field tables, the generated operations with
// their defaults, the sharing of credential objects between copies, the header vectors'
// container operations, and a round trip through the services module's binary serializer.
#include "netloom/http_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orx/ibinary_serializer.h"
#include "orx/imeta_info_registry.h"
#include "orx/iroot_service_locator.h"
#include "orx/objptr.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"

namespace {

using namespace netloom;
using orx::DescriptorOf;
using orx::MetaInfo;

std::string Text(const orx::string8_t& text) { return std::string(text.view()); }

// One field as "name:code:type word the serializers obey" (name "-" for a base part).
std::string FieldText(const orx::MetaInfoField& field)
{
    // Codes and type words are printed in hex without a prefix, the form used in the table of
    // expected fields. A text longer than 95 characters would be cut, not overflow.
    char text[96];
    std::snprintf(text, sizeof text, "%s:%x:%x", field.name ? field.name : "-", field.code,
                  orx::EffectiveTypeWord(field));
    return text;
}

std::vector<std::string> FieldsOf(const MetaInfo* descriptor)
{
    std::vector<std::string> fields;
    // The table carries no count. It ends at an entry with the terminator type word, so a record
    // without fields gives an empty list.
    for (const orx::MetaInfoField* field = descriptor->fields;
         field->type_word != orx::type_word::kTerminator; ++field)
        fields.push_back(FieldText(*field));
    return fields;
}

TEST(HttpRecordDescriptors, IdsNamesAndFieldTablesInMemberOrder)
{
    struct Case {
        const MetaInfo* descriptor;
        std::uint32_t id;
        const char* name;
        std::vector<std::string> fields;
    };
    // A field that holds or refers to another record carries that record's id as its code:
    // HeaderFields has 5d597f27, the id of HttpHeaderItem. Text fields show their width: the basic
    // record's string8_t names have code 21, the NTLM record's string_t names 40. Names are
    // compared letter for letter, so renaming a member or changing its type must be matched here.
    const Case cases[] = {
        {DescriptorOf<HttpHeaderItem>(), 0x5D597F27, "HttpHeaderItem", {"Name:21:0", "Value:21:0"}},
        {DescriptorOf<HttpProgressInfo>(), 0x34F5ABCC, "HttpProgressInfo",
         {"UploadFullSize:13:0", "UploadProcessedSize:13:0", "DownloadFullSize:13:0",
          "DownloadCurrentSize:13:0"}},
        {DescriptorOf<HttpRequestInfo>(), 0x85DD291F, "HttpRequestInfo",
         {"Url:40:0", "RequestType:12:0", "RequestParams:a4021dfc:30000"}},
        {DescriptorOf<HttpRequestParams>(), 0xA4021DFC, "HttpRequestParams",
         {"HeaderFields:5d597f27:12000", "ConnectionTimeOut:12:0", "RequestTimeOut:12:0",
          "MaximumRedirectsCount:11:0", "AuthorizationSettings:7ed0b3d0:30000",
          "SslCerificatesFile:40:0"}},
        {DescriptorOf<HttpResponseParams>(), 0xFF6FF06F, "HttpResponseParams",
         {"HeaderFields:5d597f27:12000", "DataContentType:21:0", "StatusCode:11:0",
          "ServerAddress:21:0"}},
        {DescriptorOf<HttpsEncryptionInfo>(), 0x608519CC, "HttpsEncryptionInfo",
         {"KeyExchangeAlgorithmId:f:0", "AuthenticationAlgorithmId:f:0",
          "EncryptionAlgorithmId:f:0", "DigestAlgorithmId:f:0"}},
        {DescriptorOf<HttpAuthorizationSettings>(), 0x7ED0B3D0, "HttpAuthorizationSettings", {}},
        // A derived record lists its base first: kind 0x20040080.
        {DescriptorOf<HttpProxyBasicAuthorization>(), 0x0849E04E, "HttpProxyBasicAuthorization",
         {"-:7ed0b3d0:20040080", "UserName:21:0", "Password:21:0"}},
        {DescriptorOf<HttpProxyNtlmAuthorization>(), 0x35965149, "HttpProxyNtlmAuthorization",
         {"-:7ed0b3d0:20040080", "UserName:40:0", "DomainName:40:0", "Password:40:0"}},
        {DescriptorOf<HttpProxySettings>(), 0x851DAC0B, "HttpProxySettings",
         {"Host:21:0", "Port:12:0", "AuthorizationSettings:7ed0b3d0:30000"}},
    };
    for (const Case& c : cases) {
        // Ends the test on a missing descriptor, since the checks below read through it.
        ASSERT_NE(c.descriptor, nullptr) << c.name;
        EXPECT_EQ(c.descriptor->serialization_id, c.id) << c.name;
        EXPECT_STREQ(c.descriptor->type_name, c.name);
        EXPECT_EQ(FieldsOf(c.descriptor), c.fields) << c.name;
    }
    EXPECT_EQ(DescriptorOf<HttpRequestParams>()->size, sizeof(HttpRequestParams));
}

TEST(HttpRecordDescriptors, FieldOffsetsAndSizesAreTheMembers)
{
    const MetaInfo* params = DescriptorOf<HttpRequestParams>();
    // The indexes follow the member order checked above: 0 is HeaderFields, 3
    // MaximumRedirectsCount and 4 AuthorizationSettings. Offsets are taken from the compiler, so a
    // descriptor that no longer fits the struct's layout fails here.
    EXPECT_EQ(params->fields[0].offset, offsetof(HttpRequestParams, HeaderFields));
    EXPECT_EQ(params->fields[0].size, sizeof(orx::vector_t<HttpHeaderItem>));
    EXPECT_EQ(params->fields[3].offset, offsetof(HttpRequestParams, MaximumRedirectsCount));
    EXPECT_EQ(params->fields[3].size, 2u);
    EXPECT_EQ(params->fields[4].offset, offsetof(HttpRequestParams, AuthorizationSettings));
    // The member is a typed reference, but the descriptor gives it the size of the untyped
    // SerObjectPtr. The two must stay equal in size for generic code to handle the field.
    EXPECT_EQ(params->fields[4].size, sizeof(orx::SerObjectPtr));
    const MetaInfo* ntlm = DescriptorOf<HttpProxyNtlmAuthorization>();
    // The base part lies at offset 0, so a pointer to the derived record also serves as a pointer
    // to its base.
    EXPECT_EQ(ntlm->fields[0].offset, 0u);
    EXPECT_EQ(ntlm->fields[0].type_record.record->size, sizeof(HttpAuthorizationSettings));
}

TEST(HttpRecordOperations, DefaultsOfTheRecordsMadeThroughTheirDescriptors)
{
    orx_test::CountingAllocator allocator;
    const orx::MetaInfoOps& ops = *DescriptorOf<HttpRequestParams>()->operations;
    // With no source, Create() takes memory from the allocator and builds a record with default
    // values in it.
    auto* params = static_cast<HttpRequestParams*>(ops.Create(nullptr, &allocator));
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->HeaderFields.empty());
    EXPECT_EQ(params->ConnectionTimeOut, 0u);
    EXPECT_EQ(params->RequestTimeOut, 0u);
    // The default is the largest 16-bit value, not zero like the time-outs beside it.
    EXPECT_EQ(params->MaximumRedirectsCount, 0xFFFF);
    EXPECT_TRUE(params->AuthorizationSettings.empty());
    EXPECT_TRUE(params->SslCerificatesFile.empty());
    // Destroy() ends the object but leaves its memory, which must then go back to the allocator it
    // came from. The check for live blocks at the end of the test relies on both steps.
    ops.Destroy(params);
    allocator.Free(params);

    // Without a source a cipher choice is all zeros, a progress record as it was allocated.
    alignas(8) unsigned char place[sizeof(HttpProgressInfo)];
    // The fill pattern makes written bytes visible: what still reads 0xAB was not touched.
    std::memset(place, 0xAB, sizeof place);
    // The buffer is sized for the progress record and is used for the cipher record too, of which
    // the first four bytes are checked.
    DescriptorOf<HttpsEncryptionInfo>()->operations->Construct(place, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(place, place + 4), std::vector<unsigned char>(4, 0));
    std::memset(place, 0xAB, sizeof place);
    DescriptorOf<HttpProgressInfo>()->operations->Construct(place, nullptr);
    // No byte was set, so the four sizes hold whatever the memory held before. Code that makes a
    // progress record this way has to fill it before reading it.
    EXPECT_EQ(std::vector<unsigned char>(place, place + sizeof place),
              std::vector<unsigned char>(sizeof place, 0xAB));

    HttpRequestInfo info;
    EXPECT_EQ(info.RequestType, 0u);
    EXPECT_TRUE(info.RequestParams.empty());
    HttpProxySettings proxy;
    EXPECT_EQ(proxy.Port, 0u);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

// A credential object made through its descriptor, owned by the test.
SerObjectRef<HttpAuthorizationSettings> NewBasicCredentials(orx::IAllocator* allocator,
                                                            const char* user)
{
    // A template on the stack: Create() copies it into a block from the allocator, so it may go
    // when this function returns.
    HttpProxyBasicAuthorization source;
    source.UserName = orx::string8_t(user);
    source.Password = orx::string8_t("secret");
    const MetaInfo* descriptor = DescriptorOf<HttpProxyBasicAuthorization>();
    auto* made = static_cast<HttpProxyBasicAuthorization*>(
        descriptor->operations->Create(&source, allocator));
    // The descriptor and allocator travel with the pointer, which lets DestroyObject() end the
    // derived record and free its block later, though the reference is typed as the base.
    return SerObjectRef<HttpAuthorizationSettings>(made, descriptor, allocator);
}

TEST(HttpRecordOperations, CopiesReferToTheSameCredentialObject)
{
    orx_test::CountingAllocator allocator;
    {
        HttpRequestParams params;
        params.AuthorizationSettings = NewBasicCredentials(&allocator, "alice");
        params.HeaderFields.push_back({orx::string8_t("Accept"), orx::string8_t("*/*")});
        // The allocator's reference count serves as a measure here: a reference to the credentials
        // also holds their allocator, so each copy shows up as one more.
        const std::uint32_t refs = allocator.refs();
        {
            HttpRequestParams copy(params);
            EXPECT_EQ(copy.AuthorizationSettings.get(), params.AuthorizationSettings.get());
            EXPECT_EQ(copy.AuthorizationSettings.descriptor(),
                      DescriptorOf<HttpProxyBasicAuthorization>());
            EXPECT_EQ(allocator.refs(), refs + 1);
            ASSERT_EQ(copy.HeaderFields.size(), 1u);
            // The header vector is copied for real, with storage of its own, while the credentials
            // beside it are shared. Changing a copy's headers leaves the original alone, but
            // changing its credentials would not.
            EXPECT_NE(copy.HeaderFields.data(), params.HeaderFields.data());
            EXPECT_EQ(Text(copy.HeaderFields[0].Value), "*/*");

            // Assignment through the descriptor shares the object too.
            HttpRequestParams assigned;
            // The source comes first and the target second, the reverse of a plain assignment.
            DescriptorOf<HttpRequestParams>()->operations->Assign(&params, &assigned);
            EXPECT_EQ(assigned.AuthorizationSettings.get(), params.AuthorizationSettings.get());
            EXPECT_EQ(Text(assigned.HeaderFields[0].Name), "Accept");
        }
        // The copies are gone, the object is still there.
        EXPECT_EQ(allocator.refs(), refs);
        // The one block is the credential object. Letting go of a reference does not destroy it,
        // so the sharing records must agree on who does.
        EXPECT_EQ(allocator.live_blocks(), 1u);
        // The cast down is valid because the object was made through the basic record's
        // descriptor.
        const auto* basic =
            static_cast<const HttpProxyBasicAuthorization*>(params.AuthorizationSettings.get());
        EXPECT_EQ(Text(basic->UserName), "alice");

        // The owner destroys it through its descriptor.
        params.AuthorizationSettings.DestroyObject();
        EXPECT_TRUE(params.AuthorizationSettings.empty());
    }
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.refs(), 0u);
}

TEST(HttpRecordOperations, HeaderFieldsContainerOperations)
{
    // Field 0 is HeaderFields, and its operations are reached through the field's record, the way
    // generic code gets at a vector whose type it does not know.
    const orx::MetaInfoField& field = DescriptorOf<HttpResponseParams>()->fields[0];
    const orx::ContainerOps* ops = field.type_record.record->container_ops;
    ASSERT_NE(ops, nullptr);
    HttpResponseParams response;
    response.HeaderFields.push_back({orx::string8_t("Server"), orx::string8_t("x")});
    void* container = &response.HeaderFields;

    std::uint32_t count = 0;
    EXPECT_EQ(ops->GetCount(container, &count), orx::sOk);
    EXPECT_EQ(count, 1u);
    void* element = nullptr;
    EXPECT_EQ(ops->GetElement(container, 0, &element), orx::sOk);
    // The element is returned as its address inside the vector, not as a copy, so it must not be
    // used after a Resize().
    EXPECT_EQ(element, &response.HeaderFields[0]);
    // An index equal to the count, or a null argument.
    EXPECT_EQ(ops->GetElement(container, 1, &element), orx::eInvalidArg);
    EXPECT_EQ(ops->GetElement(nullptr, 0, &element), orx::eInvalidArg);
    EXPECT_EQ(ops->GetElement(container, 0, nullptr), orx::eInvalidArg);
    const MetaInfo* element_descriptor = nullptr;
    // The element's descriptor and size belong to the vector's type, so no container is passed,
    // and they are known for an empty vector as well.
    EXPECT_EQ(ops->GetElementMetaInfo(&element_descriptor), orx::sOk);
    EXPECT_EQ(element_descriptor, DescriptorOf<HttpHeaderItem>());
    std::uint32_t size = 0;
    EXPECT_EQ(ops->GetElementSize(&size), orx::sOk);
    EXPECT_EQ(size, sizeof(HttpHeaderItem));

    // Growing from one to three keeps the first element and adds two with empty texts. Going to
    // zero drops them all.
    EXPECT_EQ(ops->Resize(container, 3), orx::sOk);
    ASSERT_EQ(response.HeaderFields.size(), 3u);
    EXPECT_EQ(Text(response.HeaderFields[0].Name), "Server");
    EXPECT_TRUE(response.HeaderFields[2].Name.empty());
    EXPECT_EQ(ops->Resize(container, 0), orx::sOk);
    EXPECT_TRUE(response.HeaderFields.empty());
}

TEST(HttpRequestType, TheTraceTextsOfTheFiveMethods)
{
    EXPECT_STREQ(HttpRequestTypeText(kHttpGet), "HTTP GET");
    EXPECT_STREQ(HttpRequestTypeText(kHttpPost), "HTTP POST");
    EXPECT_STREQ(HttpRequestTypeText(kHttpPut), "HTTP PUT");
    EXPECT_STREQ(HttpRequestTypeText(kHttpDelete), "HTTP DELETE");
    EXPECT_STREQ(HttpRequestTypeText(kHttpHead), "HTTP HEAD");
    // A value outside the five methods gives a null pointer, not a text, so a caller has to check
    // it before printing.
    EXPECT_EQ(HttpRequestTypeText(5), nullptr);
}

// The services module's binary serializer writes a request's parameters, with their header
// lines and their NTLM credentials, and reads them back; the credential record is found by its
// id through the locator's registry.
TEST(HttpRecordSerialization, RequestParametersRoundTripThroughTheBinarySerializer)
{
    // Declared first so that the module is unloaded last: the interfaces below have their code in
    // it.
    orx_test::LoadedModule services(test_paths::kServicesModule);
    ASSERT_TRUE(services.loaded()) << services.error();
    orx::objptr_t<orx::IRootServiceLocator> locator;
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        // The factory is needed just to make the locator and is released at the end of this scope.
        ASSERT_EQ(services.GetObjectFactory(nullptr, 0x27C14243, factory.Ref()), orx::sOk);
        ASSERT_EQ(factory->CreateInstance(nullptr, orx::IServiceLocator::interface_id,
                                          reinterpret_cast<void**>(locator.Ref())),
                  orx::sOk);
    }
    orx::objptr_t<orx::IMetaInfoRegistry> registry;
    orx::objptr_t<orx::IBinarySerializer> serializer;
    orx::objptr_t<orx::IAllocator> allocator;
    ASSERT_EQ(locator->GetInterface(orx::IMetaInfoRegistry::service_id, 0,
                                    reinterpret_cast<void**>(registry.Ref())),
              orx::sOk);
    ASSERT_EQ(locator->GetInterface(orx::IBinarySerializer::service_id, 0,
                                    reinterpret_cast<void**>(serializer.Ref())),
              orx::sOk);
    ASSERT_EQ(locator->GetInterface(orx::IAllocator::service_id, 0,
                                    reinterpret_cast<void**>(allocator.Ref())),
              orx::sOk);
    // All four records have to be registered before the serializer runs. The header items and
    // credentials are included, not just the outer record.
    for (const MetaInfo* descriptor :
         {DescriptorOf<HttpHeaderItem>(), DescriptorOf<HttpRequestParams>(),
          DescriptorOf<HttpAuthorizationSettings>(), DescriptorOf<HttpProxyNtlmAuthorization>()})
        ASSERT_EQ(registry->RegisterMetaInfo(descriptor), orx::sOk) << descriptor->type_name;

    const MetaInfo* ntlm_descriptor = DescriptorOf<HttpProxyNtlmAuthorization>();
    HttpProxyNtlmAuthorization ntlm;
    ntlm.UserName = orx::string_t(u"bob");
    ntlm.DomainName = orx::string_t(u"CORP");
    ntlm.Password = orx::string_t(u"pw");
    HttpRequestParams params;
    params.HeaderFields.push_back({orx::string8_t("Accept"), orx::string8_t("text/html")});
    params.HeaderFields.push_back({orx::string8_t("X-Trace"), orx::string8_t("1")});
    // This and the next two values differ from the record's defaults of 0, 0 and 0xFFFF, so a
    // field lost on the way would show.
    params.ConnectionTimeOut = 1500;
    params.RequestTimeOut = 30000;
    params.MaximumRedirectsCount = 5;
    // The object is on the stack, so the reference gets no allocator and DestroyObject() is not
    // called on it. It is declared before the parameters and so outlives them.
    params.AuthorizationSettings = SerObjectRef<HttpAuthorizationSettings>(&ntlm, ntlm_descriptor,
                                                                           nullptr);
    params.SslCerificatesFile = orx::string_t(u"/etc/ssl/ca.pem");

    void* buffer = nullptr;
    std::uint32_t size = 0;
    // The serializer takes the buffer from the allocator passed in, and the caller must free it
    // there.
    ASSERT_EQ(serializer->Serialize(&params, DescriptorOf<HttpRequestParams>(), allocator.get(),
                                    &buffer, &size),
              orx::sOk);
    // Starts as null and is filled by the call: the reader makes the record itself.
    void* object = nullptr;
    ASSERT_EQ(serializer->Deserialize(buffer, size, &object, DescriptorOf<HttpRequestParams>()),
              orx::sOk);
    // Freed before the results are looked at, so the record read back cannot depend on the buffer.
    allocator->Free(buffer);
    ASSERT_NE(object, nullptr);
    auto* back = static_cast<HttpRequestParams*>(object);
    ASSERT_EQ(back->HeaderFields.size(), 2u);
    EXPECT_EQ(Text(back->HeaderFields[0].Name), "Accept");
    EXPECT_EQ(Text(back->HeaderFields[1].Value), "1");
    EXPECT_EQ(back->ConnectionTimeOut, 1500u);
    EXPECT_EQ(back->RequestTimeOut, 30000u);
    EXPECT_EQ(back->MaximumRedirectsCount, 5);
    EXPECT_EQ(std::u16string(back->SslCerificatesFile.view()), u"/etc/ssl/ca.pem");
    ASSERT_FALSE(back->AuthorizationSettings.empty());
    // The field is declared with the base record, yet the object must come back as the NTLM one.
    // The cast below relies on that.
    EXPECT_EQ(back->AuthorizationSettings.descriptor(), ntlm_descriptor);
    const auto* credentials =
        static_cast<const HttpProxyNtlmAuthorization*>(back->AuthorizationSettings.get());
    EXPECT_EQ(std::u16string(credentials->DomainName.view()), u"CORP");
    EXPECT_EQ(std::u16string(credentials->Password.view()), u"pw");

    // What was read belongs to the reader.
    back->AuthorizationSettings.DestroyObject();
    // The credentials had to go first, because destroying the record does not destroy what it
    // refers to. The record is ended next and its memory freed last.
    DescriptorOf<HttpRequestParams>()->operations->Destroy(back);
    allocator->Free(back);
    // The interfaces obtained from the locator are given back before it is shut down.
    registry.reset();
    serializer.reset();
    allocator.reset();
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
}

}  // namespace
