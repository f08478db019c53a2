/*
 * Tests the squeezed container from both ends: containers written by the module are taken apart by
 * hand, and containers built by hand are given to its reader. A container is a 24-byte header and
 * a packed stream, which unpacks to scrambled records of a name and its content. Tests build a
 * good container and then damage it at known offsets, while a recording tracer keeps the messages
 * so that the exact reason can be compared. The extraction tests share one container file whose
 * middle record has no name.
 */
#include "ZUtils/squeeze.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZUtils/lzexe_decode.h"
#include "ZUtils/zaf_error.h"
#include "orx_test/file_contents.h"
#include "orx_test/temp_folder.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/squeeze_stream.h"
#include "zaf_test/test_allocator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zaf_sqz::SqueezeEntryList;

// Keeps every formatted message.
class RecordingTracer : public zaf_sqz::TTracer {
public:
    void Message(const char* format, va_list arguments) override
    {
        // vsnprintf cuts the text at 8191 characters and still ends it with a zero, so a longer
        // message is kept shortened.
        char text[8192];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages.emplace_back(text);
    }
    std::vector<std::string> messages;
};

// Writes the lowest byte first on any machine, so 24 becomes 18 00 00 00. The four bytes must
// already exist, as the vector is not grown here.
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would run into the sign bit.
std::uint32_t GetLe32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

Bytes Le32(std::uint32_t value)
{
    Bytes bytes(4);
    PutLe32(bytes, 0, value);
    return bytes;
}

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Layout: magic, content size, name size, name, content. The name size is a separate argument so
// that a test can make it disagree with the name: -1 announces a name ended by a zero, and
// anything lower is invalid. That zero is not added here, so the caller has to insert it.
Bytes Record(const std::string& name, const std::string& content, std::int32_t name_size)
{
    Bytes record = BytesOf("FILE");
    Append(record, Le32(static_cast<std::uint32_t>(content.size())));
    Append(record, Le32(static_cast<std::uint32_t>(name_size)));
    Append(record, BytesOf(name));
    Append(record, BytesOf(content));
    return record;
}

// The ordinary form, without a zero after the name: "x" holding "y" takes 4 + 4 + 4 + 1 + 1 = 14
// bytes.
Bytes Record(const std::string& name, const std::string& content)
{
    return Record(name, content, static_cast<std::int32_t>(name.size()));
}

// A container of the unpacked bytes, made here step by step: the scramble step written out
// (exclusive or with 0x5A), the encoder, the header fields by offset.
Bytes Container(const Bytes& unpacked)
{
    // Scrambling comes before packing, so a reader must unpack first and then apply the same
    // exclusive or, which restores each byte.
    Bytes scrambled = unpacked;
    for (std::uint8_t& byte : scrambled)
        byte ^= 0x5A;
    const Bytes packed = zaf_test::SqueezeCompressed(scrambled);
    const std::size_t size = packed.size();
    Bytes container(24 + size, 0);
    std::memcpy(container.data(), "SQZE", 4);
    // Offset 4 holds the version, 8 the header's length, 12 the unpacked size, 16 the packed size
    // and 20 the checksum.
    PutLe32(container, 4, 1);
    PutLe32(container, 8, 24);
    PutLe32(container, 12, static_cast<std::uint32_t>(unpacked.size()));
    PutLe32(container, 16, static_cast<std::uint32_t>(size));
    if (size > 0)
        std::memcpy(container.data() + 24, packed.data(), size);
    // Covers the packed bytes only. A test may change the header fields freely, but after changing
    // packed bytes it needs a new checksum to get past this check.
    PutLe32(container, 20, zaf_sqz::squeeze_crc32(0, container.data() + 24, static_cast<std::uint32_t>(size)));
    return container;
}

Bytes ReadWhole(const std::string& path)
{
    return orx_test::ReadFileByteVector(path);
}

void WriteWhole(const std::string& path, const Bytes& bytes)
{
    orx_test::WriteFileBytes(path, bytes);
}

std::string ContentOf(const zaf_sqz::SqueezeEntryRef& entry)
{
    return std::string(entry->content.begin(), entry->content.end());
}

class SqueezeTest : public ::testing::Test {
protected:
    // Entry lists are locals of the test bodies and so are gone by now; what is still counted was
    // leaked.
    void TearDown() override { EXPECT_EQ(allocator.live_blocks(), 0u); }

    // Unpacks straight from memory. The name given with the bytes turns up in the refusal
    // messages, so the expected texts depend on it. Messages of several calls within one test add
    // up in the tracer.
    int Unsqueeze(const Bytes& container, SqueezeEntryList& entries)
    {
        return zaf_sqz::UnsqueezeBuffer(
            allocator.get(), {"base.dpx", container.data(), static_cast<std::uint32_t>(container.size())}, entries,
            &tracer);
    }

    zaf_test::TestAllocator allocator;
    RecordingTracer tracer;
    orx_test::TempFolder folder;
};

TEST_F(SqueezeTest, Crc32IsTheStandardOne)
{
    const Bytes four = {0x51, 0x00, 0x61, 0xFF, 0xFF, 0x00, 0x00};
    const Bytes two = {0x0B, 0x00, 0x61, 0x62, 0xFF, 0x00, 0x00};
    EXPECT_EQ(zaf_sqz::squeeze_crc32(0, four.data(), 7), 0xDC01519Cu);
    EXPECT_EQ(zaf_sqz::squeeze_crc32(0, two.data(), 7), 0x148EDE1Cu);
    // Continued over two pieces it is the same.
    EXPECT_EQ(zaf_sqz::squeeze_crc32(zaf_sqz::squeeze_crc32(0, two.data(), 3), two.data() + 3, 4), 0x148EDE1Cu);
    // Null data gives 0 even with a running value of 5 and a length of 7: the running value is
    // dropped, not passed through.
    EXPECT_EQ(zaf_sqz::squeeze_crc32(5, nullptr, 7), 0u);
}

TEST_F(SqueezeTest, MemoryContainerHoldsOneRecordNamedMemdata)
{
    const std::string path = folder.File("memory.dpx");
    ASSERT_EQ(zaf_sqz::SqueezeMemory(allocator.get(), "hello", 5, path.c_str(), &tracer), 0);
    const Bytes container = ReadWhole(path);
    // Has to stop the test when it fails, because the header words below are read up to byte 23.
    ASSERT_GE(container.size(), 24u);
    EXPECT_EQ(std::string(container.begin(), container.begin() + 4), "SQZE");
    // Content from memory has no file name, so the writer uses this fixed one. The record takes 12
    // + 7 + 5 = 24 bytes.
    const Bytes expected_record = Record("memdata", "hello");
    const auto word = [&](std::size_t at) { return GetLe32(container.data() + at); };
    EXPECT_EQ(word(4), 1u);
    EXPECT_EQ(word(8), 24u);
    EXPECT_EQ(word(12), expected_record.size());
    EXPECT_EQ(word(16), container.size() - 24);
    EXPECT_EQ(word(20), zaf_sqz::squeeze_crc32(0, container.data() + 24, word(16)));

    // The packed bytes are the record after the scramble step.
    Bytes unpacked(word(12));
    // The decoder must fill the buffer to exactly the announced size; a refusal has no value and
    // fails the comparison too.
    ASSERT_EQ(zaf_sqz::LzexeDecode(container.data() + 24, word(16), unpacked.data(), word(12)), word(12));
    for (std::uint8_t& byte : unpacked)
        byte ^= 0x5A;
    EXPECT_EQ(unpacked, expected_record);

    // The module's own reader gets the same file, so writer and reader are shown to agree with
    // each other as well as with the layout spelled out above.
    SqueezeEntryList entries(allocator.get());
    ASSERT_EQ(zaf_sqz::UnsqueezeFile(allocator.get(), path.c_str(), entries, &tracer), 0);
    ASSERT_EQ(entries.count(), 1u);
    EXPECT_STREQ(entries[0]->name.c_str(), "memdata");
    EXPECT_EQ(ContentOf(entries[0]), "hello");
}

TEST_F(SqueezeTest, RecordsComeBackInOrderUnderTheirFileNames)
{
    Bytes unpacked = Record("first", "one");
    // The record stores a whole path while the entry is expected as x.so, so it is the reader that
    // drops the folders.
    Append(unpacked, Record("dir/sub/x.so", "two two"));
    Append(unpacked, Record("zero-terminated", "three", -1));
    // The terminated name's bytes: the name, its zero, then the content.
    Bytes& last = unpacked;
    // Counts back over the 5 bytes of content and the 15 of the name to find where the name
    // starts. The zero then goes in 15 bytes further on, and the content size in the record stays
    // 5.
    const std::size_t name_at = unpacked.size() - std::strlen("zero-terminated") - 5;
    last.insert(last.begin() + static_cast<std::ptrdiff_t>(name_at + std::strlen("zero-terminated")), 0);
    SqueezeEntryList entries(allocator.get());
    ASSERT_EQ(Unsqueeze(Container(unpacked), entries), 0) << (tracer.messages.empty() ? "" : tracer.messages[0]);
    ASSERT_EQ(entries.count(), 3u);
    EXPECT_STREQ(entries[0]->name.c_str(), "first");
    EXPECT_EQ(ContentOf(entries[0]), "one");
    EXPECT_STREQ(entries[1]->name.c_str(), "x.so");
    EXPECT_EQ(ContentOf(entries[1]), "two two");
    EXPECT_STREQ(entries[2]->name.c_str(), "zero-terminated");
    EXPECT_EQ(ContentOf(entries[2]), "three");
}

// One way to spoil a good container, with the only message the reader may give for it. The lambdas
// used as damage capture nothing, which is what lets a plain function pointer hold them.
struct RefusedCase {
    const char* name;
    void (*damage)(Bytes& container);
    const char* message;
};

// The base is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test. The base's leak check applies to every refusal.
class SqueezeRefused : public SqueezeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SqueezeRefused, WithTheReason)
{
    Bytes unpacked = Record("good", "content");
    Append(unpacked, Record("second", "more"));
    Bytes container = Container(unpacked);
    GetParam().damage(container);
    SqueezeEntryList entries(allocator.get());
    EXPECT_EQ(Unsqueeze(container, entries), 1);
    // Comparing the whole list demands exactly one message, with no second one from a later stage.
    EXPECT_EQ(tracer.messages, std::vector<std::string>{GetParam().message});
}

// Takes the length from the header's packed size, so that field must already be right and must not
// reach past the end of the container.
void Refix(Bytes& container)
{
    PutLe32(container, 20, zaf_sqz::squeeze_crc32(0, container.data() + 24, GetLe32(container.data() + 16)));
}

// A container whose unpacked bytes are `unpacked`, in place of the one given.
void Replace(Bytes& container, const Bytes& unpacked)
{
    container = Container(unpacked);
}

// Cases aimed at the decoder or the records keep the checksum valid, by Refix, by building a new
// container or by changing only header fields that it does not cover. Otherwise the checksum error
// would answer in their place.
INSTANTIATE_TEST_SUITE_P(
    Containers, SqueezeRefused,
    ::testing::Values(
        RefusedCase{"TwentyThreeBytes", [](Bytes& c) { c.resize(23); }, "\"base.dpx\" is not squeezed file"},
        RefusedCase{"WrongMagic", [](Bytes& c) { c[3] = 'F'; }, "\"base.dpx\" is not squeezed file"},
        RefusedCase{"Version2", [](Bytes& c) { PutLe32(c, 4, 2); },
                    "\"base.dpx\" has been squeezed by not supported version of squeeze"},
        RefusedCase{"CompressedSizeOneTooLarge",
                    [](Bytes& c) { PutLe32(c, 16, GetLe32(c.data() + 16) + 1); }, "\"base.dpx\" is broken"},
        RefusedCase{"FlippedPackedByte", [](Bytes& c) { c[30] ^= 0x10; }, "Error: CRC check failed"},
        RefusedCase{"OriginalSizeOneTooLarge",
                    [](Bytes& c) { PutLe32(c, 12, GetLe32(c.data() + 12) + 1); }, "Error: fatal error"},
        RefusedCase{"OriginalSizeOneTooSmall",
                    [](Bytes& c) { PutLe32(c, 12, GetLe32(c.data() + 12) - 1); }, "Error: fatal error"},
        RefusedCase{"OriginalSizeNoStreamCanReach", [](Bytes& c) { PutLe32(c, 12, 0xFFFFFFFF); }, "Error: fatal error"},
        RefusedCase{"DecoderRunsOut",
                    [](Bytes& c) {
                        // Shortens the stream by three bytes and then makes size and checksum
                        // agree with what is left, so that only the decoder can notice. The size
                        // has to be set before Refix, which reads it back.
                        c.resize(c.size() - 3);
                        PutLe32(c, 16, static_cast<std::uint32_t>(c.size() - 24));
                        Refix(c);
                    },
                    "Error: fatal error"},
        RefusedCase{"RecordWithoutMagic", [](Bytes& c) { Replace(c, BytesOf("FILX\1\0\0\0\1\0\0\0ab")); },
                    "\"base.dpx\" is broken"},
        RefusedCase{"RecordHeadCut", [](Bytes& c) { Replace(c, BytesOf("FILE\1\0\0")); }, "\"base.dpx\" is broken"},
        RefusedCase{"ContentPastTheEnd",
                    [](Bytes& c) {
                        // The record promises 3 bytes of content and holds 2. The cut is made
                        // before packing, so header, checksum and stream are all in order and only
                        // the record walk can fail.
                        Bytes cut = Record("n", "abc");
                        cut.pop_back();
                        Replace(c, cut);
                    },
                    "\"base.dpx\" is broken"},
        RefusedCase{"NameSizeBelowMinusOne", [](Bytes& c) { Replace(c, Record("n", "abc", -2)); },
                    "\"base.dpx\" is broken"},
        RefusedCase{"TerminatedNameWithoutItsZero", [](Bytes& c) { Replace(c, Record("name", "", -1)); },
                    "\"base.dpx\" is broken"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqueezeTest, OneExtraByteAfterThePackedStreamIsIgnored)
{
    Bytes container = Container(Record("x", "y"));
    // The header's packed size stays as it was, so this byte belongs neither to the stream nor to
    // the checksum.
    container.push_back(0x99);
    SqueezeEntryList entries(allocator.get());
    EXPECT_EQ(Unsqueeze(container, entries), 0);
    ASSERT_EQ(entries.count(), 1u);
    EXPECT_EQ(ContentOf(entries[0]), "y");
}

TEST_F(SqueezeTest, NothingUnpackedIsAContainerWithoutEntries)
{
    SqueezeEntryList entries(allocator.get());
    // The packed stream is not empty even here, and an unpacked size of 0 is a success, not a
    // broken container.
    EXPECT_EQ(Unsqueeze(Container({}), entries), 0);
    EXPECT_EQ(entries.count(), 0u);
}

TEST_F(SqueezeTest, EntriesBeforeABrokenRecordStay)
{
    Bytes unpacked = Record("kept", "1");
    Append(unpacked, BytesOf("junk that is no record"));
    SqueezeEntryList entries(allocator.get());
    EXPECT_EQ(Unsqueeze(Container(unpacked), entries), 1);
    // A failure does not empty the list, so a caller that gets 1 may still hold the records read
    // before the bad one.
    ASSERT_EQ(entries.count(), 1u);
    EXPECT_STREQ(entries[0]->name.c_str(), "kept");
}

TEST_F(SqueezeTest, AnnouncedSizeIsNotAllocatedBeforeItIsPlausible)
{
    Bytes container = Container(Record("x", "y"));
    // Announces nearly 2 GiB for a stream of a few dozen bytes. Requests above 1 MiB are refused
    // below, and the expected answer is the message about the container, not a ZAF_ERROR_NO_MEMORY
    // exception.
    PutLe32(container, 12, 0x7FFFFFFF);
    allocator.RefuseAbove(1 << 20);
    SqueezeEntryList entries(allocator.get());
    EXPECT_EQ(Unsqueeze(container, entries), 1);
    EXPECT_EQ(tracer.messages, std::vector<std::string>{"Error: fatal error"});
}

// Every allocation of an unpacking fails in turn: a clean failure, nothing left behind.
TEST_F(SqueezeTest, RunningOutOfMemoryWhileUnpackingLeavesNothingBehind)
{
    Bytes unpacked = Record("first", std::string(300, 'a'));
    Append(unpacked, Record("second", "b"));
    const Bytes container = Container(unpacked);
    for (std::size_t successes = 0; successes < 30; ++successes) {
        {
            // The inner block destroys the list before the live blocks are counted.
            SqueezeEntryList entries(allocator.get());
            allocator.FailAfter(successes);
            try {
                const int result = Unsqueeze(container, entries);
                EXPECT_TRUE(result == 0 || result == 1);
                // Running short may show as an exception or as a result of 1, but a 0 must come
                // with both entries, so that a lost record cannot pass as success.
                if (result == 0) {
                    EXPECT_EQ(entries.count(), 2u);
                }
            } catch (const ZAFErrorException& error) {
                EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
            }
            allocator.FailNone();
        }
        EXPECT_EQ(allocator.live_blocks(), 0u) << successes;
    }
}

// A container file opened, the first thing it needs memory for is a copy of its name.
TEST_F(SqueezeTest, RunningOutOfMemoryForTheContainersNameIsNoMemory)
{
    const std::string path = folder.File("base.dpx");
    WriteWhole(path, Container(Record("first", "a")));
    {
        SqueezeEntryList entries(allocator.get());
        allocator.FailAfter(0);
        try {
            // Must throw and not return 1, which is the answer for a file that cannot be opened;
            // getting past this call is a failure.
            zaf_sqz::UnsqueezeFile(allocator.get(), path.c_str(), entries, &tracer);
            ADD_FAILURE() << "unpacked without memory";
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
        }
        allocator.FailNone();
        EXPECT_EQ(entries.count(), 0u);
    }
    EXPECT_EQ(allocator.live_blocks(), 0u);
    // The exception alone tells of the failure; the tracer gets nothing.
    EXPECT_TRUE(tracer.messages.empty());
}

TEST_F(SqueezeTest, FilesContainerNamesRecordsWithoutTheirFolders)
{
    const std::string first = folder.File("plugin.so");
    WriteWhole(first, BytesOf("library bytes"));
    ::mkdir(folder.File("sub").c_str(), 0755);
    const std::string second = folder.File("sub/list.set");
    // An empty file still has to make a record and come back as an entry with no content.
    WriteWhole(second, {});
    hvn::array<hvn::OctetString> files(allocator.get());
    files.Append(hvn::OctetString(allocator.get(), first.c_str()));
    files.Append(hvn::OctetString(allocator.get(), second.c_str()));
    const std::string path = folder.File("files.dpx");
    ASSERT_EQ(zaf_sqz::SqueezeFiles(allocator.get(), files, path.c_str(), &tracer), 0);

    SqueezeEntryList entries(allocator.get());
    ASSERT_EQ(zaf_sqz::UnsqueezeFile(allocator.get(), path.c_str(), entries, &tracer), 0);
    ASSERT_EQ(entries.count(), 2u);
    EXPECT_STREQ(entries[0]->name.c_str(), "plugin.so");
    EXPECT_EQ(ContentOf(entries[0]), "library bytes");
    EXPECT_STREQ(entries[1]->name.c_str(), "list.set");
    EXPECT_EQ(entries[1]->content.count(), 0u);

    // Two readable files do not make up for a missing one: the whole call fails.
    files.Append(hvn::OctetString(allocator.get(), folder.File("missing").c_str()));
    EXPECT_EQ(zaf_sqz::SqueezeFiles(allocator.get(), files, path.c_str(), &tracer), 1);
    EXPECT_EQ(tracer.messages.back(),
              "failed to open file \"" + folder.File("missing") + "\" (No such file or directory) (errno=2)");
}

TEST_F(SqueezeTest, WriterAndReaderFailuresAreReported)
{
    const std::string unwritable = folder.File("no/such/folder.dpx");
    EXPECT_EQ(zaf_sqz::SqueezeMemory(allocator.get(), "x", 1, unwritable.c_str(), &tracer), 1);
    EXPECT_EQ(tracer.messages.back(),
              "failed to open file \"" + unwritable + "\" (No such file or directory) (errno=2)");
    SqueezeEntryList entries(allocator.get());
    EXPECT_EQ(zaf_sqz::UnsqueezeFile(allocator.get(), unwritable.c_str(), entries, &tracer), 1);
    // The reader's wording differs from the writer's: it begins with "Error: ", has no errno
    // number and ends in a newline. The text is compared exactly, so both forms are fixed.
    EXPECT_EQ(tracer.messages.back(), "Error: failed to open file \"" + unwritable + "\" (No such file or directory)\n");
    // A full disk is seen while the container is written.
    EXPECT_EQ(zaf_sqz::SqueezeMemory(allocator.get(), std::string(100000, 'q').data(), 100000, "/dev/full", &tracer), 1);
    // A search from the end limited to position 0 can match only at the start, so this is a prefix
    // test that leaves the rest of the message open.
    EXPECT_EQ(tracer.messages.back().rfind("failed to save file \"/dev/full\"", 0), 0u) << tracer.messages.back();
}

TEST_F(SqueezeTest, WritersWithoutATracerUseTheModuleLog)
{
    zaf_test::LogCapture log;
    const std::string unwritable = folder.File("no/folder.dpx");
    // A null tracer does not silence the writer; the same text goes to the module log.
    EXPECT_EQ(zaf_sqz::SqueezeMemory(allocator.get(), "x", 1, unwritable.c_str(), nullptr), 1);
    EXPECT_TRUE(log.Contains("failed to open file \"" + unwritable + "\" (No such file or directory) (errno=2)"));
}

TEST_F(SqueezeTest, TracersFormatTheirMessages)
{
    {
        zaf_test::LogCapture log;
        zaf_sqz::ZAFSqueezeTracer module_log;
        zaf_sqz::Trace(&module_log, "\"%s\" is broken", "x.dpx");
        // An empty result and one longer than the 4096-byte buffer are both reported as failures
        // to format, with the lengths 0 and 5000.
        zaf_sqz::Trace(&module_log, "%s", "");
        zaf_sqz::Trace(&module_log, "%s", std::string(5000, 'a').c_str());
        EXPECT_TRUE(log.Contains("\"x.dpx\" is broken"));
        EXPECT_TRUE(log.Contains("vsnprintf can not format message with MaxBufSize = 4096. Buflen = 0"));
        EXPECT_TRUE(log.Contains("vsnprintf can not format message with MaxBufSize = 4096. Buflen = 5000"));
    }
    zaf_sqz::PrintfTracer printer;
    ::testing::internal::CaptureStdout();
    zaf_sqz::Trace(&printer, "code %d", 7);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: code 7\n");
    // With no tracer there is nowhere to write to; the call only has to come back.
    zaf_sqz::Trace(nullptr, "silent %d", 1);
}

TEST_F(SqueezeTest, NarrowFileName)
{
    TEString<char> name(allocator.get());
    // Only the forward slash separates folders, so a backslash stays part of the name, and a path
    // ending in a slash leaves an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"dir/sub/x.so", "x.so"}, {"x.so", "x.so"}, {"dir\\x.so", "dir\\x.so"}, {"dir/", ""}};
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(zaf_sqz::narrow_fname(allocator.get(), path, name), 0);
        EXPECT_STREQ(name.c_str(), expected) << path;
    }
    EXPECT_EQ(zaf_sqz::narrow_fname(allocator.get(), nullptr, name), -1);
}

TEST_F(SqueezeTest, ReadFileTakesTheRestOfTheStream)
{
    const std::string path = folder.File("stream");
    WriteWhole(path, BytesOf("0123456789"));
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    // Reading starts at the stream's position, not at the beginning of the file: skipping 4 of the
    // 10 bytes leaves 6.
    std::fseek(stream, 4, SEEK_SET);
    zaf_sqz::SqueezeBytes bytes(allocator.get());
    EXPECT_EQ(zaf_sqz::ReadFile(stream, bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "456789");
    // ReadFile does not close the stream; that stays with its caller.
    std::fclose(stream);
}

TEST_F(SqueezeTest, EntryReferencesShareOneEntry)
{
    // The entry is built in memory from the same allocator that the reference is given, since the
    // last reference has to destroy the entry and return its memory there. The teardown would
    // count a block left over.
    void* room = zaf_allocator_malloc(allocator.get(), sizeof(zaf_sqz::SqueezeEntry));
    zaf_sqz::SqueezeEntryRef first(allocator.get(), new (room) zaf_sqz::SqueezeEntry(allocator.get()));
    {
        // Copying raises the count and makes no second entry; the end of the block lowers it
        // again.
        zaf_sqz::SqueezeEntryRef second = first;
        EXPECT_EQ(first.use_count(), 2u);
        EXPECT_EQ(second.get(), first.get());
    }
    EXPECT_EQ(first.use_count(), 1u);
}

// ---- Extracting ---------------------------------------------------------------------------

class SqueezeExtractTest : public SqueezeTest {
protected:
    void SetUp() override
    {
        container = folder.File("plugins.dpx");
        Bytes unpacked = Record("a.so", "first library");
        // The nameless record lies between two named ones, so passing over it must not end the
        // walk.
        Append(unpacked, Record("", "nameless"));
        Append(unpacked, Record("lib/b.so", "second library"));
        WriteWhole(container, Container(unpacked));
    }

    std::string Read(const std::string& name) const
    {
        const Bytes bytes = ReadWhole(folder.File(name));
        return std::string(bytes.begin(), bytes.end());
    }

    std::string container;
};

TEST_F(SqueezeExtractTest, WritesNamedEntriesIntoANewFolder)
{
    // Neither out nor out/deeper exists yet, so both must be made. b.so lands directly in the new
    // folder, without the lib/ of its record.
    ASSERT_EQ(zaf_sqz::ExtractSqueezedFiles(allocator.get(), container.c_str(), folder.File("out/deeper").c_str(),
                                            nullptr, &tracer, nullptr),
              0);
    EXPECT_EQ(Read("out/deeper/a.so"), "first library");
    EXPECT_EQ(Read("out/deeper/b.so"), "second library");
}

TEST_F(SqueezeExtractTest, OverrideNameTakesTheLastEntry)
{
    // With one name for several entries, the file ends up with the content of the last. The folder
    // is given with a trailing slash here and without one in other tests, and both must work.
    ASSERT_EQ(zaf_sqz::ExtractSqueezedFiles(allocator.get(), container.c_str(), (folder.path() + "/").c_str(),
                                            "same.so", &tracer, nullptr),
              0);
    EXPECT_EQ(Read("same.so"), "second library");
}

TEST_F(SqueezeExtractTest, FilterPicksEntries)
{
    struct OnlyB : zaf_sqz::SqueezeFilter {
        bool Accept(const char* name, std::uint32_t size) override
        {
            seen.emplace_back(std::string(name) + ":" + std::to_string(size));
            return std::strcmp(name, "b.so") == 0;
        }
        std::vector<std::string> seen;
    } filter;
    ASSERT_EQ(zaf_sqz::ExtractSqueezedFiles(allocator.get(), container.c_str(), folder.path().c_str(), nullptr,
                                            &tracer, &filter),
              0);
    // The nameless entry is missing from the list, so it is passed over without asking the filter.
    // The sizes are those of the contents: "first library" has 13 bytes and "second library" 14.
    EXPECT_EQ(filter.seen, (std::vector<std::string>{"a.so:13", "b.so:14"}));
    EXPECT_EQ(::access(folder.File("a.so").c_str(), F_OK), -1);
    EXPECT_EQ(Read("b.so"), "second library");
}

TEST_F(SqueezeExtractTest, FolderThatCannotBeMadeFails)
{
    WriteWhole(folder.File("plain-file"), BytesOf("x"));
    const std::string inside = folder.File("plain-file/out");
    EXPECT_EQ(zaf_sqz::ExtractSqueezedFiles(allocator.get(), container.c_str(), inside.c_str(), nullptr, &tracer,
                                            nullptr),
              1);
    ASSERT_FALSE(tracer.messages.empty());
    // The message shows the folder with a slash that the caller did not give, so the extraction
    // adds one before it tries to make the folder.
    EXPECT_EQ(tracer.messages.back().rfind("Failed to create output directory \"" + inside + "/\" (5)", 0), 0u)
        << tracer.messages.back();
}

TEST_F(SqueezeExtractTest, InstallRenamesOverThePlugin)
{
    WriteWhole(folder.File("engine.so"), BytesOf("old plugin"));
    zaf_sqz::unsqueeze_via_remove_rename(allocator.get(), container.c_str(), folder.path().c_str(), "engine.so",
                                         &tracer);
    // As with an override name, the container's last entry wins, and it replaces the old plugin's
    // content completely.
    EXPECT_EQ(Read("engine.so"), "second library");
    // This checks something only while the spelling equals the one the installer uses for its
    // temporary file; the two must change together.
    EXPECT_EQ(::access(folder.File("usqeezed.file.tmp").c_str(), F_OK), -1);
}

TEST_F(SqueezeExtractTest, InstallFailures)
{
    // The installer reports by exception, so this yields the code thrown, or 0 when it came back
    // normally.
    const auto code = [&](const char* box, const char* folder_path, const char* name) {
        try {
            zaf_sqz::unsqueeze_via_remove_rename(allocator.get(), box, folder_path, name, &tracer);
        } catch (const ZAFErrorException& error) {
            return error.code();
        }
        return 0;
    };
    const std::string base = folder.path();
    EXPECT_EQ(code(container.c_str(), nullptr, "engine.so"), ZAF_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(nullptr, base.c_str(), "engine.so"), ZAF_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(container.c_str(), base.c_str(), nullptr), ZAF_ERROR_INVALID_ARGUMENT);

    zaf_test::LogCapture log;
    const std::string missing = folder.File("missing.dpx");
    // A container that cannot be read still ends in the write error, since the installer answers
    // for the installation as a whole. The log names both paths.
    EXPECT_EQ(code(missing.c_str(), base.c_str(), "engine.so"), ZAF_ERROR_WRITE);
    EXPECT_TRUE(log.Contains("unsqueeze_via_remove_rename Can't extract plugin from (" + missing + ") to (" + base +
                             "/engine.so)"));

    // A folder holding files where the plugin should go is not replaced, and no plugin is
    // reported as installed.
    ASSERT_EQ(::mkdir(folder.File("engine.so").c_str(), 0755), 0);
    // The file inside matters: remove would delete an empty folder, but it refuses one that still
    // holds something.
    WriteWhole(folder.File("engine.so/inside"), BytesOf("x"));
    EXPECT_EQ(code(container.c_str(), base.c_str(), "engine.so"), ZAF_ERROR_WRITE);
    // A failed installation must take its temporary file away and leave the folder's content as it
    // was.
    EXPECT_EQ(::access(folder.File("usqeezed.file.tmp").c_str(), F_OK), -1);
    EXPECT_EQ(Read("engine.so/inside"), "x");
}

}  // namespace
