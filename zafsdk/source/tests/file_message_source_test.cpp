// The file message source: the message file and the transcript are read at every preparation,
// and what the transcript names is laid over the envelope that was set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orx_test/capturing_tracer.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/file_message_source.h"
#include "zafsdk/source/ip_address.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FileMessageSourceTest, TranscriptAddressReplacesTheSetOneOnlyWhenValid)
{
    orx_test::TempFolder folder;
    WriteFile(folder.File("m.eml"), "abc");
    WriteFile(folder.File("t.txt"), "250 ok [192.0.2.77]\r\n");
    zafsdk::FileMessageSource source(folder.File("m.eml"), folder.File("t.txt"));
    const std::uint8_t set[4] = {10, 0, 0, 1};
    zafsdk::SetIp4Address(source.smtp.client_address, set);

    zafsdk::MessageEnvelope envelope = source.Prepare(nullptr);
    EXPECT_EQ(envelope.md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(zafsdk::NetworkOrderBytes(envelope.smtp.client_address),
              (std::vector<std::uint8_t>{192, 0, 2, 77}));
    // The source keeps what was set; only the envelope of the scan changed.
    EXPECT_EQ(zafsdk::NetworkOrderBytes(source.smtp.client_address),
              (std::vector<std::uint8_t>{10, 0, 0, 1}));

    WriteFile(folder.File("t.txt"), "250 ok [999.1.1.1]\r\n");
    orx_test::CapturingTracer tracer;
    envelope = source.Prepare(&tracer);
    EXPECT_EQ(zafsdk::NetworkOrderBytes(envelope.smtp.client_address),
              (std::vector<std::uint8_t>{10, 0, 0, 1}));
    EXPECT_TRUE(tracer.lines().empty());
}

TEST(FileMessageSourceTest, UnreadableFilesFailThePreparation)
{
    orx_test::TempFolder folder;
    WriteFile(folder.File("m.eml"), "abc");
    const zafsdk::FileMessageSource without_transcript(folder.File("m.eml"), "");
    EXPECT_EQ(without_transcript.Prepare(nullptr).message, "abc");
    const zafsdk::FileMessageSource gone_transcript(folder.File("m.eml"), folder.File("gone.txt"));
    EXPECT_ANY_THROW(gone_transcript.Prepare(nullptr));
    const zafsdk::FileMessageSource gone_message(folder.File("gone.eml"), "");
    EXPECT_ANY_THROW(gone_message.Prepare(nullptr));
}

}  // namespace
