// The XML-like and JSON-like text forms: exact texts, counts, escapes and the reader.
#include <gtest/gtest.h>

#include <string>

#include "ZUtils/zaf_error.h"
#include "hvn/text_coding.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/text_output.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/sample_records.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::JsonOf;
using zaf_test::OutputRecorder;
using zaf_test::XmlOf;

// Compares the XML-like and JSON-like forms of strings, lists, records and numbers with exact
// expected texts, then reads the XML-like form back. A depth and an optional name go into both
// writing and reading, and the two sides must agree on them. Round trips are judged by the binary
// encoding of the two records and by the number of characters consumed. Incomplete text must ask
// for more input, while a wrong name or an unreadable value must fail, with a cut inside a
// record's field counted as a failure. The shared allocator is checked for leftover blocks after
// the test body.
class TextFormsTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    // A list of one plugin description holding one squeezed-file name.
    void BuildSqueezeList(zaf_test::LibraryList& list, const char* name)
    {
        // The list is built from the inside out: the name goes into the item, the item into the
        // entry and the entry into the list. Both locals are gone when the tests read the list.
        zaf_test::LibraryEntry entry(allocator_.get());
        // The choice is set before the matching accessor is used. Choice 1 is p_dllInfo in the
        // entry and p_squeezeName in the item, as the expected texts show.
        entry.SetChoice(1);
        zaf_test::LibraryItem item(allocator_.get());
        item.SetChoice(1);
        ASSERT_EQ(item.p_squeezeName()->Assign(name), ZAF_OK);
        entry.p_dllInfo()->Append(item);
        list.Append(entry);
    }

    zaf_test::TestAllocator allocator_;
};

TEST_F(TextFormsTest, NineLineListOfOnePluginDescription)
{
    zaf_test::LibraryList list(allocator_.get());
    BuildSqueezeList(list, "engine.sqz");
    // List elements are tagged with their type name and alternatives with their member name. A
    // level adds four spaces, and an element holding a plain value stays on one line.
    EXPECT_EQ(XmlOf(list), "<SequenceOF>\n"
                         "    <ZafDllInfoFull>\n"
                         "        <p_dllInfo>\n"
                         "            <ZafDllInfoItem>\n"
                         "                <p_squeezeName>engine.sqz</p_squeezeName>\n"
                         "            </ZafDllInfoItem>\n"
                         "        </p_dllInfo>\n"
                         "    </ZafDllInfoFull>\n"
                         "</SequenceOF>");

    zaf_test::LibraryList read(allocator_.get());
    const std::string text = XmlOf(list);
    const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), 0, nullptr);
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, text.size());
    // Comparing the binary encodings covers the whole record without looking at its members one by
    // one.
    EXPECT_EQ(zaf_test::Encoded(read), zaf_test::Encoded(list)) << "reads back the same record";
}

TEST_F(TextFormsTest, EmptyListAndEmptyRecordAreOneLine)
{
    const zaf_test::LibraryList list(allocator_.get());
    EXPECT_EQ(XmlOf(list), "<SequenceOF></SequenceOF>");
    EXPECT_EQ(JsonOf(list), "{}");
    const zaf_test::LibraryEntry entry(allocator_.get());
    EXPECT_EQ(XmlOf(entry), "<ZafDllInfoFull></ZafDllInfoFull>");
    // Depth 1 puts a newline and four spaces in front, and a given name replaces the type name in
    // both tags.
    EXPECT_EQ(XmlOf(entry, 1, "x"), "\n    <x></x>");

    for (const std::string& text : {std::string("<SequenceOF></SequenceOF>"), std::string("<ZafDllInfoFull></ZafDllInfoFull>")}) {
        zaf_test::LibraryList read_list(allocator_.get());
        zaf_test::LibraryEntry read_entry(allocator_.get());
        // The empty record is read through its base class, so the call goes by way of the
        // ChoiceRecord interface.
        hvn::ChoiceRecord& any = read_entry;
        // The character after '<' tells the two texts apart: 'S' begins SequenceOF, and the other
        // text goes to the record.
        const hvn::CodeResult result = text[1] == 'S' ? read_list.ReadXml(text.data(), text.size(), 0, nullptr)
                                                      : any.ReadXml(text.data(), text.size(), 0, nullptr);
        EXPECT_EQ(result.status, hvn::kCodeDone) << text;
        EXPECT_EQ(result.count, text.size()) << text;
    }
}

TEST_F(TextFormsTest, LibraryKindAtADepth)
{
    zaf_test::LibraryId id(allocator_.get());
    id.SetChoice(5);
    // At depth 2 the element is indented by 8 spaces and its alternative by 12. The value 1 is
    // there although the test only selects the alternative.
    EXPECT_EQ(XmlOf(id, 2), "\n        <ZafDllInfoId>\n            <p_loaderId>1</p_loaderId>\n        </ZafDllInfoId>");
    EXPECT_EQ(JsonOf(id, 0, "kind"), "\"kind\":{\n    \"p_loaderId\":1\n}");
}

TEST_F(TextFormsTest, StringEscapes)
{
    const hvn::String text(allocator_.get(), "ab<&>\x01\t\"\x1F\x7F\xC3\xA9", -1);
    // Angle brackets and the ampersand are escaped only in the XML-like form and the quote only in
    // the JSON-like one. Tab, 0x7F and the bytes above it pass unchanged in both, while 0x01 and
    // 0x1F are escaped in both.
    EXPECT_EQ(XmlOf(text), "<String>ab&lt;&amp;&gt;&#x01;\t\"&#x1F;\x7F\xC3\xA9</String>");
    EXPECT_EQ(JsonOf(text), "\"ab<&>\\x01\t\\x22\\x1F\x7F\xC3\xA9\"");
    EXPECT_EQ(JsonOf(text, 1, "name"), "\n    \"name\":\"ab<&>\\x01\t\\x22\\x1F\x7F\xC3\xA9\"");

    // Octet strings share the String tag and the escapes in the XML-like form, but their JSON-like
    // form is a fixed text that does not depend on the content.
    const hvn::OctetString bytes(allocator_.get(), "a<b", -1);
    EXPECT_EQ(XmlOf(bytes), "<String>a&lt;b</String>");
    EXPECT_EQ(JsonOf(bytes), "\"notsupported\"");
    EXPECT_EQ(JsonOf(bytes, 1, "k"), "\n    \"k\":\"notsupported\"");
}

TEST_F(TextFormsTest, WriterFailureStopsTheCharacters)
{
    const hvn::String text(allocator_.get(), "abc");
    OutputRecorder recorder;
    recorder.FailFromCall(3);  // "<", "String", ">", then the first character
    const hvn::CodeResult result = text.WriteXml(OutputRecorder::Write, &recorder, 0, nullptr);
    EXPECT_EQ(result.status, hvn::kCodeFailed);
    // "<String>" has 8 characters; the character whose write failed is not counted.
    EXPECT_EQ(result.count, 8u) << "the opening tag";

    zaf_test::LibraryList list(allocator_.get());
    BuildSqueezeList(list, "n");
    OutputRecorder list_recorder;
    // The list tag takes 3 writes. The four nested opening tags take 4 each, one for the
    // indentation and three for the tag, so 3 + 4 * 4 = 19. Calls are numbered from 0, which makes
    // call 19 the name's character. Changing how tags are split into writes shifts this number.
    list_recorder.FailFromCall(19);  // the name's one character, after 19 tag and indentation writes
    EXPECT_EQ(list.WriteXml(OutputRecorder::Write, &list_recorder, 0, nullptr).status, hvn::kCodeFailed);
}

TEST_F(TextFormsTest, JsonFormsOfListsAndRecords)
{
    hvn::SequenceOF<hvn::String> texts(allocator_.get());
    texts.Append(hvn::String(allocator_.get(), "a"));
    texts.Append(hvn::String(allocator_.get(), "b"));
    // A comma follows every list element, the last one included, and elements carry no key. With a
    // name, the key stands before the opening brace.
    EXPECT_EQ(JsonOf(texts), "{\n    \"a\",\n    \"b\",\n}");
    EXPECT_EQ(JsonOf(texts, 1, "l"), "\n    \"l\":{\n        \"a\",\n        \"b\",\n    }");

    zaf_test::LibraryItem item(allocator_.get());
    item.SetChoice(4);
    *item.p_loaderMajorVersion() = 7;
    // A choice record holds one alternative and writes no comma after it, unlike lists and records
    // of several fields.
    EXPECT_EQ(JsonOf(item), "{\n    \"p_loaderMajorVersion\":7\n}");
    EXPECT_EQ(XmlOf(item), "<ZafDllInfoItem>\n    <p_loaderMajorVersion>7</p_loaderMajorVersion>\n</ZafDllInfoItem>");
    // An atom has no value, so it becomes an empty quoted text in one form and a single
    // self-closing tag in the other.
    EXPECT_EQ(JsonOf(hvn::Atom()), "\"\"");
    EXPECT_EQ(XmlOf(hvn::Atom(), 1), "\n    <Atom/>");
}

TEST_F(TextFormsTest, NumberForms)
{
    struct Case {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer and
        // one loop can run them all.
        hvn::CodeResult (*write)(OutputRecorder*);
        const char* text;
    };
    // Without a name, the XML-like writers fall back on a tag for the type, while the JSON-like
    // writers leave out the key; an empty name does the same there. The raw case passes length 2
    // explicitly, so its zero byte is written as an escape and does not end the text.
    const Case cases[] = {
        {"uint64", [](OutputRecorder* r) { return hvn_text_encode_uint64(18446744073709551615ULL, OutputRecorder::Write, r, 1, nullptr); },
         "\n    <uint64-t>18446744073709551615</uint64-t>"},
        {"int64", [](OutputRecorder* r) { return hvn::Int64::WriteText(-5, OutputRecorder::Write, r, 0, nullptr); },
         "<int64-t>-5</int64-t>"},
        {"double", [](OutputRecorder* r) { return hvn_text_encode_double(1.5, OutputRecorder::Write, r, 0, nullptr); },
         "<double>1.500000</double>"},
        {"json uint64", [](OutputRecorder* r) { return hvn_text_encode_uint64_value(9, OutputRecorder::Write, r, 1, "n"); },
         "\n    \"n\":9"},
        {"json int64", [](OutputRecorder* r) { return hvn::Int64::WriteJson(-9, OutputRecorder::Write, r, 0, nullptr); }, "-9"},
        {"json double", [](OutputRecorder* r) { return hvn_json_encode_double(0.25, OutputRecorder::Write, r, 0, ""); },
         "0.250000"},
        {"raw", [](OutputRecorder* r) { return hvn_text_encode_raw("\x00<", 2, OutputRecorder::Write, r, 0, nullptr); },
         "<raw>&#x00;&lt;</raw>"},
        {"notsupported", [](OutputRecorder* r) { return hvn_text_encode_notsupported(nullptr, OutputRecorder::Write, r, 0, "b"); },
         "\"b\":\"notsupported\""},
    };
    for (const Case& c : cases) {
        OutputRecorder recorder;
        const hvn::CodeResult result = c.write(&recorder);
        EXPECT_EQ(recorder.output(), c.text) << c.name;
        EXPECT_EQ(result.count, recorder.output().size()) << c.name;
    }
    // With six decimals 1e300 needs 301 + 1 + 6 = 308 characters, more than the number buffer
    // holds. The count is therefore the 7 tag characters plus 254.
    OutputRecorder huge;
    const hvn::CodeResult cut = hvn_text_encode_double(1e300, OutputRecorder::Write, &huge, 0, "d");
    EXPECT_EQ(cut.count, std::string("<d></d>").size() + 254) << "numbers are cut to 254 characters";
}

TEST_F(TextFormsTest, NumberReading)
{
    std::uint64_t value = 0;
    const std::string text = "\n    <uint64-t>42</uint64-t>rest";
    const hvn::CodeResult read = hvn_text_decode_uint64(&value, text.data(), text.size(), 1, nullptr);
    EXPECT_EQ(read.status, hvn::kCodeDone);
    // The trailing "rest" is 4 characters beyond the closing tag and stays unread.
    EXPECT_EQ(read.count, text.size() - 4);
    EXPECT_EQ(value, 42u);

    std::int64_t signed_value = 0;
    const std::string negative = "<int64-t>-42</int64-t>";
    EXPECT_TRUE(hvn::Int64::ReadText(&signed_value, negative.data(), negative.size(), 0, nullptr).done());
    EXPECT_EQ(signed_value, -42);
    double double_value = 0;
    const std::string real = "<double>2.5</double>";
    EXPECT_TRUE(hvn_text_decode_double(&double_value, real.data(), real.size(), 0, nullptr).done());
    EXPECT_EQ(double_value, 2.5);

    // The first three inputs cannot become valid with more text: no digits, a wrong tag, and 256
    // digits, which exceed the room for a value. The last three are cut in the value, the closing
    // tag and the opening tag, so more input could complete them.
    const std::pair<std::string, std::int32_t> bad[] = {
        {"<uint64-t>abc</uint64-t>", hvn::kCodeFailed},
        {"<other>1</other>", hvn::kCodeFailed},
        {"<uint64-t>" + std::string(256, '1') + "</uint64-t>", hvn::kCodeFailed},
        {"<uint64-t>12", hvn::kCodeMoreInput},
        {"<uint64-t>12</uint6", hvn::kCodeMoreInput},
        {"<uint6", hvn::kCodeMoreInput},
    };
    for (const auto& [input, status] : bad) {
        // A preset of 7 shows that a read which does not finish leaves the caller's value alone.
        value = 7;
        EXPECT_EQ(hvn_text_decode_uint64(&value, input.data(), input.size(), 0, nullptr).status, status) << input;
        EXPECT_EQ(value, 7u) << input;
    }
}

TEST_F(TextFormsTest, StringReadingKeepsReferencesAndChecksTheName)
{
    hvn::String text(allocator_.get());
    // Reading does not undo the escapes, so text written from "a<b" comes back as the six
    // characters "a&lt;b".
    const std::string input = "<String>a&lt;b</String>";
    const hvn::CodeResult read = text.ReadXml(input.data(), input.size(), 0, nullptr);
    EXPECT_EQ(read.status, hvn::kCodeDone);
    EXPECT_EQ(read.count, input.size());
    EXPECT_STREQ(text.c_str(), "a&lt;b");

    // The expected name is compared only over its own length. "StringLonger" begins with "String"
    // and is accepted, while "Other" is not.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"<Other>x</Other>", hvn::kCodeFailed},
        {"<String>abc</Str", hvn::kCodeMoreInput},
        {"<Stri", hvn::kCodeMoreInput},
        {"<StringLonger>x</StringLonger>", hvn::kCodeDone},
    };
    for (const auto& [text_input, status] : cases)
        EXPECT_EQ(text.ReadXml(text_input.data(), text_input.size(), 0, nullptr).status, status) << text_input;
}

TEST_F(TextFormsTest, ListAndRecordReading)
{
    hvn::SequenceOF<unsigned long long> numbers(allocator_.get());
    numbers.Append(1ULL);
    numbers.Append(22ULL);
    const std::string text = XmlOf(numbers, 1, "values");
    hvn::SequenceOF<unsigned long long> read(allocator_.get());
    // The reader gets the depth and name used for writing; with another depth it would expect a
    // different amount of indentation.
    const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), 1, "values");
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, text.size());
    ASSERT_EQ(read.count(), 2u);
    EXPECT_EQ(read[1], 22u);
    // Dropping three characters cuts the closing tag, so the list asks for more input even though
    // both numbers are present.
    EXPECT_EQ(read.ReadXml(text.data(), text.size() - 3, 1, "values").status, hvn::kCodeMoreInput);
    EXPECT_EQ(read.ReadXml(text.data(), text.size(), 1, "other").status, hvn::kCodeFailed);

    // An alternative the record does not know empties it and is skipped.
    zaf_test::LibraryItem item(allocator_.get());
    // An alternative is selected beforehand so that IsEmpty() below proves that reading cleared
    // it.
    item.SetChoice(4);
    const std::string unknown = "<ZafDllInfoItem>\n    <p_future>x</p_future>\n</ZafDllInfoItem>";
    const hvn::CodeResult skipped = item.ReadXml(unknown.data(), unknown.size(), 0, nullptr);
    EXPECT_EQ(skipped.status, hvn::kCodeDone);
    EXPECT_EQ(skipped.count, unknown.size());
    EXPECT_TRUE(item.IsEmpty());

    // A known alternative with a value that is no number fails the record, whereas an unknown one
    // is passed over.
    const std::string bad_value = "<ZafDllInfoItem>\n    <p_loaderMajorVersion>x</p_loaderMajorVersion>\n</ZafDllInfoItem>";
    EXPECT_EQ(item.ReadXml(bad_value.data(), bad_value.size(), 0, nullptr).status, hvn::kCodeFailed);
}

// Records of several fields: every field one level deeper under its name, the closing tag on a
// line of its own, a comma after every field of the JSON-like form; what is written reads back.
TEST_F(TextFormsTest, RecordsOfSeveralFields)
{
    zaf_test::SampleNested record(allocator_.get());
    record.header.first = 1;
    record.header.second = -2;
    record.flag = true;
    // Fields appear in a fixed order, the empty list stays on one line and the bool is written as
    // 1.
    EXPECT_EQ(XmlOf(record), "<SampleNested>"
                           "\n    <header>"
                           "\n        <first>1</first>"
                           "\n        <second>-2</second>"
                           "\n    </header>"
                           "\n    <headers></headers>"
                           "\n    <flag>1</flag>"
                           "\n</SampleNested>");
    EXPECT_EQ(JsonOf(record), "{"
                            "\n    \"header\":{"
                            "\n        \"first\":1,"
                            "\n        \"second\":-2,"
                            "\n    },"
                            "\n    \"headers\":{},"
                            "\n    \"flag\":1,"
                            "\n}");
    // The header written by itself at depth 1 has the same layout as it has inside the record,
    // down to the comma after its last field.
    EXPECT_EQ(JsonOf(record.header, 1, "h"), "\n    \"h\":{\n        \"first\":1,\n        \"second\":-2,\n    }");

    zaf_test::SampleHeader element;
    element.first = 300;
    // The same element goes in twice, so the reader has to find where one list element ends and
    // the next begins.
    record.headers.Append(element);
    record.headers.Append(element);
    // Depth 0 has no leading newline, while depth 2 starts with a newline and eight spaces, so
    // both ways of entering the reader are covered.
    for (const std::int32_t depth : {0, 2}) {
        const std::string text = XmlOf(record, depth, "nested");
        zaf_test::SampleNested read(allocator_.get());
        const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), depth, "nested");
        EXPECT_EQ(result.status, hvn::kCodeDone) << depth;
        EXPECT_EQ(result.count, text.size()) << depth;
        EXPECT_EQ(zaf_test::Encoded(read), zaf_test::Encoded(record)) << depth;
        // Only the final '>' is missing here, so the fields are whole and the record asks for more
        // input.
        EXPECT_EQ(read.ReadXml(text.data(), text.size() - 1, depth, "nested").status, hvn::kCodeMoreInput) << depth;
        EXPECT_EQ(read.ReadXml(text.data(), text.size(), depth, "other").status, hvn::kCodeFailed) << depth;
    }

    // A field that does not read whole fails the record; fixed-length bytes never read back.
    zaf_test::SampleNested read(allocator_.get());
    // The text stops inside the value of first. The same cut in a lone element would ask for more
    // input, but inside a record it is a failure.
    const std::string cut = "<SampleNested>\n    <header>\n        <first>1";
    EXPECT_EQ(read.ReadXml(cut.data(), cut.size(), 0, nullptr).status, hvn::kCodeFailed);
    zaf_test::SampleFields fields(allocator_.get());
    const std::string fields_text = XmlOf(fields);
    EXPECT_EQ(fields.ReadXml(fields_text.data(), fields_text.size(), 0, nullptr).status, hvn::kCodeFailed);

    OutputRecorder recorder;
    recorder.FailFromCall(0);
    zaf_test::SampleFields named(allocator_.get());
    // The name needs a character, because the tag writers do not report a failed write and the
    // failure has to come from the escaped text.
    ASSERT_EQ(named.name.Assign("x"), ZAF_OK);
    const hvn::CodeResult failed = named.WriteXml(OutputRecorder::Write, &recorder, 0, nullptr);
    EXPECT_EQ(failed.status, hvn::kCodeFailed) << "the name's character";
}

}  // namespace
