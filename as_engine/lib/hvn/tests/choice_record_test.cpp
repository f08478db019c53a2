// Choice records in binary: the byte forms of the plugin-information records, empty and unknown
// alternatives, announced lengths, resumable decoding and deep copies.
#include <gtest/gtest.h>

#include "ZUtils/zaf_error.h"
#include "zaf_test/encode_checks.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/sample_records.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::ExpectNoBinaryForm;
using zaf_test::Hex;
using zaf_test::LibraryEntry;
using zaf_test::LibraryId;
using zaf_test::LibraryItem;
using zaf_test::LibraryList;

// Test bodies keep their records in local variables, which are gone before TearDown runs. A block
// still live at that point is therefore a leak, including in the tests that force allocations to
// fail.
class ChoiceRecordTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    const ZafAllocator* allocator() const { return allocator_.get(); }

    zaf_test::TestAllocator allocator_;
};

// Builders of the documented examples.
void LoaderId(LibraryId& id)
{
    // Selecting the index is enough to give a complete value, because a newly selected flag
    // already holds 1.
    id.SetChoice(5);
}
void LibraryIdItem(LibraryItem& item)
{
    // The choice must be made before the accessor is used: an accessor for an alternative that is
    // not selected returns null.
    item.SetChoice(3);
    LoaderId(*item.p_libraryId());
}
void UnsqueezeNameItem(LibraryItem& item, const char* name)
{
    item.SetChoice(2);
    ASSERT_EQ(item.p_unsqueezeName()->Assign(name), ZAF_OK);
}
void PluginEntry(LibraryEntry& entry, const ZafAllocator* allocator)
{
    entry.SetChoice(1);
    // One item serves for both elements. Append has to store its own copy, or selecting the name
    // below would also change the library id already in the list.
    LibraryItem item(allocator);
    LibraryIdItem(item);
    entry.p_dllInfo()->Append(item);
    UnsqueezeNameItem(item, "ab");
    entry.p_dllInfo()->Append(item);
}
void FolderEntry(LibraryEntry& entry, const char* folder)
{
    entry.SetChoice(2);
    ASSERT_EQ(entry.p_workingDir()->Assign(folder), ZAF_OK);
}

// A choice is its index, the byte length of its value, then the value, with the first and last
// parts nesting freely. A string inside a choice thus has two lengths: in 02 03 02 61 62 the 03
// covers the string's own 02 and its two letters.
TEST_F(ChoiceRecordTest, ByteFormsOfThePluginInformationRecords)
{
    LibraryId id(allocator());
    LoaderId(id);
    EXPECT_EQ(Hex(Encoded(id)), "05 01 01");

    LibraryItem item(allocator());
    LibraryIdItem(item);
    EXPECT_EQ(Hex(Encoded(item)), "03 03 05 01 01");
    UnsqueezeNameItem(item, "ab");
    EXPECT_EQ(Hex(Encoded(item)), "02 03 02 61 62");
    item.SetChoice(4);
    *item.p_loaderMajorVersion() = 5;
    EXPECT_EQ(Hex(Encoded(item)), "04 01 05");
    *item.p_loaderMajorVersion() = 300;
    // 300 takes two varint bytes, so the announced length grows from 1 to 2 with it.
    EXPECT_EQ(Hex(Encoded(item)), "04 02 AC 02");

    LibraryEntry plugin(allocator());
    PluginEntry(plugin, allocator());
    // 0B is 11: one byte for the element count and five for each of the two items.
    EXPECT_EQ(Hex(Encoded(plugin)), "01 0B 02 03 03 05 01 01 02 03 02 61 62");
    LibraryEntry folder(allocator());
    FolderEntry(folder, "x");
    EXPECT_EQ(Hex(Encoded(folder)), "02 02 01 78");

    LibraryList list(allocator());
    list.Append(plugin);
    list.Append(folder);
    // List elements follow the count directly, with no extra length around each one.
    EXPECT_EQ(Hex(Encoded(list)), "02 01 0B 02 03 03 05 01 01 02 03 02 61 62 02 02 01 78");
}

// The split points fall inside the list, the entry, its inner list, the item and the library id,
// so every nested level has to resume from its own state. Splits 0 and 18 leave one piece empty.
TEST_F(ChoiceRecordTest, PluginListDecodesAtEverySplit)
{
    const std::string bytes = Bytes({0x02, 0x01, 0x0B, 0x02, 0x03, 0x03, 0x05, 0x01, 0x01, 0x02, 0x03, 0x02,
                                     0x61, 0x62, 0x02, 0x02, 0x01, 0x78});
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        LibraryList list(allocator());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(list, bytes, split);
        ASSERT_EQ(result.last.status, hvn::kCodeDone) << split;
        ASSERT_EQ(result.consumed, bytes.size()) << split;
        ASSERT_EQ(list.count(), 2u);
        const auto* attributes = list[0].p_dllInfo();
        ASSERT_NE(attributes, nullptr);
        ASSERT_EQ(attributes->count(), 2u);
        ASSERT_NE((*attributes)[0].p_libraryId(), nullptr);
        EXPECT_EQ((*attributes)[0].p_libraryId()->GetChoice(), 5);
        EXPECT_EQ(*(*attributes)[0].p_libraryId()->p_loaderId(), true);
        EXPECT_STREQ((*attributes)[1].p_unsqueezeName()->c_str(), "ab");
        EXPECT_STREQ(list[1].p_workingDir()->c_str(), "x");
        EXPECT_EQ(Encoded(list), bytes) << "decodes back to the same bytes";
        EXPECT_TRUE(list.coding_state().idle());
    }
}

// The index of an empty record is -1, widened to 64 bits before it is written, which gives ten
// bytes. The five-byte form holds 32 set bits and must be read as the same index.
TEST_F(ChoiceRecordTest, EmptyRecordIsTheSignExtendedIndexAlone)
{
    LibraryEntry entry(allocator());
    EXPECT_TRUE(entry.IsEmpty());
    const std::string empty = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(Encoded(entry), empty);
    const std::string short_form = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    for (const std::string& form : {empty, short_form}) {
        LibraryEntry decoded(allocator());
        // Selecting an alternative first shows that decoding an empty record drops the value held
        // before.
        decoded.SetChoice(2);
        // The extra 07 would be taken for a length of seven if the decoder read on after the
        // index.
        const std::string input = form + "\x07";
        const hvn::CodeResult result = decoded.Decode(input.data(), input.size());
        EXPECT_EQ(result.status, hvn::kCodeDone);
        EXPECT_EQ(result.count, form.size()) << "no length after the empty index";
        EXPECT_TRUE(decoded.IsEmpty());
    }
}

// Index 9 has no alternative here, so its three announced bytes are passed over and the final 44
// is left for whatever follows. The index is remembered but the value is not, so the record cannot
// be written back.
TEST_F(ChoiceRecordTest, UnknownIndexSkipsExactlyTheAnnouncedBytes)
{
    const std::string input = Bytes({0x09, 0x03, 0x61, 0x62, 0x63, 0x44});
    for (std::size_t split = 0; split <= 5; ++split) {
        LibraryItem item(allocator());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(item, input, split);
        EXPECT_EQ(result.last.status, hvn::kCodeDone) << split;
        EXPECT_EQ(result.consumed, 5u) << split;
        EXPECT_EQ(item.GetChoice(), 9);
        EXPECT_FALSE(item.IsEmpty());
        ExpectNoBinaryForm(item);
    }
    // The first call takes the index, the length and two of the three skipped bytes. The second
    // needs a single byte and must leave the other one alone.
    LibraryItem item(allocator());
    const hvn::CodeResult partial = item.Decode(input.data(), 4);
    EXPECT_EQ(partial.status, hvn::kCodeMoreInput);
    EXPECT_EQ(partial.count, 4u);
    const hvn::CodeResult rest = item.Decode(input.data() + 4, 2);
    EXPECT_EQ(rest.status, hvn::kCodeDone);
    EXPECT_EQ(rest.count, 1u);
}

TEST_F(ChoiceRecordTest, CutInsideTheIndexOrTheLength)
{
    LibraryItem item(allocator());
    const std::string index_cut = Bytes({0x84});
    // An unfinished index changes no state, so the same byte can be offered again with the same
    // answer.
    EXPECT_EQ(item.Decode(index_cut.data(), 1).status, hvn::kCodeMoreInput);
    EXPECT_EQ(item.Decode(index_cut.data(), 1).count, 0u);
    const std::string length_cut = Bytes({0x04, 0x82});
    const hvn::CodeResult result = item.Decode(length_cut.data(), 2);
    EXPECT_EQ(result.status, hvn::kCodeMoreInput);
    EXPECT_EQ(result.count, 1u) << "the index bytes";
    // The index was consumed but the cut length was not, so the input resumes at 82. The length is
    // 2 + 128 = 130, and the call passes just those two bytes, leaving the whole value
    // outstanding.
    const std::string rest = Bytes({0x82, 0x01, 0x01});  // length 130 ... cut short
    EXPECT_EQ(item.Decode(rest.data(), 2).status, hvn::kCodeMoreInput);
}

// A value is bounded by its announced length; announced bytes it leaves are skipped.
TEST_F(ChoiceRecordTest, AnnouncedLengthBoundsTheValue)
{
    struct Case {
        const char* name;
        std::string input;
        hvn::CodeResult result;
        std::uint32_t version;
    };
    // In the third case AC asks for another byte that lies outside the announced one. This is a
    // failure and not a request for input, since no later byte may belong to the value; the count
    // stops after index and length. The last case holds 5 plus a bit at position 35, and the
    // 32-bit field keeps the 5.
    const Case cases[] = {
        {"exact", Bytes({0x04, 0x01, 0x05, 0x77}), {hvn::kCodeDone, 3}, 5},
        {"longer announcement", Bytes({0x04, 0x03, 0x05, 0xAA, 0xBB, 0x77}), {hvn::kCodeDone, 5}, 5},
        {"value past its length", Bytes({0x04, 0x01, 0xAC, 0x02, 0x77}), {hvn::kCodeFailed, 2}, 0},
        {"empty announcement", Bytes({0x04, 0x00, 0x05}), {hvn::kCodeFailed, 2}, 0},
        {"more than 32 bits", Bytes({0x04, 0x06, 0x85, 0x80, 0x80, 0x80, 0x80, 0x01}), {hvn::kCodeDone, 8}, 5},
    };
    for (const Case& c : cases) {
        LibraryItem item(allocator());
        const hvn::CodeResult result = item.Decode(c.input.data(), c.input.size());
        EXPECT_EQ(result.status, c.result.status) << c.name;
        EXPECT_EQ(result.count, c.result.count) << c.name;
        if (result.done()) {
            EXPECT_EQ(*item.p_loaderMajorVersion(), c.version) << c.name;
        }
    }

    // A string value shorter than its announcement leaves the list framed correctly.
    const std::string list = Bytes({0x02, 0x02, 0x05, 0x01, 0x61, 0xEE, 0xEE, 0xEE, 0x01, 0x02, 0x01, 0x78});
    // The first item announces five bytes, its string uses two (01 61), and the three EE bytes are
    // skipped. Otherwise the first EE would be read as the index of the second item.
    hvn::SequenceOF<LibraryItem> items(allocator());
    const hvn::CodeResult decoded = items.Decode(list.data(), list.size());
    EXPECT_EQ(decoded.status, hvn::kCodeDone);
    EXPECT_EQ(decoded.count, list.size());
    ASSERT_EQ(items.count(), 2u);
    EXPECT_STREQ(items[0].p_unsqueezeName()->c_str(), "a");
    EXPECT_STREQ(items[1].p_squeezeName()->c_str(), "x");
}

TEST_F(ChoiceRecordTest, FlagsAndKinds)
{
    LibraryId id(allocator());
    id.SetChoice(16);
    ASSERT_NE(id.p_engineId(), nullptr);
    EXPECT_TRUE(*id.p_engineId()) << "a freshly selected flag holds 1";
    EXPECT_EQ(id.p_loaderId(), nullptr);

    // The byte after the length is the flag's value: 0 reads as false, and a nonzero value such as
    // 5 reads as true.
    const std::pair<std::string, bool> flags[] = {{Bytes({0x05, 0x01, 0x00}), false},
                                                  {Bytes({0x05, 0x01, 0x05}), true}};
    for (const auto& [bytes, flag] : flags) {
        LibraryId decoded(allocator());
        ASSERT_TRUE(decoded.Decode(bytes.data(), bytes.size()).done());
        EXPECT_EQ(decoded.GetChoice(), 5) << "the kind is the index, whatever the flag";
        EXPECT_EQ(*decoded.p_loaderId(), flag);
    }
}

// The item goes out in four calls: index, length, the string's own length, then its text. The
// first three write one byte each, so a failure at call 3 reports 3 bytes, including the one the
// nested string had written.
TEST_F(ChoiceRecordTest, EncoderFailuresReportWhatWasWritten)
{
    LibraryItem item(allocator());
    UnsqueezeNameItem(item, "ab");
    const std::pair<std::size_t, std::uint64_t> failures[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& [call, count] : failures) {
        zaf_test::OutputRecorder recorder;
        recorder.FailFromCall(call);
        const hvn::CodeResult result = item.Encode(zaf_test::OutputRecorder::Write, &recorder);
        EXPECT_EQ(result.status, hvn::kCodeFailed) << call;
        EXPECT_EQ(result.count, count) << call;
    }
}

// A constructed copy works with the source's allocator, whereas assignment keeps the target's own.
// Both must own their values, so resetting the source afterwards empties it without touching the
// assigned record.
TEST_F(ChoiceRecordTest, CopiesAreDeep)
{
    zaf_test::TestAllocator other;
    LibraryEntry source(other.get());
    PluginEntry(source, other.get());

    const LibraryEntry copy(source);
    EXPECT_EQ(copy.allocator(), other.get());
    EXPECT_EQ(Encoded(copy), Encoded(source));
    EXPECT_NE(copy.p_dllInfo(), source.p_dllInfo());

    LibraryEntry assigned(allocator());
    FolderEntry(assigned, "old");
    assigned = source;
    EXPECT_EQ(assigned.allocator(), allocator());
    EXPECT_EQ(Encoded(assigned), Encoded(source));
    source.ResetCodingState();
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(assigned.p_dllInfo()->count(), 2u);
}

// Selecting an alternative must either complete or leave the record empty. If the index were kept
// without its value, the encoder would face a choice it could not write.
TEST_F(ChoiceRecordTest, AlternativeThatCannotBeAllocatedThrows)
{
    LibraryEntry entry(allocator());
    allocator_.FailAfter(0);
    try {
        entry.SetChoice(2);
        FAIL() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
    EXPECT_EQ(entry.p_workingDir(), nullptr);
    EXPECT_TRUE(entry.IsEmpty()) << "not an index without its value";
    EXPECT_EQ(Hex(Encoded(entry)), "FF FF FF FF FF FF FF FF FF 01");
    allocator_.FailNone();

    LibraryEntry source(allocator());
    FolderEntry(source, "folder");
    // The allocation for the value succeeds and the one for its text fails. The copy's constructor
    // throws, so its destructor does not run, and the value must be released on the way out; the
    // block count in TearDown verifies this.
    allocator_.FailAfter(1);  // the value, not its text
    EXPECT_THROW(LibraryEntry copy(source), ZAFErrorException);
}

TEST_F(ChoiceRecordTest, SetChoiceOfAnUnknownIndexHoldsNoValue)
{
    LibraryItem item(allocator());
    item.SetChoice(0);
    EXPECT_EQ(item.GetChoice(), 0);
    EXPECT_EQ(item.p_squeezeName(), nullptr);
    ExpectNoBinaryForm(item);

    // Nor does a record that holds one.
    LibraryEntry entry(allocator());
    PluginEntry(entry, allocator());
    entry.p_dllInfo()->Append(item);
    // The missing value is noticed when measuring as well as when writing, so a caller that
    // measures first learns of it before sending any output.
    const hvn::CodeResult measured = entry.Encode(nullptr, nullptr);
    EXPECT_EQ(measured.status, hvn::kCodeFailed);
    zaf_test::OutputRecorder recorder;
    EXPECT_EQ(entry.Encode(zaf_test::OutputRecorder::Write, &recorder).status, hvn::kCodeFailed);
}

}  // namespace
