/*
 * Tests the section-file library against byte images that are laid out by hand, independently of
 * its writer. FileImage builds valid files, and the tests compare them with what the library
 * writes, damage single words of them, or connect to them by path, by memory and by MemBuffer. The
 * save tests work on a real file in a temporary folder and watch its bytes, its inode and the
 * files beside it. Each fixture's storages come from a counting allocator whose live blocks must
 * be zero at the end, so a test has to release every storage and clone it makes.
 */
#include "fstorage/fstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "orx_test/file_contents.h"
#include "orx_test/temp_folder.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/test_allocator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the value most significant byte first and grows the buffer when the word does not fit, so
// a word can be appended by passing the current size. 0x01020304 becomes the bytes 01 02 03 04,
// through shifts of 24, 16, 8 and 0.
void PutBe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// One section as the image builder takes it; its header, padding and table entry are derived in
// Build.
struct SectionImage {
    std::uint32_t id;
    Bytes data;
};

// A section file laid out by hand, field by field, as the format describes it.
struct FileImage {
    std::uint32_t pid = 7;
    // Counted from behind the four magic bytes: 4 + 28 makes the 32 bytes at which the first
    // section starts.
    std::uint32_t header_length = 28;
    std::uint16_t version = 1;
    std::vector<SectionImage> sections;

    // Lays out header, sections and table in that order. Each section is a 32-byte header (its
    // length, the data size, the id), then the data, zero-padded to the next multiple of 32. The
    // table comes last because its place depends on all the sections before it. Nothing is
    // checked, so a test can set a header length or version that the reader must refuse.
    Bytes Build() const
    {
        Bytes bytes(32, 0);
        std::memcpy(bytes.data(), "FSH1", 4);
        PutBe32(bytes, 4, header_length);
        PutBe32(bytes, 8, pid);
        PutBe32(bytes, 12, static_cast<std::uint32_t>(sections.size()));
        // The version is a 16-bit big-endian field at bytes 20 and 21, right behind the table
        // offset at 16.
        bytes[20] = static_cast<std::uint8_t>(version >> 8);
        bytes[21] = static_cast<std::uint8_t>(version);
        std::vector<std::uint32_t> offsets;
        for (const SectionImage& section : sections) {
            const std::size_t at = bytes.size();
            // Kept for the table, which repeats each section's start once all of them are placed.
            offsets.push_back(static_cast<std::uint32_t>(at));
            PutBe32(bytes, at, 32);
            PutBe32(bytes, at + 4, static_cast<std::uint32_t>(section.data.size()));
            PutBe32(bytes, at + 8, section.id);
            bytes.resize(at + 32, 0);
            bytes.insert(bytes.end(), section.data.begin(), section.data.end());
            // Rounds up to 32: data that ends at 69 is padded to 96, and an end already at 160
            // stays there.
            bytes.resize((bytes.size() + 31) / 32 * 32, 0);
        }
        // Without sections the table offset stays 0 and no table follows, so the image is the
        // 32-byte header alone.
        if (!sections.empty()) {
            PutBe32(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
            for (std::size_t i = 0; i < sections.size(); ++i) {
                const std::size_t at = bytes.size();
                PutBe32(bytes, at, offsets[i]);
                // The entry's length covers the section's header and data but not the padding: 5
                // data bytes give 37.
                PutBe32(bytes, at + 4, 32 + static_cast<std::uint32_t>(sections[i].data.size()));
            }
        }
        return bytes;
    }
};

// The common sample. Its sections start at 32, 96 and 192 and the table at 256, which makes 280
// bytes in all. Several tests rely on these offsets, so a change of a size here must be followed
// there.
FileImage ThreeSections()
{
    FileImage image;
    image.sections = {{0x300001, BytesOf("first")}, {2, Bytes(40, 0xAB)}, {3, BytesOf("third section")}};
    return image;
}

Bytes ReadWhole(const std::string& path)
{
    return orx_test::ReadFileByteVector(path);
}

void WriteWhole(const std::string& path, const Bytes& bytes)
{
    orx_test::WriteFileBytes(path, bytes);
}

// Lists names in the order readdir gives them, which is not sorted; a test that expects more than
// one entry has to sort first.
std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    return names;
}

// Loads the section if need be and returns its bytes as text. A null pointer turns into "<null>",
// so a failed load shows up as a readable mismatch and no string is built from null.
std::string SectionText(fstorage_section* section)
{
    const std::uint8_t* data = fstorage_section_data(section);
    return data ? std::string(reinterpret_cast<const char*>(data), section->size) : std::string("<null>");
}

class FstorageTest : public ::testing::Test {
protected:
    // Runs after each test body, while the allocator still exists. A storage that was not released
    // fails the test here, even if its other checks passed.
    void TearDown() override { EXPECT_EQ(allocator.live_blocks(), 0u); }

    fstorage_storage* Create() { return fstorage_create(allocator.get()); }

    // A storage over `file`, which the test keeps.
    std::int32_t ConnectTo(fstorage_storage* storage, MemBuffer& file, const std::uint32_t* pid = nullptr,
                           std::uint32_t mode = FSTORAGE_MODE_READ)
    {
        return fstorage_connect_file(storage, mode, &file, nullptr, pid);
    }

    orx_test::TempFolder folder;
    zaf_test::TestAllocator allocator;
};

// ---- Writing the format -------------------------------------------------------------------

TEST_F(FstorageTest, SectionsOfOneThirtyTwoAndThirtyThreeBytesAreLaidOutOnThirtyTwoByteSteps)
{
    const std::string path = folder.File("base.fsh");
    fstorage_storage* storage = Create();
    const std::uint32_t pid = 0x01020304;
    ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR | O_CREAT, 0644, FSTORAGE_MODE_READ_WRITE, &pid), 0);
    // The sizes sit around the 32-byte step: one byte is padded by 31, 32 need no padding, and 33
    // spill into a second step.
    const std::uint32_t sizes[] = {1, 32, 33};
    for (std::uint32_t i = 0; i < 3; ++i) {
        fstorage_section* section = fstorage_get_section(storage, 0x10 + i);
        ASSERT_NE(section, nullptr);
        const Bytes data(sizes[i], static_cast<std::uint8_t>('a' + i));
        ASSERT_EQ(fstorage_section_write(section, data.data(), sizes[i]), 0);
    }
    // The close is what writes the file; its result is checked here, before the release.
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);

    // The file is worked out by hand: data starts 32 bytes behind each section's start, so the
    // sections occupy 32..96, 96..160 and 160..256. The table of three 8-byte entries follows at
    // 256, which ends the file at 280.
    Bytes expected(280, 0);
    std::memcpy(expected.data(), "FSH1", 4);
    PutBe32(expected, 4, 28);
    PutBe32(expected, 8, pid);
    PutBe32(expected, 12, 3);
    PutBe32(expected, 16, 256);
    expected[21] = 1;
    const std::uint32_t at[] = {32, 96, 160};
    for (std::uint32_t i = 0; i < 3; ++i) {
        PutBe32(expected, at[i], 32);
        PutBe32(expected, at[i] + 4, sizes[i]);
        PutBe32(expected, at[i] + 8, 0x10 + i);
        std::memset(expected.data() + at[i] + 32, 'a' + i, sizes[i]);
        PutBe32(expected, 256 + 8 * i, at[i]);
        PutBe32(expected, 256 + 8 * i + 4, 32 + sizes[i]);
    }
    const Bytes written = ReadWhole(path);
    EXPECT_EQ(written, expected);
    // Only the file itself is left in the folder: the temporary file went by rename.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"base.fsh"});

    // Read back and written again unchanged, it stays byte-identical.
    storage = Create();
    // No project id is expected this time, so the storage must take the one stored in the file;
    // otherwise the second save could not be byte-identical.
    ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
    EXPECT_EQ(storage->pid, pid);
    ASSERT_EQ(fstorage_load_sections(storage), 0);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 0x12)), std::string(33, 'c'));
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);
    EXPECT_EQ(ReadWhole(path), expected);
}

TEST_F(FstorageTest, AStorageWithoutSectionsIsTheHeaderAlone)
{
    const std::string path = folder.File("empty.fsh");
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR | O_CREAT, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
    ASSERT_EQ(fstorage_append(storage), 0);
    fstorage_release(storage);
    // Apart from the magic, the header length and the version, every field is zero: no project id,
    // no sections and no table offset.
    Bytes expected(32, 0);
    std::memcpy(expected.data(), "FSH1", 4);
    PutBe32(expected, 4, 28);
    expected[21] = 1;
    EXPECT_EQ(ReadWhole(path), expected);
}

TEST_F(FstorageTest, WrittenFileReadsAsTheHandMadeOne)
{
    const FileImage image = ThreeSections();
    Bytes block = image.Build();
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0644,
                                      FSTORAGE_MODE_READ_WRITE, nullptr),
              0);
    // Everything is rewritten into a fresh block of the same size.
    Bytes copy(block.size(), 0xEE);
    // The target block is filled with 0xEE, so a padding or reserved byte that the save leaves
    // unwritten differs from the zero in the image.
    MemBuffer save(allocator.get(), copy.data(), static_cast<std::int32_t>(copy.size()));
    storage->save_file = &save;
    ASSERT_EQ(fstorage_append(storage), 0);
    // The save target is a local of the test, so it is detached before the storage is released.
    storage->save_file = nullptr;
    fstorage_release(storage);
    // Equality also needs project id 7 to survive the round trip, since the connection was made
    // without an expected id.
    EXPECT_EQ(copy, block);
}

// ---- Reading the format -------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::uint32_t header_length;
    std::uint16_t version;
    const char* magic;
    std::int32_t result;
};

class FstorageHeaderTest : public FstorageTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(FstorageHeaderTest, ReaderRulesOfTheHeader)
{
    const HeaderCase& c = GetParam();
    FileImage image = ThreeSections();
    image.header_length = c.header_length;
    image.version = c.version;
    Bytes block = image.Build();
    // Replaces the magic after the build; exactly four bytes are copied, without the string's
    // terminating zero.
    std::memcpy(block.data(), c.magic, 4);
    MemBuffer file(allocator.get(), block.data(), static_cast<std::int32_t>(block.size()));
    fstorage_storage* storage = Create();
    EXPECT_EQ(ConnectTo(storage, file), c.result);
    EXPECT_EQ(fstorage_last_error(storage), c.result);
    if (c.result == 0) {
        EXPECT_EQ(storage->section_count, 3u);
        EXPECT_EQ(SectionText(fstorage_find_section(storage, 3)), "third section");
    } else {
        // A refused header must leave the storage as if it had never been connected: no sections,
        // and the mode closed.
        EXPECT_EQ(storage->section_count, 0u);
        EXPECT_EQ(fstorage_get_mode(storage), FSTORAGE_MODE_CLOSED);
    }
    fstorage_release(storage);
}

// The version occupies header bytes 16 and 17, counted behind the magic. A header length of 16
// ends before it and 17 cuts it in half, so version 2 goes unnoticed in both. From 18 on the field
// is complete and 2 is refused, while 0 and 1 are accepted. A length of 15 does not even cover the
// table offset and makes the file invalid.
INSTANTIATE_TEST_SUITE_P(
    Headers, FstorageHeaderTest,
    ::testing::Values(HeaderCase{"Version1", 28, 1, "FSH1", 0}, HeaderCase{"Version0", 28, 0, "FSH1", 0},
                      HeaderCase{"Version2", 28, 2, "FSH1", FSTORAGE_ERROR_INVALID_VERSION},
                      HeaderCase{"HeaderLength16HasNoVersion", 16, 2, "FSH1", 0},
                      HeaderCase{"HeaderLength17HasHalfAVersion", 17, 2, "FSH1", 0},
                      HeaderCase{"HeaderLength18HoldsTheVersion", 18, 2, "FSH1",
                                 FSTORAGE_ERROR_INVALID_VERSION},
                      HeaderCase{"HeaderLength18Version1", 18, 1, "FSH1", 0},
                      HeaderCase{"HeaderLength15", 15, 1, "FSH1", FSTORAGE_ERROR_INVALID_FILE},
                      HeaderCase{"WrongMagic", 28, 1, "FSH2", FSTORAGE_ERROR_INVALID_FILE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FstorageTest, AFileThatEndsWithTheVersionIsAStorageWithoutSections)
{
    // The magic and 18 header bytes: the version is the header's last field.
    for (const std::uint16_t version : {1, 2}) {
        FileImage image;
        image.header_length = 18;
        image.version = version;
        Bytes block = image.Build();
        // Leaves 22 bytes, so the version's second byte, at 21, is the last one in the file.
        // Version 2 must still be refused, which shows that the field is read even though nothing
        // follows it.
        block.resize(4 + 18);
        MemBuffer file(allocator.get(), block.data(), static_cast<std::int32_t>(block.size()));
        fstorage_storage* storage = Create();
        EXPECT_EQ(ConnectTo(storage, file), version == 1 ? 0 : FSTORAGE_ERROR_INVALID_VERSION)
            << version;
        EXPECT_EQ(storage->section_count, 0u);
        fstorage_release(storage);
    }
}

TEST_F(FstorageTest, ErrorTextsOfEveryCode)
{
    // Codes -1 to -9 have texts of their own; -10, anything below it and a positive code share the
    // unknown one.
    const std::pair<std::int32_t, const char*> texts[] = {
        {0, "no error"},
        {-1, "invalid call parameters i.e hfs :: NOSTORAGE"},
        {-2, "action is not possible in current open mode or storage is not opened"},
        {-3, "no section with given id"},
        {-4, "no memory to allocate internal buffer"},
        {-5, "file is not fstorage"},
        {-6, "invalid fstorage version or project_id"},
        {-7, "system error while opening file"},
        {-8, "system error while reading data from file"},
        {-9, "system error while writing data to file"},
        {-10, "unknown fstorage error"},
        {-11, "unknown fstorage error"},
        {5, "unknown fstorage error"},
    };
    fstorage_storage* storage = Create();
    for (const auto& [code, text] : texts) {
        // Set directly, so that codes no call here returns can be tested as well.
        storage->last_error = code;
        EXPECT_STREQ(fstorage_error_text(storage), text) << code;
    }
    // A null storage has nowhere to keep an error, so both calls answer as for invalid parameters.
    EXPECT_STREQ(fstorage_error_text(nullptr), "invalid call parameters i.e hfs :: NOSTORAGE");
    EXPECT_EQ(fstorage_last_error(nullptr), FSTORAGE_ERROR_INVALID_PARAMS);
    fstorage_release(storage);
}

// What the file holds, what the caller expects (if anything), and the result and project id the
// storage must end with.
struct PidCase {
    std::uint32_t file_pid;
    bool expected_given;
    std::uint32_t expected;
    std::int32_t result;
    std::uint32_t storage_pid;
};

TEST_F(FstorageTest, ExpectedProjectId)
{
    // A nonzero expectation must match the file. A given 0 accepts any file but leaves the
    // storage's id at 0, while no expectation at all takes the file's id, here 8. A mismatch is
    // refused and also leaves 0.
    const PidCase cases[] = {
        {7, true, 7, 0, 7},   {8, true, 7, FSTORAGE_ERROR_INVALID_VERS, 0},
        {7, true, 0, 0, 0},   {8, true, 0, 0, 0},
        {8, false, 0, 0, 8},
    };
    for (const PidCase& c : cases) {
        FileImage image = ThreeSections();
        image.pid = c.file_pid;
        Bytes block = image.Build();
        MemBuffer file(allocator.get(), block.data(), static_cast<std::int32_t>(block.size()));
        fstorage_storage* storage = Create();
        EXPECT_EQ(ConnectTo(storage, file, c.expected_given ? &c.expected : nullptr), c.result) << c.file_pid;
        EXPECT_EQ(storage->pid, c.storage_pid);
        if (c.result != 0) {
            EXPECT_STREQ(fstorage_error_text(storage), "invalid fstorage version or project_id");
        }
        fstorage_release(storage);
    }
}

// The text file opens without trouble but has no valid header, and is still reported as
// FSTORAGE_ERROR_OPEN, the same as a missing file. A connection through a MemBuffer reports the
// specific error instead, so callers by path cannot tell the two apart. The storage is reused
// after the first failure and keeps no path from either.
TEST_F(FstorageTest, PathConnectionReportsAnyReadFailureAsAnOpenFailure)
{
    const std::string path = folder.File("not-a-section-file");
    WriteWhole(path, BytesOf("this is plain text, long enough for a header"));
    fstorage_storage* storage = Create();
    EXPECT_EQ(fstorage_connect(storage, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr), FSTORAGE_ERROR_OPEN);
    EXPECT_EQ(fstorage_connect(storage, folder.File("missing").c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr),
              FSTORAGE_ERROR_OPEN);
    EXPECT_EQ(fstorage_get_path(storage), nullptr);
    fstorage_release(storage);
}

TEST_F(FstorageTest, AnEmptyFileIsAStorageWithoutSections)
{
    const std::string path = folder.File("zero");
    WriteWhole(path, {});
    const std::uint32_t expected = 9;
    // An empty file has no project id to compare, so an expected 9 is taken over as the storage's
    // own, and without an expectation the id is 0.
    for (const std::uint32_t* pid : {static_cast<const std::uint32_t*>(nullptr), &expected}) {
        fstorage_storage* storage = Create();
        ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, pid), 0);
        EXPECT_EQ(fstorage_get_mode(storage), FSTORAGE_MODE_READ);
        EXPECT_EQ(storage->section_count, 0u);
        EXPECT_EQ(storage->pid, pid ? 9u : 0u);
        EXPECT_STREQ(fstorage_get_path(storage), path.c_str());
        EXPECT_EQ(fstorage_first_section(storage), nullptr);
        fstorage_release(storage);
    }
}

// Files whose counts, offsets or sizes point outside them: refused before anything is sized by
// them or pointed at.
struct LyingCase {
    const char* name;
    std::size_t at;  // the big-endian word to replace
    std::uint32_t value;
};

class FstorageLyingTableTest : public FstorageTest, public ::testing::WithParamInterface<LyingCase> {};

TEST_P(FstorageLyingTableTest, IsRefusedInEveryConnection)
{
    const LyingCase& c = GetParam();
    Bytes block = ThreeSections().Build();
    // Sections at 32, 96 and 192 (5, 40 and 13 data bytes), the table at 256.
    const std::uint32_t table = 256;
    // Guards the offsets that the cases are written for: if the sample's layout changes, this
    // stops the test before it damages the wrong word.
    ASSERT_EQ(block.size(), table + 24);
    // An offset of 0 in a case stands for the section count at byte 12.
    PutBe32(block, c.at == 0 ? 12 : c.at, c.value);

    MemBuffer file(allocator.get(), block.data(), static_cast<std::int32_t>(block.size()));
    fstorage_storage* storage = Create();
    // The same damaged bytes go through four kinds of connection on one storage. All must refuse,
    // but the code differs: the file object and the shared path report the invalid file, while
    // shared memory and the plain path report an open failure.
    EXPECT_EQ(ConnectTo(storage, file), FSTORAGE_ERROR_INVALID_FILE);
    EXPECT_EQ(storage->section_count, 0u);
    EXPECT_EQ(fstorage_connect_memory_shared(storage, block.data(), static_cast<std::uint32_t>(block.size()), nullptr),
              FSTORAGE_ERROR_OPEN);
    const std::string path = folder.File(c.name);
    WriteWhole(path, block);
    EXPECT_EQ(fstorage_connect_shared(storage, path.c_str(), nullptr), FSTORAGE_ERROR_INVALID_FILE);
    EXPECT_EQ(fstorage_connect(storage, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr), FSTORAGE_ERROR_OPEN);
    fstorage_release(storage);
}

// Several values catch sums that wrap in 32 bits: 0x20000001 entries of 8 bytes come to 8, and
// 0xFFFFFFF0 plus the table's 24 bytes comes to 8 as well. Four entries need 32 bytes where 24 are
// left. A data size of 200 at 128 would end at 328 in a file of 280. A section header length of 8
// does not cover its own three words, which take 12.
INSTANTIATE_TEST_SUITE_P(
    Tables, FstorageLyingTableTest,
    ::testing::Values(LyingCase{"CountWrapsOnThirtyTwoBits", 0, 0x20000001},
                      LyingCase{"CountOneTooMany", 0, 4},
                      LyingCase{"TableOffsetPastTheEnd", 16, 0xFFFFFFF0},
                      LyingCase{"EntryOffsetPastTheEnd", 256, 0x7FFFFFF0},
                      LyingCase{"DataSizePastTheEnd", 96 + 4, 200},
                      LyingCase{"HeaderLengthPastTheEnd", 192, 0x10000},
                      LyingCase{"HeaderLengthBelowItsFields", 32, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sections -----------------------------------------------------------------------------

TEST_F(FstorageTest, SectionPointerStaysInsideTheSection)
{
    FileImage image;
    image.sections = {{5, BytesOf("0123456789")}};
    Bytes block = image.Build();
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect_memory_shared(storage, block.data(), static_cast<std::uint32_t>(block.size()), nullptr),
              0);
    EXPECT_TRUE(fstorage_is_shared(storage));
    fstorage_section* section = fstorage_find_section(storage, 5);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(fstorage_section_size(section), 10u);
    // Offset 4 and length 6 end exactly at the section's 10 bytes, the largest request allowed
    // there. One byte more is refused, and so is 0xFFFFFFFF with 2, whose 32-bit sum wraps to 1
    // and would look small enough.
    std::uint8_t* data = fstorage_section_ptr(section, 4, 6);
    ASSERT_NE(data, nullptr);
    // Served in place: the pointer is into the caller's block.
    EXPECT_EQ(data, block.data() + 64 + 4);
    EXPECT_EQ(fstorage_section_ptr(section, 4, 7), nullptr);
    EXPECT_EQ(fstorage_section_ptr(section, 0xFFFFFFFF, 2), nullptr);
    fstorage_release(storage);
}

TEST_F(FstorageTest, FindingSections)
{
    fstorage_storage* storage = Create();
    // Before any connection the lookup fails by mode, not by a missing section, so the two causes
    // can be told apart through the last error.
    EXPECT_EQ(fstorage_find_section(storage, 1), nullptr);
    EXPECT_EQ(fstorage_last_error(storage), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_load_section(storage, 1), FSTORAGE_ERROR_INVALID_MODE);

    Bytes block = ThreeSections().Build();
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0,
                                      FSTORAGE_MODE_READ, nullptr),
              0);
    EXPECT_EQ(fstorage_find_section(storage, 99), nullptr);
    EXPECT_EQ(fstorage_last_error(storage), FSTORAGE_ERROR_NOSECTION);
    EXPECT_EQ(fstorage_load_section(storage, 99), FSTORAGE_ERROR_NOSECTION);
    // Id 0 is refused as a parameter and is not looked up, so no section can be asked for under
    // it.
    EXPECT_EQ(fstorage_load_section(storage, 0), FSTORAGE_ERROR_INVALID_PARAMS);
    EXPECT_EQ(fstorage_get_section(storage, 0), nullptr);
    // A read-only storage makes no section.
    EXPECT_EQ(fstorage_get_section(storage, 99), nullptr);

    fstorage_section* first = fstorage_first_section(storage);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fstorage_section_id(first), 0x300001u);
    // The reported offset is that of the data, 32 for the file header plus 32 for the section's
    // own header, not the start that the table holds.
    EXPECT_EQ(fstorage_section_offset(first), 64u);
    EXPECT_EQ(fstorage_section_storage(first), storage);
    EXPECT_EQ(fstorage_section_id(fstorage_next_section(first)), 2u);
    EXPECT_EQ(fstorage_next_section(fstorage_find_section(storage, 3)), nullptr);
    // Copied loads are the storage's own buffers.
    EXPECT_EQ(SectionText(first), "first");
    // Checked after SectionText, because that call is what loads the data into a buffer.
    EXPECT_TRUE(first->flags & FSTORAGE_SECTION_OWNED);
    fstorage_release(storage);
}

TEST_F(FstorageTest, EditsNeedAReadWriteStorage)
{
    Bytes block = ThreeSections().Build();
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0,
                                      FSTORAGE_MODE_READ, nullptr),
              0);
    fstorage_section* section = fstorage_find_section(storage, 2);
    // Every change of an existing section fails by mode and leaves the storage connected. Creating
    // one answers differently: a null section, with invalid parameters as the last error.
    EXPECT_EQ(fstorage_section_append(section, "x", 1), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_section_write(section, "x", 1), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_section_reserve(section, 8), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_section_set_data(section, nullptr, 0), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_remove_section(storage, 2), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_append(storage), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(fstorage_section_create(storage, 9), nullptr);
    EXPECT_EQ(fstorage_last_error(storage), FSTORAGE_ERROR_INVALID_PARAMS);
    EXPECT_EQ(fstorage_remove_section(nullptr, 2), FSTORAGE_ERROR_INVALID_PARAMS);
    fstorage_release(storage);
}

TEST_F(FstorageTest, SectionEditsInMemory)
{
    Bytes block = ThreeSections().Build();
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0,
                                      FSTORAGE_MODE_READ_WRITE, nullptr),
              0);
    // Id 2 is already taken: create refuses a duplicate, whereas the get calls return the existing
    // section or make a new one.
    EXPECT_EQ(fstorage_section_create(storage, 2), nullptr);
    fstorage_section* added = fstorage_get_section_sized(storage, 9, 16);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->capacity, 16u);
    EXPECT_TRUE(added->flags & FSTORAGE_SECTION_NEW);

    char caller[] = "caller's block";
    fstorage_section* second = fstorage_find_section(storage, 2);
    // The section now points at the caller's 14 bytes, without the terminating zero, so that array
    // must outlive its use by the section.
    ASSERT_EQ(fstorage_section_set_data(second, caller, sizeof caller - 1), 0);
    EXPECT_EQ(SectionText(second), "caller's block");
    // The caller's block cannot be resized, but appending replaces it with an own buffer.
    EXPECT_EQ(fstorage_section_reserve(second, 64), FSTORAGE_ERROR_INVALID_MODE);
    ASSERT_EQ(fstorage_section_append(second, "abc", 3), 0);
    // The append starts a new buffer and drops the caller's bytes from the section: the result is
    // "abc", not the old text with "abc" behind it.
    EXPECT_EQ(SectionText(second), "abc");
    EXPECT_STREQ(caller, "caller's block");

    ASSERT_EQ(fstorage_section_write(second, "0123456789", 10), 0);
    // Reserving less than is in use cuts the data: 10 bytes become the first 4.
    ASSERT_EQ(fstorage_section_reserve(second, 4), 0);
    EXPECT_EQ(SectionText(second), "0123");

    ASSERT_EQ(fstorage_remove_section(storage, 0x300001), 0);
    EXPECT_EQ(fstorage_remove_section(storage, 0x300001), FSTORAGE_ERROR_NOSECTION);
    EXPECT_EQ(fstorage_section_id(fstorage_first_section(storage)), 2u);
    // Three sections from the block, one added and one removed. Id 9 is still among them although
    // it was never given data.
    EXPECT_EQ(storage->section_count, 3u);
    fstorage_release(storage);
}

// Appending grows the buffer past the bytes in use; the bytes in use stay what was appended.
TEST_F(FstorageTest, DataAfterAnAppendKeepsTheSizeInUse)
{
    const std::string path = folder.File("appended.fsh");
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR | O_CREAT, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
    fstorage_section* section = fstorage_get_section(storage, 4);
    ASSERT_EQ(fstorage_section_append(section, "abc", 3), 0);
    ASSERT_EQ(fstorage_section_append(section, "de", 2), 0);
    // The spare capacity is needed for the check below: a data call that took the capacity for the
    // size would hand out more than the 5 appended bytes, and the save would write them.
    EXPECT_GT(section->capacity, 5u);
    ASSERT_NE(fstorage_section_data(section), nullptr);
    EXPECT_EQ(section->size, 5u);
    EXPECT_EQ(fstorage_section_size(section), 5u);
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);

    storage = Create();
    ASSERT_EQ(fstorage_connect_shared(storage, path.c_str(), nullptr), 0);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 4)), "abcde");
    fstorage_release(storage);
}

// ---- Saving -------------------------------------------------------------------------------

class FstorageSaveTest : public FstorageTest {
protected:
    void SetUp() override
    {
        path = folder.File("base.fsh");
        original = ThreeSections().Build();
        WriteWhole(path, original);
    }

    // Uses EXPECT because an ASSERT cannot return from a function with a result; the storage is
    // returned even if the connection failed, and the caller releases it.
    fstorage_storage* OpenReadWrite()
    {
        fstorage_storage* storage = Create();
        EXPECT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
        return storage;
    }

    // The sections as a fresh connection reads them: id and text, in order.
    std::vector<std::pair<std::uint32_t, std::string>> Contents()
    {
        std::vector<std::pair<std::uint32_t, std::string>> contents;
        fstorage_storage* storage = Create();
        EXPECT_EQ(fstorage_connect_shared(storage, path.c_str(), nullptr), 0);
        for (fstorage_section* s = fstorage_first_section(storage); s; s = fstorage_next_section(s))
            contents.emplace_back(fstorage_section_id(s), SectionText(s));
        fstorage_release(storage);
        return contents;
    }

    // Tells the two ways of saving apart: writing into the existing file keeps the inode, while a
    // new file renamed over it brings another one.
    ino_t Inode() const
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_ino;
    }

    std::string path;
    Bytes original;
    // The text of the sample's second section, 40 bytes of 0xAB.
    const std::string forty = std::string(40, '\xAB');
};

TEST_F(FstorageSaveTest, AFailedSaveKeepsTheOriginalFile)
{
    fstorage_storage* storage = OpenReadWrite();
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 2), "changed", 7), 0);
    // Loading the unchanged sections for the new file runs out of memory.
    allocator.FailAfter(0);
    // The first allocation of the save already fails. The error must come back with the file's
    // bytes untouched and no temporary file left beside it.
    EXPECT_EQ(fstorage_close(storage), FSTORAGE_ERROR_NOMEMORY);
    allocator.FailNone();
    EXPECT_EQ(ReadWhole(path), original);
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"base.fsh"});
    // The change is still in memory and a later save writes it.
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);
    EXPECT_EQ(Contents()[1].second, "changed");
    EXPECT_EQ(Contents()[2].second, "third section");
}

TEST_F(FstorageSaveTest, AFailedRenameRemovesTheTemporaryFile)
{
    fstorage_storage* storage = OpenReadWrite();
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 2), "changed", 7), 0);
    // A folder in the file's place cannot be replaced by a file.
    ASSERT_EQ(::rename(path.c_str(), (path + ".kept").c_str()), 0);
    // Makes the last step of the save fail: the new file can be written in full, but renaming it
    // over a folder is refused by the system.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(fstorage_close(storage), FSTORAGE_ERROR_WRITE);
    std::vector<std::string> entries = FolderEntries(folder.path());
    // Two entries are expected here and readdir promises no order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"base.fsh", "base.fsh.kept"}));
    EXPECT_EQ(ReadWhole(path + ".kept"), original);
    fstorage_release(storage);
    ::rmdir(path.c_str());
}

TEST_F(FstorageSaveTest, SavingThroughALinkKeepsTheLinkAndTheMode)
{
    const std::string link = folder.File("link.fsh");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // The mode is made different from the 0644 passed to the connection, so a new file created
    // with that argument would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect(storage, link.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 3), "new third", 9), 0);
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);
    struct stat status {};
    // lstat looks at the link itself. A save that renamed its file over the link's own name would
    // leave a regular file here and the old data in the target.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Contents()[2].second, "new third");
}

// After the first save, later saves go in place only while every section keeps its place; a
// section that grows, shrinks or goes makes a new file.
TEST_F(FstorageSaveTest, LaterSavesNeverMisplaceSections)
{
    fstorage_storage* storage = OpenReadWrite();
    // Makes the first save, without any change; the steps below then start from a storage that has
    // already been saved once.
    ASSERT_EQ(fstorage_close(storage), 0);
    EXPECT_EQ(ReadWhole(path), original);

    // One change, the sections expected after it, and whether the save may keep the file. The
    // steps build on each other, so an expectation includes all changes before it and their order
    // matters.
    struct Step {
        const char* name;
        void (*change)(fstorage_storage*);
        std::vector<std::pair<std::uint32_t, std::string>> expected;
        bool in_place;
    };
    const Step steps[] = {
        {"same size", [](fstorage_storage* s) { fstorage_section_write(fstorage_find_section(s, 0x300001), "FIRST", 5); },
         {{0x300001, "FIRST"}, {2, forty}, {3, "third section"}}, true},
        {"grows", [](fstorage_storage* s) {
             // Data of 33 bytes takes two 32-byte steps where the former 5 took one, so the
             // sections behind it would start 32 bytes later and the save has to make a new file.
             fstorage_section_write(fstorage_find_section(s, 0x300001), "first, now longer than 32 bytes!!", 33);
         },
         {{0x300001, "first, now longer than 32 bytes!!"}, {2, forty}, {3, "third section"}}, false},
        {"shrinks", [](fstorage_storage* s) { fstorage_section_write(fstorage_find_section(s, 0x300001), "1", 1); },
         {{0x300001, "1"}, {2, forty}, {3, "third section"}}, false},
        {"removed", [](fstorage_storage* s) { fstorage_remove_section(s, 0x300001); },
         {{2, forty}, {3, "third section"}}, false},
        {"added", [](fstorage_storage* s) { fstorage_section_write(fstorage_get_section(s, 8), "eight", 5); },
         {{2, forty}, {3, "third section"}, {8, "eight"}}, true},
        {"unchanged", [](fstorage_storage*) {}, {{2, forty}, {3, "third section"}, {8, "eight"}}, true},
    };
    for (const Step& step : steps) {
        // Taken before the change and its save; a different inode afterwards means that the file
        // was replaced.
        const ino_t before = Inode();
        step.change(storage);
        ASSERT_EQ(fstorage_close(storage), 0) << step.name;
        EXPECT_EQ(Contents(), step.expected) << step.name;
        EXPECT_EQ(Inode() == before, step.in_place) << step.name;
        // The connection reads the sections from their new places too.
        std::size_t index = 0;
        for (fstorage_section* s = fstorage_first_section(storage); s; s = fstorage_next_section(s), ++index) {
            // Stops before the expected list is read past its end if the storage still shows a
            // section too many; the check after the loop catches one too few.
            ASSERT_LT(index, step.expected.size()) << step.name;
            EXPECT_EQ(SectionText(s), step.expected[index].second) << step.name;
        }
        EXPECT_EQ(index, step.expected.size()) << step.name;
    }
    fstorage_release(storage);
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"base.fsh"});
}

TEST_F(FstorageSaveTest, ConnectionReadsItsSectionsAfterASave)
{
    fstorage_storage* storage = OpenReadWrite();
    // Only this section is touched before the save. The other two must be readable afterwards
    // through the same storage, although the file behind the connection may have been replaced.
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 0x300001), "a much longer first section", 27), 0);
    ASSERT_EQ(fstorage_close(storage), 0);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 0x300001)), "a much longer first section");
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 2)), forty);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 3)), "third section");
    fstorage_release(storage);
}

TEST_F(FstorageSaveTest, AppendInPlaceOverMemoryMovesWhatFollowsAChangedSection)
{
    fstorage_storage* storage = Create();
    Bytes block = original;
    // The spare room is needed because the sections grow beyond the original 280 bytes and a
    // memory block cannot be extended by the save.
    block.resize(4096, 0);
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0,
                                      FSTORAGE_MODE_READ_WRITE, nullptr),
              0);
    // With 70 bytes the first section ends at 134 and is padded to 160 instead of 96. The second
    // section then has to start inside its own former range, 96 to 192, so its data must be loaded
    // before anything is written over it.
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 0x300001), std::string(70, 'z').data(), 70), 0);
    ASSERT_EQ(fstorage_append(storage), 0);
    fstorage_release(storage);

    storage = Create();
    ASSERT_EQ(fstorage_connect_memory_shared(storage, block.data(), static_cast<std::uint32_t>(block.size()), nullptr),
              0);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 0x300001)), std::string(70, 'z'));
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 2)), forty);
    EXPECT_EQ(SectionText(fstorage_find_section(storage, 3)), "third section");
    fstorage_release(storage);
}

TEST_F(FstorageSaveTest, AppendIntoABlockTooSmallFails)
{
    Bytes block = original;
    fstorage_storage* storage = Create();
    ASSERT_EQ(fstorage_connect_memory(storage, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0,
                                      FSTORAGE_MODE_READ_WRITE, nullptr),
              0);
    // The third section's data starts at 224, so 100 bytes would end at 324, past the 280 bytes of
    // the block; the short write has to be reported as an error.
    ASSERT_EQ(fstorage_section_write(fstorage_find_section(storage, 3), std::string(100, 'q').data(), 100), 0);
    zaf_test::LogCapture log;
    EXPECT_EQ(fstorage_append(storage), FSTORAGE_ERROR_WRITE);
    EXPECT_TRUE(log.Contains("fstorage_append: FSTORAGE_ERROR_WRITE"));
    fstorage_release(storage);
}

// ---- Clones, release, streams -------------------------------------------------------------

TEST_F(FstorageTest, ReleasingTheRootWhileACloneLivesKeepsIt)
{
    const std::string path = folder.File("shared.fsh");
    WriteWhole(path, ThreeSections().Build());
    fstorage_storage* root = Create();
    ASSERT_EQ(fstorage_connect(root, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr), 0);
    ASSERT_NE(fstorage_section_data(fstorage_find_section(root, 2)), nullptr);
    fstorage_storage* clone = fstorage_clone(root);
    ASSERT_NE(clone, nullptr);
    // The clone counts as a reference on the root, which is why the release below returns 0
    // without ending the connection that the clone reads through.
    EXPECT_EQ(root->references, 2u);
    EXPECT_EQ(fstorage_release(root), 0);
    // The clone reads through the root's file, with buffers of its own.
    EXPECT_EQ(SectionText(fstorage_find_section(clone, 3)), "third section");
    EXPECT_EQ(SectionText(fstorage_find_section(clone, 2)), std::string(40, '\xAB'));
    EXPECT_EQ(fstorage_get_mode(clone), FSTORAGE_MODE_READ);
    // A clone lives on its root's connection and cannot be given one of its own.
    EXPECT_EQ(fstorage_connect(clone, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr), FSTORAGE_ERROR_OPEN);
    EXPECT_EQ(fstorage_release(clone), 0);
    // TearDown checks that nothing of either record is left.
}

TEST_F(FstorageTest, ACloneOfASharedStorageServesTheSameBytes)
{
    Bytes block = ThreeSections().Build();
    fstorage_storage* root = Create();
    ASSERT_EQ(fstorage_connect_memory_shared(root, block.data(), static_cast<std::uint32_t>(block.size()), nullptr), 0);
    fstorage_section* mine = fstorage_find_section(root, 3);
    ASSERT_NE(fstorage_section_data(mine), nullptr);
    fstorage_storage* clone = fstorage_clone(root);
    fstorage_section* theirs = fstorage_find_section(clone, 3);
    // Both hand out the same address, because sections served in place point into the one block
    // instead of being copied for each storage.
    EXPECT_EQ(fstorage_section_data(theirs), fstorage_section_data(mine));
    // A clone does not change sections.
    EXPECT_EQ(fstorage_section_create(clone, 12), nullptr);
    fstorage_release(clone);
    fstorage_release(root);
}

TEST_F(FstorageTest, ReconnectingWhileAClonesHoldsTheConnectionIsRefused)
{
    Bytes block = ThreeSections().Build();
    fstorage_storage* root = Create();
    ASSERT_EQ(fstorage_connect_memory_shared(root, block.data(), static_cast<std::uint32_t>(block.size()), nullptr), 0);
    fstorage_storage* clone = fstorage_clone(root);
    MemBuffer other(allocator.get(), block.data(), static_cast<std::int32_t>(block.size()));
    // A new connection would take the sections away from under the clone. The refusal must leave
    // the old one working, which the clone's read on the next line shows.
    EXPECT_EQ(ConnectTo(root, other), FSTORAGE_ERROR_INVALID_MODE);
    EXPECT_EQ(SectionText(fstorage_find_section(clone, 0x300001)), "first");
    fstorage_release(clone);
    // Without clones the record starts over on the new connection.
    EXPECT_EQ(ConnectTo(root, other), 0);
    // The second connection goes through a file object, so the shared state of the first must not
    // linger.
    EXPECT_FALSE(fstorage_is_shared(root));
    fstorage_release(root);
}

// Four clones each read all 16 sections 20 times through the root's single descriptor. Each
// section has its own length and fill byte, 101 bytes of 1 up to 116 bytes of 16, so a read that
// another thread's seek disturbed would show as a wrong last byte.
TEST_F(FstorageTest, ClonesLoadThroughOneConnectionFromSeveralThreads)
{
    const std::string path = folder.File("threads.fsh");
    FileImage image;
    for (std::uint32_t id = 1; id <= 16; ++id)
        image.sections.push_back({id, Bytes(100 + id, static_cast<std::uint8_t>(id))});
    WriteWhole(path, image.Build());
    fstorage_storage* root = Create();
    ASSERT_EQ(fstorage_connect(root, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr), 0);
    std::vector<fstorage_storage*> clones;
    for (int i = 0; i < 4; ++i)
        clones.push_back(fstorage_clone(root));
    // Each thread writes only its own element and the vector is not resized while they run, so the
    // counters need no lock.
    std::vector<int> mismatches(clones.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < clones.size(); ++t) {
        // The index is captured by value, because the loop changes it while earlier threads are
        // still running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::uint32_t id = 1; id <= 16; ++id) {
                    fstorage_section* section = fstorage_find_section(clones[t], id);
                    const std::uint8_t* data = fstorage_section_data(section);
                    if (!data || section->size != 100 + id || data[section->size - 1] != id)
                        ++mismatches[t];
                }
            }
            fstorage_release(clones[t]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(clones.size(), 0));
    // Every thread released its own clone, so only the root's own reference may remain once they
    // are joined.
    EXPECT_EQ(root->references, 1u);
    fstorage_release(root);
}

// Collects what the stream callbacks see; it reaches them as user_data, since lambdas without
// captures are needed to become plain function pointers.
struct StreamResult {
    std::string read;
    bool completed = false;
};

TEST_F(FstorageTest, StreamsReadAndAppendASection)
{
    const std::string path = folder.File("stream.fsh");
    WriteWhole(path, ThreeSections().Build());
    for (const bool shared : {false, true}) {
        fstorage_storage* storage = Create();
        ASSERT_EQ(shared ? fstorage_connect_shared(storage, path.c_str(), nullptr)
                         : fstorage_connect(storage, path.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE, nullptr),
                  0);
        StreamResult result;
        fstorage_stream_ops ops{&result, nullptr, nullptr, nullptr};
        ops.reader = [](fstorage_stream_ops* self, fstorage_stream* stream) -> std::int32_t {
            auto* out = static_cast<StreamResult*>(self->user_data);
            char piece[4];
            std::int32_t got = 0;
            // The 13 bytes arrive in pieces of 4, 4, 4 and 1, and then 0 ends the loop. That last
            // result is returned, so a negative one would reach the caller as the stream's
            // failure.
            while ((got = stream->read(stream, piece, sizeof piece)) > 0)
                out->read.append(piece, static_cast<std::size_t>(got));
            return got;
        };
        ops.complete = [](fstorage_stream_ops* self, fstorage_stream*) -> std::int32_t {
            static_cast<StreamResult*>(self->user_data)->completed = true;
            return 0;
        };
        fstorage_section* section = fstorage_find_section(storage, 3);
        EXPECT_EQ(fstorage_section_stream(section, &ops), 0);
        EXPECT_EQ(result.read, "third section");
        EXPECT_TRUE(result.completed);

        // Cleared so that the second call runs the writer alone on the same operations record.
        ops.reader = nullptr;
        ops.writer = [](fstorage_stream_ops*, fstorage_stream* stream) -> std::int32_t {
            return stream->write(stream, "++", 2) == 2 && stream->flush(stream) == 0 ? 0 : 7;
        };
        // The writer's own result comes back: 7 from a shared storage, which takes no writes, and
        // 0 otherwise.
        EXPECT_EQ(fstorage_section_stream(section, &ops), shared ? 7 : 0);
        if (!shared) {
            // The written bytes replace the section's 13 bytes; they are not added behind them.
            EXPECT_EQ(SectionText(section), "++");
        }
        EXPECT_EQ(fstorage_section_stream(nullptr, &ops), FSTORAGE_ERROR_INVALID_PARAMS);
        EXPECT_EQ(fstorage_section_stream(section, nullptr), 0);
        fstorage_release(storage);
    }
}

// Every allocation of a connection and a full load fails in turn: a clean failure, nothing left.
TEST_F(FstorageTest, RunningOutOfMemoryAnywhereLeavesNothingBehind)
{
    const std::string path = folder.File("torture.fsh");
    WriteWhole(path, ThreeSections().Build());
    // Round n lets n allocations succeed and fails the next, so the failure moves through
    // creating, connecting and loading one step at a time. A failure may come back as an error
    // code, a null storage or an exception, and all three are accepted.
    for (std::size_t successes = 0; successes < 40; ++successes) {
        allocator.FailAfter(successes);
        // Declared outside the try block, so that a storage whose connection or load threw can
        // still be released below.
        fstorage_storage* storage = nullptr;
        try {
            storage = Create();
            if (storage && fstorage_connect(storage, path.c_str(), O_RDONLY, 0, FSTORAGE_MODE_READ, nullptr) == 0)
                fstorage_load_sections(storage);
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
        }
        allocator.FailNone();
        // Also reached with a null storage when its creation failed, so release has to accept
        // null.
        fstorage_release(storage);
        EXPECT_EQ(allocator.live_blocks(), 0u) << successes;
    }
}

}  // namespace
