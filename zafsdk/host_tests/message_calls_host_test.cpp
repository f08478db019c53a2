// Messages, check results and events as a host program reaches them: the public header and
// libzafsdk.so.6 only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "orx_test/temp_folder.h"
#include "zafsdk/zafsdk.h"

namespace {

TEST(HostMessageTest, MessagesFromMemoryAndFiles)
{
    _zaf_message_t message = 0;
    EXPECT_EQ(ZAF_PrepareMessage(nullptr, "x", 1), ZAF_E_BAD_PARAMETER);
    // An empty message is valid and can still be given envelope data.
    ASSERT_EQ(ZAF_PrepareMessage(&message, "", 0), ZAF_S_OK);
    const unsigned char ip4[4] = {10, 0, 0, 1};
    // The twelve bytes not listed are zero, which makes the address 2001:db8::.
    const unsigned char ip6[16] = {0x20, 0x01, 0x0d, 0xb8};
    EXPECT_EQ(ZAF_MessageSetIp4Address(message, ip4), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetIp6Address(message, ip6), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetHeloName(message, "helo.example"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetClientName(message, "client.example"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, "<a@example.org>"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageAddRecipient(message, "<b@example.org>"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageAddRecipient(message, ""), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
    // A destroyed handle is unknown from then on.
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_E_BAD_PARAMETER);

    orx_test::TempFolder folder;
    const std::string path = folder.File("m.eml");
    std::ofstream(path) << "Subject: x\r\n\r\n";
    EXPECT_EQ(ZAF_PrepareFile(&message, folder.File("missing").c_str(), nullptr),
              ZAF_E_FILE_NOT_FOUND);
    // A folder exists but is no file, so the answer is a bad parameter, not "file not found".
    EXPECT_EQ(ZAF_PrepareFile(&message, folder.path().c_str(), nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_PrepareFile(&message, path.c_str(), folder.File("missing").c_str()),
              ZAF_E_FILE_NOT_FOUND);
    // Both paths may name the same file.
    ASSERT_EQ(ZAF_PrepareFile(&message, path.c_str(), path.c_str()), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

// Nothing here creates a result or an event, so 1 is an unknown handle. This relies on other tests
// in the process destroying theirs.
TEST(HostResultTest, ResultsAndEventsOfAnotherTimeAreUnknown)
{
    EXPECT_EQ(ZAF_GetResultRating(1), -1);
    EXPECT_EQ(ZAF_GetResultMethod(1), nullptr);
    EXPECT_EQ(ZAF_GetResultError(1), ZAF_E_BAD_PARAMETER);
    // Starts at 3 so that the 0 checked below must have been written by the call.
    int count = 3;
    EXPECT_EQ(ZAF_GetResultServiceHeaders(1, &count), nullptr);
    EXPECT_EQ(count, 0);
    const char** urls = nullptr;
    EXPECT_EQ(ZAF_GetMessageUrls(1, &urls, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_DestroyCheckResult(1), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_GetEventCode(1), INVALID);
    EXPECT_EQ(ZAF_GetEventMessage(1), nullptr);
    EXPECT_EQ(ZAF_GetEventSeverity(1), SEVERITY_INVALID);
}

void Ignore(_zaf_engine_t, _zaf_event_t, void*) {}

TEST(HostResultTest, IpReputationQueryAndEventCallbackOnAnEngine)
{
    orx_test::TempFolder folder;
    _zaf_engine_t engine = 0;
    ASSERT_EQ(ZAF_CreateEngine(&engine, 1, folder.File("Temp").c_str(),
                               folder.File("bases").c_str()),
              ZAF_S_OK);
    EXPECT_EQ(ZAF_SetEventCallback(engine, &Ignore, nullptr), ZAF_S_OK);
    EXPECT_EQ(ZAF_SetEventCallback(engine + 1, &Ignore, nullptr), ZAF_E_BAD_PARAMETER);

    _zaf_check_result_t result = 0;
    // A failed check still yields a result handle, which carries the error and has to be destroyed
    // like any other.
    EXPECT_EQ(ZAF_CheckIpReputation(engine, nullptr, &result), ERROR);
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_GetResultRating(result), -1);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_E_BAD_PARAMETER);

    EXPECT_EQ(ZAF_CheckIpReputation(engine, "192.0.2.1", &result), ERROR);
    // The address is valid this time, so the missing initialization is reported; the null address
    // above was refused before that mattered.
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_NOT_INITIALIZED);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    EXPECT_EQ(ZAF_DisableOption(engine, CLOUD), ZAF_S_OK);
    EXPECT_EQ(ZAF_CheckIpReputation(engine, "192.0.2.1", &result), ERROR);
    // The engine is still not initialized, yet the disabled option is what gets reported: it takes
    // precedence over ZAF_E_NOT_INITIALIZED.
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_SERVICE_DISABLED);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
}

}  // namespace
