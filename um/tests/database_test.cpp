/*
 * Builds small database files in memory, some with deliberately damaged fields, and checks what
 * Load returns, what it traces and which lists it fills. Load reads the header first and then the
 * parts chosen by the flags, and successive loads append to the same lists. Build ends loading: it
 * sorts the keys, numbers the category sets and empties the load-time tables, so tests of links
 * and the set index look before it and tests of final set numbers after it. The fixture's stream
 * records its reads, and its trace capture holds the messages that go with each status.
 */
#include "um/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_input_stream.h"
#include "trace_capture.h"
#include "ufdb_writer.h"
#include "um/error.h"
#include "um/legacy_url_masks.h"
#include "um/url_key.h"

namespace {

using um::db::CategoryCode;
using um::db::Database;
using um_test::UfdbWriter;

std::shared_ptr<um_test::MemoryInputStream> UfdbStream(const std::string& bytes)
{
    return std::make_shared<um_test::MemoryInputStream>(bytes);
}

// A database with legacy mask sets attached, as the factory makes it.
class UmDatabaseTest : public testing::Test {
protected:
    // Load needs both mask sets to be attached before it reaches the mask sections;
    // MissingMaskSets shows the error when one is absent.
    UmDatabaseTest()
    {
        db.blackMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
        db.whiteMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
    }

    // Keeps the stream in the fixture so that a test can look at its recorded reads after the
    // load. The default flags value 1 loads keys and masks but leaves the keywords out.
    std::uint32_t Load(const std::string& bytes, std::uint32_t flags = 1)
    {
        stream = UfdbStream(bytes);
        return db.Load(stream, flags);
    }

    // The codes of the category set of black key `key` after the build.
    std::vector<CategoryCode> BlackKeyCodes(um::UrlKey key) const
    {
        // Find gives a position in the sorted key list, negative when the key is absent. The same
        // position indexes categorySets, which yields a set number, and CategorySet turns that
        // number into a begin and end pointer. The codes are copied out, so the result doesn't
        // depend on the database afterwards.
        const std::ptrdiff_t at = db.blackKeys.Find(key);
        EXPECT_GE(at, 0);
        if (at < 0 || db.blackKeys.categorySets == nullptr)
            return {};
        const auto [begin, end] = db.CategorySet(db.blackKeys.categorySets->Get(static_cast<std::size_t>(at)));
        return std::vector<CategoryCode>(begin, end);
    }

    const um::db::mask::LegacyURLMasks& BlackMasks() const
    {
        // The member is held through its base type; the cast is valid because the constructor
        // stored a LegacyURLMasks here. A test that attaches another kind of set must not call
        // this.
        return static_cast<const um::db::mask::LegacyURLMasks&>(*db.blackMasks);
    }

    Database db;
    std::shared_ptr<um_test::MemoryInputStream> stream;
    um_test::TraceCapture trace;
};

// A file with a few items of every kind, all linked to one record.
UfdbWriter SmallUfdb()
{
    // The counts and sizes here feed the expected texts of several tests. Five items carry links
    // (one keyword, one keyword key, two black masks, one black key), so the link table is 10
    // bytes; the white items take none. The black masks with their zero bytes take 14 + 18 = 32
    // bytes. Changing an item means changing those expectations too.
    UfdbWriter file;
    const std::uint16_t category = file.AddCategory({{1, 2}});
    file.AddKeyword(u"word", category);
    file.AddKeywordKey(11, category);
    file.AddBlackMask("black.example", category);
    file.AddBlackMask("*.black.example/x", category);
    file.AddBlackKey(21, category);
    file.AddWhiteMask("white.example");
    file.AddWhiteKey(31);
    file.AddWhiteKey(32);
    file.AddWhiteKey(33);
    return file;
}

// Must agree with the items of SmallUfdb. It is traced once the header is accepted, even when the
// load is refused afterwards.
const char kSmallStatistics[] =
    "DB Load: Statistics: categories = 1, words = 1, word hashes = 1, black urls = 2, black url hashes = 1, "
    "white urls = 1, white url hashes = 3";

TEST_F(UmDatabaseTest, HeaderStatuses)
{
    const std::string good = SmallUfdb().Bytes();
    // The stream ends inside the header, which gives status 2 without any trace line.
    EXPECT_EQ(Load(good.substr(0, 91)), 2u);
    EXPECT_TRUE(trace.lines().empty());

    stream = UfdbStream(good);
    // Reads are numbered from 1 and the header is the first. A read that fails gives 3, while one
    // that delivers too few bytes gives 2, the same status as damaged data.
    stream->failingRead = 1;
    EXPECT_EQ(db.Load(stream, 1), 3u);
    stream = UfdbStream(good);
    stream->shortRead = 1;
    EXPECT_EQ(db.Load(stream, 1), 2u);
    EXPECT_TRUE(trace.lines().empty());

    // Status 1 means a wrong magic or version. The upper 16 bits of the version must be 1 and the
    // lower ones are free: 0x0001FFFF passes, 0x00020000 and 0x00000001 don't. The last two rows
    // have an acceptable version, so the magic alone refuses them.
    struct {
        std::uint32_t magic;
        std::uint32_t version;
        std::uint32_t status;
    } const cases[] = {
        {UfdbWriter::kMagicValue, 0x00010005, 0}, {UfdbWriter::kMagicValue, 0x0001FFFF, 0},
        {UfdbWriter::kMagicValue, 0x00020000, 1}, {UfdbWriter::kMagicValue, 0x00000001, 1},
        {0x42444656, 0x00010000, 1},              {0x55464442, 0x00010000, 1},
    };
    for (const auto& c : cases) {
        UfdbWriter file = SmallUfdb();
        file.SetField(UfdbWriter::kMagic, c.magic);
        file.SetField(UfdbWriter::kVersion, c.version);
        trace.clear();
        EXPECT_EQ(Load(file.Bytes(), 0), c.status) << std::hex << c.magic << " " << c.version;
        if (c.status == 0)
            EXPECT_EQ(trace.texts(), std::vector<std::string>{kSmallStatistics});
        else
            EXPECT_TRUE(trace.lines().empty());
    }
}

TEST_F(UmDatabaseTest, StatisticsComeBeforeTheSizeChecks)
{
    EXPECT_EQ(Load(SmallUfdb().Bytes()), 0u);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0], (um_test::TracedLine{kSmallStatistics, um::Info()}));

    UfdbWriter file = SmallUfdb();
    // The key count in the statistics is derived from the section's size, 1000 / 8 = 125, not from
    // the three keys present. The line comes out before the size is found to exceed the file, so
    // it reports the header's claims.
    file.SetField(UfdbWriter::kWhiteKeySize, 1000);
    trace.clear();
    EXPECT_EQ(Load(file.Bytes()), 2u);
    ASSERT_EQ(trace.lines().size(), 2u);
    EXPECT_EQ(trace.lines()[0].text,
              "DB Load: Statistics: categories = 1, words = 1, word hashes = 1, black urls = 2, "
              "black url hashes = 1, white urls = 1, white url hashes = 125");
    EXPECT_EQ(trace.lines()[1].level, um::Warning());
}

TEST_F(UmDatabaseTest, SectionsBeyondTheStream)
{
    UfdbWriter file = SmallUfdb();
    // Taken from the undamaged file, since SetField changes only what the header says and not the
    // length of the bytes.
    const std::uint32_t size = static_cast<std::uint32_t>(file.Bytes().size());
    // The header and the parts add up to the file's size.
    file.SetField(UfdbWriter::kKeywordKeySize, 8 + 1);
    EXPECT_EQ(Load(file.Bytes()), 2u);
    EXPECT_EQ(trace.texts().back(),
              "DB Load: Invalid header: " + std::to_string(size + 1) + " > " + std::to_string(size) + "!");

    // Within the size in sum, one part over the end: every part's offset, size and count.
    file = SmallUfdb();
    // The white keys now start 8 bytes before the end and claim 16, so they run 8 bytes over.
    // Dropping the 8 bytes of black keys, 8 of the white keys and 4 of the links lowers the sum by
    // 20, which gets the file past the sum check and leaves the check of each part to refuse it.
    file.SetField(UfdbWriter::kWhiteKeyOffset, size - 8);
    file.SetField(UfdbWriter::kWhiteKeySize, 16);
    file.SetField(UfdbWriter::kBlackKeySize, 0);
    file.SetField(UfdbWriter::kLinkSize, 6);
    trace.clear();
    EXPECT_EQ(Load(file.Bytes()), 2u);
    auto part = [&file](UfdbWriter::Part p, std::uint32_t partSize, std::uint32_t count) {
        return " " + std::to_string(file.PartOffset(p)) + ":" + std::to_string(partSize) + ":" + std::to_string(count);
    };
    // Each part is printed as offset:size:count, in header order, with the stream's size last. Key
    // counts follow the changed sizes (0 / 8 = 0 and 16 / 8 = 2), but the link count has a field
    // of its own and stays 5 beside a size of 6.
    const std::string expected = "DB Load: Invalid header:" + part(UfdbWriter::Part::Categories, 3, 1) +
                                 part(UfdbWriter::Part::Keywords, 10, 1) + part(UfdbWriter::Part::KeywordKeys, 8, 1) +
                                 part(UfdbWriter::Part::BlackMasks, 32, 2) + part(UfdbWriter::Part::BlackKeys, 0, 0) +
                                 part(UfdbWriter::Part::WhiteMasks, 14, 1) + " " + std::to_string(size - 8) + ":16:2" +
                                 part(UfdbWriter::Part::Links, 6, 5) + " " + std::to_string(size) + "!";
    EXPECT_EQ(trace.texts().back(), expected);
    // Sizes that would overflow 32 bits are added in 64.
    file = SmallUfdb();
    // The two sizes add up to 8589934560, hence the digits 85899 at the start of the message. In
    // 32 bits they would wrap to 32 below zero and the total would come out smaller than the file,
    // so the sum check would pass.
    file.SetField(UfdbWriter::kBlackMaskSize, 0xFFFFFFF0);
    file.SetField(UfdbWriter::kWhiteMaskSize, 0xFFFFFFF0);
    trace.clear();
    EXPECT_EQ(Load(file.Bytes()), 2u);
    EXPECT_EQ(trace.texts().back().rfind("DB Load: Invalid header: 85899", 0), 0u) << trace.texts().back();
}

TEST_F(UmDatabaseTest, LinkTableMustMatchTheCounts)
{
    UfdbWriter file;
    const std::uint16_t category = file.AddCategory({{0, 1}});
    for (std::uint64_t key = 1; key <= 4; ++key)
        file.AddBlackKey(key, category);
    // Four links of two bytes each need 8 bytes, so a table of 10 contradicts the count of 4.
    file.ReplacePart(UfdbWriter::Part::Links, std::string(10, '\0'));
    EXPECT_EQ(Load(file.Bytes()), 2u);
    EXPECT_EQ(trace.lines().back(), (um_test::TracedLine{"DB Load: Wrong category size value: 10, 4!", um::Warning()}));

    UfdbWriter fewer;
    fewer.AddBlackKey(1, fewer.AddCategory({{0, 1}}));
    fewer.AddBlackKey(2, 0);
    fewer.AddBlackMask("a.b", 0);
    fewer.AddKeyword(u"w", 0);
    // Here the table agrees with itself, 3 links in 6 bytes, but two keys, a mask and a keyword
    // make 4 linked items. Keywords count although flags 1 doesn't load them. The check comes
    // before any key is stored, so blackKeys stays empty.
    fewer.SetField(UfdbWriter::kLinkCount, 3);
    fewer.SetField(UfdbWriter::kLinkSize, 6);
    EXPECT_EQ(Load(fewer.Bytes()), 2u);
    EXPECT_EQ(trace.texts().back(), "DB Load: Category count check is failed: 4, 3!");
    EXPECT_TRUE(db.blackKeys.keys.empty());
}

TEST_F(UmDatabaseTest, DamagedCategoryRecords)
{
    // A record is a count byte followed by that many two-byte codes. In the first block, record 0
    // takes bytes 0 to 2 and byte 3 is a zero count. In the third, records of 3 and 5 bytes end at
    // 8, the block's size, and the message names the last record read, not the one that is
    // lacking. In the fourth, a count of 2 needs 1 + 4 = 5 bytes of the 3 there.
    struct {
        std::string block;
        std::uint32_t count;
        const char* message;
    } const cases[] = {
        {std::string("\x01\x00\x01\x00", 4), 2, "DB Load: The category 1 is empty!"},
        {std::string("\x00", 1), 1, "DB Load: The category 0 is empty!"},
        // Ends right after its last record while one more is counted.
        {std::string("\x01\x00\x01\x02\x00\x01\x00\x02", 8), 3, "DB Load: The category 1 is out of range: 8, 8!"},
        {std::string("\x02\x00\x01", 3), 1, "DB Load: The category 0 is out of range: 5, 3!"},
    };
    for (const auto& c : cases) {
        UfdbWriter file;
        file.ReplacePart(UfdbWriter::Part::Categories, c.block);
        file.SetField(UfdbWriter::kCategoryCount, c.count);
        trace.clear();
        EXPECT_EQ(Load(file.Bytes()), 2u) << c.message;
        EXPECT_EQ(trace.lines().back(), (um_test::TracedLine{c.message, um::Warning()}));
    }
    // Bytes after the last record are allowed.
    UfdbWriter trailing;
    trailing.ReplacePart(UfdbWriter::Part::Categories, std::string("\x01\x00\x01\x00\x00", 5));
    trailing.SetField(UfdbWriter::kCategoryCount, 1);
    trailing.AddBlackKey(5, 0);
    EXPECT_EQ(Load(trailing.Bytes()), 0u);
}

TEST_F(UmDatabaseTest, ALinkMustNameARecordStart)
{
    for (const std::uint32_t flags : {1u, 3u}) {
        // A link is a byte offset into the category block. The first record takes 3 bytes, so 3 is
        // the start of the second; 1 lies inside the first record and 200 is past the block.
        for (const std::uint16_t link : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{200}}) {
            UfdbWriter file;
            const std::uint16_t first = file.AddCategory({{0, 1}});
            file.AddCategory({{0, 2}});
            file.AddKeyword(u"word", first);
            file.AddKeywordKey(7, first);
            file.AddBlackMask("a.b", first);
            file.AddBlackMask("c.d", link);
            trace.clear();
            EXPECT_EQ(Load(file.Bytes(), flags), link == 3 ? 0u : 2u) << flags << " " << link;
            if (link != 3) {
                // The 3 in the message is the position in the link table, not the value of the
                // link: the keyword, the keyword key and the first mask hold positions 0 to 2. The
                // number is the same with flags 1, so skipped keyword links still count.
                EXPECT_EQ(trace.lines().back(),
                          (um_test::TracedLine{"DB Load: the category link 3 is broken", um::Warning()}));
            }
        }
    }
    // With the keyword flag a broken keyword link counts from the start of the table; without
    // it the keyword links are not read.
    UfdbWriter file;
    file.AddCategory({{0, 1}});
    file.AddKeyword(u"word", 0);
    file.AddKeyword(u"other", 9);
    EXPECT_EQ(Load(file.Bytes(), 1), 0u);
    EXPECT_EQ(Load(file.Bytes(), 3), 2u);
    EXPECT_EQ(trace.texts().back(), "DB Load: the category link 1 is broken");
}

TEST_F(UmDatabaseTest, RecordsWithEqualSortedCodesAreOneSet)
{
    UfdbWriter file;
    // A pair becomes one code with its first byte on top, so {1, 2} is 0x0102. Codes are sorted
    // inside a record but repeats are kept, which makes this set differ from the next one. The two
    // records after that differ only in order and become one set, so five records give four sets.
    const std::uint16_t unsorted = file.AddCategory({{1, 2}, {0, 1}, {1, 2}});
    const std::uint16_t prefix = file.AddCategory({{0, 1}, {1, 2}});
    const std::uint16_t descending = file.AddCategory({{2, 0}, {1, 0}});
    const std::uint16_t ascending = file.AddCategory({{1, 0}, {2, 0}});
    const std::uint16_t low = file.AddCategory({{0, 0xFF}});
    file.AddBlackKey(105, unsorted);
    file.AddBlackKey(104, prefix);
    file.AddBlackKey(103, descending);
    file.AddBlackKey(102, ascending);
    file.AddBlackKey(101, low);
    ASSERT_EQ(Load(file.Bytes()), 0u);
    EXPECT_EQ(db.categorySetIndex.size(), 4u);
    ASSERT_EQ(db.Build(), 0u);

    EXPECT_EQ(BlackKeyCodes(105), (std::vector<CategoryCode>{0x0001, 0x0102, 0x0102}));
    EXPECT_EQ(BlackKeyCodes(104), (std::vector<CategoryCode>{0x0001, 0x0102}));
    EXPECT_EQ(BlackKeyCodes(103), (std::vector<CategoryCode>{0x0100, 0x0200}));
    EXPECT_EQ(BlackKeyCodes(102), BlackKeyCodes(103));
    EXPECT_EQ(BlackKeyCodes(101), (std::vector<CategoryCode>{0x00FF}));
    // Numbered in ascending order of the lists, a prefix first.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{{0, 2}, {2, 5}, {5, 6}, {6, 8}};
    // Each range is a begin and end index into categoryCodes. The lists sort as {0001, 0102},
    // {0001, 0102, 0102}, {00FF}, {0100, 0200}, and a set's number is its place in that order,
    // whatever the order of the records in the file.
    EXPECT_EQ(db.categorySetRanges, ranges);
    EXPECT_EQ(db.categoryCodes, (std::vector<CategoryCode>{0x0001, 0x0102, 0x0001, 0x0102, 0x0102, 0x00FF, 0x0100, 0x0200}));
    EXPECT_TRUE(db.categorySetIndex.empty());
    EXPECT_TRUE(db.recordTable.empty());
    EXPECT_TRUE(db.recordStarts.empty());
    EXPECT_TRUE(db.categoryBlock.empty());
    // Sets are numbered 0 to 3, so 4 is the first number past the end and gives a pair of null
    // pointers.
    EXPECT_EQ(db.CategorySet(4), (std::pair<const CategoryCode*, const CategoryCode*>{nullptr, nullptr}));
}

TEST_F(UmDatabaseTest, KeysAreSortedWithTheirSets)
{
    UfdbWriter file;
    const std::uint16_t a = file.AddCategory({{0, 'a'}});
    const std::uint16_t b = file.AddCategory({{0, 'b'}});
    // The top bit is set, so a signed comparison would put this key before 5. The expected order
    // needs an unsigned one.
    const std::uint64_t high = 0xFFFFFFFF00000000u;
    file.AddBlackKey(high, a);
    file.AddBlackKey(5, b);
    file.AddBlackKey(high + 1, b);
    file.AddWhiteKey(9);
    file.AddWhiteKey(3);
    ASSERT_EQ(Load(file.Bytes()), 0u);
    EXPECT_EQ(db.blackKeys.links.size(), 3u);
    ASSERT_EQ(db.Build(), 0u);
    // Sorting has to move each key's set along with it: 5 was second in the file and is now first,
    // and must still lead to 'b'. White keys carry no links, so their categorySets stays null.
    EXPECT_EQ(db.blackKeys.keys, (std::vector<um::UrlKey>{5, high, high + 1}));
    EXPECT_TRUE(db.blackKeys.links.empty());
    EXPECT_EQ(BlackKeyCodes(5), std::vector<CategoryCode>{'b'});
    EXPECT_EQ(BlackKeyCodes(high), std::vector<CategoryCode>{'a'});
    EXPECT_EQ(BlackKeyCodes(high + 1), std::vector<CategoryCode>{'b'});
    EXPECT_EQ(db.whiteKeys.keys, (std::vector<um::UrlKey>{3, 9}));
    EXPECT_EQ(db.whiteKeys.categorySets, nullptr);
}

TEST_F(UmDatabaseTest, FlagsZeroChecksTheHeaderOnly)
{
    EXPECT_EQ(Load(SmallUfdb().Bytes(), 0), 0u);
    EXPECT_EQ(stream->reads.size(), 1u);
    EXPECT_TRUE(db.blackKeys.keys.empty());
    EXPECT_TRUE(db.whiteKeys.keys.empty());
    EXPECT_TRUE(db.categorySetIndex.empty());
    EXPECT_EQ(BlackMasks().maskCount(), 0u);
    EXPECT_TRUE(db.keywords.records.empty());
}

TEST_F(UmDatabaseTest, TheFlagsChooseTheParts)
{
    // Bit 0 of the flags loads keys and masks, and bit 1 adds the keywords. The second load goes
    // into the same database, so its black masks get numbers 2 and 3 and key 21 is listed twice.
    ASSERT_EQ(Load(SmallUfdb().Bytes(), 1), 0u);
    EXPECT_EQ(db.blackKeys.keys, std::vector<um::UrlKey>{21});
    EXPECT_EQ(db.whiteKeys.keys, (std::vector<um::UrlKey>{31, 32, 33}));
    EXPECT_EQ(BlackMasks().maskCount(), 2u);
    EXPECT_EQ(BlackMasks().links.size(), 2u);
    EXPECT_EQ(static_cast<const um::db::mask::LegacyURLMasks&>(*db.whiteMasks).maskCount(), 1u);
    EXPECT_TRUE(static_cast<const um::db::mask::LegacyURLMasks&>(*db.whiteMasks).links.empty());
    EXPECT_TRUE(db.keywords.records.empty());

    ASSERT_EQ(Load(SmallUfdb().Bytes(), 3), 0u);
    ASSERT_EQ(db.keywords.records.size(), 1u);
    EXPECT_EQ(db.keywords.records[0].text, "word");
    EXPECT_EQ(db.keywords.links.size(), 1u);
    // Both files' items, in load order.
    EXPECT_EQ(db.blackKeys.keys, (std::vector<um::UrlKey>{21, 21}));
    EXPECT_EQ(BlackMasks().maskCount(), 4u);
    EXPECT_EQ(BlackMasks().Text(2), "black.example");
    ASSERT_EQ(db.Build(), 0u);
    ASSERT_NE(BlackMasks().categorySets, nullptr);
    EXPECT_EQ(BlackMasks().categorySets->count(), 4u);
    ASSERT_NE(db.keywords.categorySets, nullptr);
    EXPECT_EQ(db.keywords.categorySets->Get(0), 0u);
    EXPECT_FALSE(db.keywords.automaton.empty());
}

TEST_F(UmDatabaseTest, FlagsWithoutTheUrlLinksAreRefused)
{
    // None of these values has bit 0 set. The refusal comes after the statistics and before a
    // second read, so no list is touched. The value 5 below has bit 0 and an unused bit, and loads
    // as 1 does.
    for (const std::uint32_t flags : {2u, 4u, 6u}) {
        trace.clear();
        EXPECT_EQ(Load(SmallUfdb().Bytes(), flags), 2u) << flags;
        EXPECT_EQ(trace.texts(), std::vector<std::string>{kSmallStatistics});
        EXPECT_EQ(stream->reads.size(), 1u);
    }
    EXPECT_TRUE(db.blackKeys.keys.empty());
    EXPECT_TRUE(db.keywords.records.empty());
    EXPECT_EQ(BlackMasks().maskCount(), 0u);
    // Other bits beside the two are ignored.
    EXPECT_EQ(Load(SmallUfdb().Bytes(), 5), 0u);
    EXPECT_EQ(db.blackKeys.keys.size(), 1u);
}

TEST_F(UmDatabaseTest, TwoFilesShareTheirEqualSets)
{
    for (const um::UrlKey key : {um::UrlKey{1}, um::UrlKey{2}}) {
        UfdbWriter file;
        file.AddCategory({{9, 9}});
        const std::uint16_t shared = file.AddCategory({{0, 7}, {0, 3}});
        file.AddBlackKey(key, shared);
        file.AddWhiteKey(key + 10);
        ASSERT_EQ(Load(file.Bytes()), 0u);
    }
    // The record {9, 9} counts although no item links to it, and both files' equal records are
    // stored once, which leaves two sets rather than four.
    EXPECT_EQ(db.categorySetIndex.size(), 2u);
    ASSERT_EQ(db.Build(), 0u);
    EXPECT_EQ(db.blackKeys.keys, (std::vector<um::UrlKey>{1, 2}));
    EXPECT_EQ(db.whiteKeys.keys, (std::vector<um::UrlKey>{11, 12}));
    ASSERT_NE(db.blackKeys.categorySets, nullptr);
    // The shared list 0x0003, 0x0007 sorts before 0x0909, so it is set 0. Both keys name set 0,
    // and the stored numbers then need no bits at all.
    EXPECT_EQ(db.blackKeys.categorySets->width(), 0u);
    EXPECT_EQ(db.blackKeys.categorySets->Get(0), db.blackKeys.categorySets->Get(1));
    EXPECT_EQ(BlackKeyCodes(2), (std::vector<CategoryCode>{3, 7}));
}

TEST_F(UmDatabaseTest, AFileWithoutCategoriesDoesNotUseThePreviousFiles)
{
    UfdbWriter first;
    first.AddBlackKey(1, first.AddCategory({{0, 1}}));
    ASSERT_EQ(Load(first.Bytes()), 0u);

    UfdbWriter second;
    second.AddWhiteKey(5);
    // Link 0 would be a valid record start in the first file's category block. It must be refused
    // here, or key 2 would take its categories from another file. The failed load leaves the lists
    // as the first one made them.
    second.AddBlackKey(2, 0);
    EXPECT_EQ(Load(second.Bytes()), 2u);
    EXPECT_EQ(trace.lines().back(), (um_test::TracedLine{"DB Load: the category link 0 is broken", um::Warning()}));
    EXPECT_EQ(db.blackKeys.keys, std::vector<um::UrlKey>{1});
}

TEST_F(UmDatabaseTest, AKeySectionStoresOnlyItsWholeKeys)
{
    UfdbWriter file;
    const std::uint16_t category = file.AddCategory({{0, 1}});
    file.AddBlackKey(0x1122334455667788u, category);
    // Twelve bytes: one key and four more.
    file.ReplacePart(UfdbWriter::Part::BlackKeys, std::string("\x88\x77\x66\x55\x44\x33\x22\x11\xAA\xBB\xCC\xDD", 12));
    file.AddWhiteKey(0x0102030405060708u);
    file.ReplacePart(UfdbWriter::Part::WhiteKeys, std::string("\x08\x07\x06\x05\x04\x03\x02\x01\xEE", 9));
    ASSERT_EQ(Load(file.Bytes()), 0u);
    EXPECT_EQ(db.blackKeys.keys, std::vector<um::UrlKey>{0x1122334455667788u});
    EXPECT_EQ(db.blackKeys.links.size(), 1u);
    EXPECT_EQ(db.whiteKeys.keys, std::vector<um::UrlKey>{0x0102030405060708u});
    // The read must cover just the 8 bytes of whole keys, not the 12 of the section.
    const std::pair<std::uint64_t, std::uint64_t> blackRead{file.PartOffset(UfdbWriter::Part::BlackKeys), 8};
    EXPECT_NE(std::find(stream->reads.begin(), stream->reads.end(), blackRead), stream->reads.end());
    // Fewer than eight bytes hold no key.
    file.ReplacePart(UfdbWriter::Part::WhiteKeys, std::string(7, 'x'));
    ASSERT_EQ(Load(file.Bytes()), 0u);
    // The list still holds the key of the first load; the second adds none, as 7 / 8 is 0.
    EXPECT_EQ(db.whiteKeys.keys.size(), 1u);
}

TEST_F(UmDatabaseTest, FailedSectionReads)
{
    const std::string bytes = SmallUfdb().Bytes();
    // Reads: header, category block, links, black keys, white keys, masks.
    for (int read = 2; read <= 7; ++read) {
        for (const bool failing : {true, false}) {
            Database fresh;
            fresh.blackMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
            fresh.whiteMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
            auto broken = UfdbStream(bytes);
            (failing ? broken->failingRead : broken->shortRead) = read;
            EXPECT_EQ(fresh.Load(broken, 1), failing ? 3u : 2u) << read;
        }
    }
}

TEST_F(UmDatabaseTest, MissingMaskSets)
{
    db.whiteMasks.reset();
    try {
        Load(SmallUfdb().Bytes());
        ADD_FAILURE() << "loaded without a white mask set";
    } catch (const um::db::Error& error) {
        // A missing mask set is thrown as an error with code 4 and not returned as a status,
        // unlike damaged data or failed reads.
        EXPECT_EQ(error.code(), 4u);
        EXPECT_STREQ(error.what(), "no url masks attached");
    }
    EXPECT_EQ(trace.texts(), std::vector<std::string>{kSmallStatistics});
    // The key lists were read before the mask sets were wanted.
    EXPECT_EQ(db.blackKeys.keys.size(), 1u);
    // Build reports the same condition as a return value and traces nothing. Even this failed call
    // uses up the one build, so the next throws std::logic_error.
    EXPECT_EQ(db.Build(), 4u);
    EXPECT_EQ(trace.lines().size(), 1u);
    EXPECT_THROW(db.Build(), std::logic_error);
}

TEST_F(UmDatabaseTest, NothingIsLoadedAfterTheBuild)
{
    ASSERT_EQ(Load(SmallUfdb().Bytes()), 0u);
    ASSERT_EQ(db.Build(), 0u);
    // After the build the keys are sorted and the links gone, so a further load could not be
    // merged in. It throws before changing the lists, and the one key remains.
    EXPECT_THROW(Load(SmallUfdb().Bytes()), std::logic_error);
    EXPECT_EQ(db.blackKeys.keys.size(), 1u);
}

}  // namespace
