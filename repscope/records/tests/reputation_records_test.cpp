// The records of one reputation exchange: the answer codes, the request and response records,
// their byte forms, the bounds of announced lengths, both text forms, value construction and
// allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "records/cc_packet.h"
#include "records/reputation_records.h"
#include "record_test.h"
#include "zaf_test/allocation_failures.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/text_output.h"

namespace {

using hvn::CC_ReputationRequestPacket;
using hvn::CC_ReputationResponsePackets;
using hvn::ReputationResponsePart;
using hvn::ResponseAnswer;
using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::Hex;
using zaf_test::JsonOf;
using zaf_test::XmlOf;

// The example response: overall p_spam, one part answering p_spam for "4.3.2.1".
const std::string kResponsePacket = Bytes({0x08, 0x10, 0x03, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x07,
                                           0x34, 0x2E, 0x33, 0x2E, 0x32, 0x2E, 0x31});

// Checks how reputation answers, requests and responses are written and read back as bytes, XML
// and JSON, and how they behave when copied or when memory runs out. The tests build a record
// through the fixture's allocator, encode it, compare the bytes or text with literals, then decode
// into a second record. Decoding state lives in the record itself, so a test that cuts its input
// at each position makes a new record for each cut. The records are locals of the test bodies and
// are gone before TearDown counts live blocks, so a leak on any path taken fails the test.
class ReputationRecordsTest : public repscope_test::RecordTest {};

// Goes through the seven named answers on one object. Each SetChoice has to release the flag of
// the previous answer, or the block count at TearDown would not be zero.
TEST_F(ReputationRecordsTest, AnswerCodes)
{
    struct Case {
        std::int32_t index;
        const char* name;
        // Points at the accessor of one alternative. It returns null unless that alternative is
        // the chosen one, so one table row can be checked against the others.
        bool* (ResponseAnswer::*accessor)() const;
    };
    const Case cases[] = {
        {ResponseAnswer::kNone, "p_none", &ResponseAnswer::p_none},
        {ResponseAnswer::kTrusted, "p_trusted", &ResponseAnswer::p_trusted},
        {ResponseAnswer::kSpam, "p_spam", &ResponseAnswer::p_spam},
        {ResponseAnswer::kProbableSpam, "p_probableSpam", &ResponseAnswer::p_probableSpam},
        {ResponseAnswer::kNotDetected, "p_notDetected", &ResponseAnswer::p_notDetected},
        {ResponseAnswer::kServerError, "p_serverError", &ResponseAnswer::p_serverError},
        {ResponseAnswer::kServerTimeout, "p_serverTimeout", &ResponseAnswer::p_serverTimeout},
    };
    ResponseAnswer answer(allocator());
    EXPECT_STREQ(answer.TypeName(), "ResponseAnswer");
    // With nothing chosen the index is -1, written as a 64-bit varint: nine bytes FF and a final
    // 01. No length and no value follow.
    EXPECT_EQ(Hex(Encoded(answer)), "FF FF FF FF FF FF FF FF FF 01");
    for (const Case& c : cases) {
        answer.SetChoice(c.index);
        for (const Case& other : cases) {
            bool* value = (answer.*other.accessor)();
            // The rows are compared by address, so exactly one accessor per round must return a
            // value and the other six must return null.
            if (&other == &c) {
                ASSERT_NE(value, nullptr) << c.name;
                EXPECT_TRUE(*value) << c.name << ": every alternative is a flag set to 1";
            } else {
                EXPECT_EQ(value, nullptr) << c.name << " " << other.name;
            }
        }
        const std::string bytes = Encoded(answer);
        // Index, length 1 and flag 1. The indices lie between 0 and 21, so each takes a single
        // varint byte.
        EXPECT_EQ(bytes, Bytes({c.index, 0x01, 0x01})) << c.name;
        EXPECT_EQ(XmlOf(answer), std::string("<ResponseAnswer>\n    <") + c.name + ">1</" + c.name +
                                     ">\n</ResponseAnswer>");
        EXPECT_EQ(JsonOf(answer), std::string("{\n    \"") + c.name + "\":1\n}") << "no comma in a choice";
        ResponseAnswer decoded(allocator());
        const hvn::CodeResult result = decoded.Decode(bytes.data(), bytes.size());
        EXPECT_EQ(result.status, hvn::kCodeDone);
        // Three bytes are consumed: one for the index, one for the length, one for the flag.
        EXPECT_EQ(result.count, 3u);
        EXPECT_EQ(decoded.GetChoice(), c.index);
    }
    answer.SetChoice(ResponseAnswer::kSpam);
    EXPECT_EQ(Hex(Encoded(answer)), "03 01 01");
    answer.SetChoice(ResponseAnswer::kServerTimeout);
    EXPECT_EQ(Hex(Encoded(answer)), "15 01 01");
    // Indices that name no answer are held without a value.
    for (const std::int32_t index : {2, 5, 7, 19, 22}) {
        answer.SetChoice(index);
        EXPECT_EQ(answer.GetChoice(), index);
        // An index without a name still counts as a choice. A caller therefore can't infer from
        // IsEmpty being false that some accessor returns a value.
        EXPECT_FALSE(answer.IsEmpty());
        for (const Case& c : cases)
            EXPECT_EQ((answer.*c.accessor)(), nullptr) << index;
    }
}

// Every overall answer decodes; the index alone is what the engine maps to its verdict.
TEST_F(ReputationRecordsTest, OverallAnswersOfEveryKindDecode)
{
    struct Case {
        std::string answer;
        std::int32_t index;
    };
    // Each row is the overall answer alone, in its byte form. Index 9 carries a length of 3, which
    // lets the decoder step over "abc" without knowing the answer; the two empty forms end right
    // after the index, so the next byte already belongs to the count of parts.
    const Case cases[] = {
        {Bytes({0x01, 0x01, 0x01}), ResponseAnswer::kTrusted},
        {Bytes({0x06, 0x01, 0x01}), ResponseAnswer::kNotDetected},
        {Bytes({0x03, 0x01, 0x01}), ResponseAnswer::kSpam},
        {Bytes({0x04, 0x01, 0x01}), ResponseAnswer::kProbableSpam},
        {Bytes({0x15, 0x01, 0x01}), ResponseAnswer::kServerTimeout},
        {Bytes({0x14, 0x01, 0x01}), ResponseAnswer::kServerError},
        {Bytes({0x00, 0x01, 0x01}), ResponseAnswer::kNone},
        {Bytes({0x09, 0x03, 0x61, 0x62, 0x63}), 9},  // no answer of this version: skipped
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), ResponseAnswer::kEmpty},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), ResponseAnswer::kEmpty},  // the low 32 bits; no length
    };
    const std::string part = Bytes({0x03, 0x01, 0x01, 0x01, 0x07, 0x34, 0x2E, 0x33, 0x2E, 0x32, 0x2E, 0x31});
    for (const Case& c : cases) {
        const std::string record = c.answer + Bytes({0x01}) + part;
        // The packet's length fits one byte because the records are short: 3 + 1 + 12 = 16 for a
        // plain flag answer, and 10 + 1 + 12 = 23 for the longest empty form.
        const std::string packet = Bytes({0x08, static_cast<int>(record.size())}) + record;
        // Both ends are included, so the first or the second piece may be empty. The cuts between
        // them fall inside varints, lengths and the text.
        for (std::size_t split = 0; split <= packet.size(); ++split) {
            hvn::CC_Packet decoded(allocator());
            const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, packet, split);
            ASSERT_EQ(result.last.status, hvn::kCodeDone) << Hex(c.answer) << " " << split;
            EXPECT_EQ(result.consumed, packet.size()) << Hex(c.answer) << " " << split;
            ASSERT_NE(decoded.reputation_response(), nullptr);
            const CC_ReputationResponsePackets& response = *decoded.reputation_response();
            // The index must survive even where it names no answer: 9 is kept as 9, while both
            // empty forms come out as kEmpty.
            EXPECT_EQ(response.p_reputationVerdict.GetChoice(), c.index) << Hex(c.answer);
            ASSERT_EQ(response.p_responses.count(), 1u);
            // The part comes after the overall answer, so reading it correctly proves that the
            // answer was consumed to its exact end, the skipped one included.
            EXPECT_EQ(response.p_responses[0].p_answerCode.GetChoice(), ResponseAnswer::kSpam);
            EXPECT_STREQ(response.p_responses[0].p_answerStrings[0].c_str(), "4.3.2.1");
        }
    }

    // A per-query answer whose flag is the varint 05 still reads as its alternative.
    std::string five = kResponsePacket;
    // Offset 8 is the flag of the part's answer: 2 bytes of packet header, 3 of overall answer, 1
    // of part count, then index and length at 6 and 7.
    five[8] = 0x05;
    hvn::CC_Packet decoded(allocator());
    const hvn::CodeResult result = decoded.Decode(five.data(), five.size());
    ASSERT_EQ(result.status, hvn::kCodeDone);
    // The header of 2 bytes plus the 16 bytes it announces (0x10).
    EXPECT_EQ(result.count, 18u);
    const ResponseAnswer& code = decoded.reputation_response()->p_responses[0].p_answerCode;
    ASSERT_NE(code.p_spam(), nullptr);
    EXPECT_TRUE(*code.p_spam());
    EXPECT_EQ(Encoded(decoded), kResponsePacket) << "the flag is written back as 1";

    // A packet that holds the request alternative decodes too: telling the two apart is the
    // reader's business.
    hvn::CC_Packet request(allocator());
    // Index 7 with 11 bytes of value: choice 1, its length 9, then a list of one text with length
    // 7. The list takes 1 + 1 + 7 = 9 bytes, and the choice adds 2.
    const std::string request_bytes = Bytes({0x07, 0x0B, 0x01, 0x09, 0x01, 0x07, 0x34, 0x2E, 0x33, 0x2E, 0x32, 0x2E, 0x31});
    const hvn::CodeResult request_result = request.Decode(request_bytes.data(), request_bytes.size());
    EXPECT_EQ(request_result.status, hvn::kCodeDone);
    EXPECT_EQ(request_result.count, request_bytes.size());
    EXPECT_EQ(request.GetChoice(), hvn::CC_Packet::kReputationRequest);
    EXPECT_EQ(request.reputation_response(), nullptr);
}

// An answer's value is read within its announced length: bytes a newer peer adds are skipped,
// never taken for the fields that follow; a value longer than announced is refused.
TEST_F(ReputationRecordsTest, AnnouncedLengthBoundsTheAnswer)
{
    struct Case {
        std::string bytes;
        std::int32_t status;
        std::uint64_t count;
    };
    // The counts follow from the announced length. In the first row index and length take 2 bytes,
    // the value 2 (flag 01 and extra 05), and the last 00 is the count of parts: 5 in all. In the
    // second the flag is the two-byte varint 81 00, so the total is 6. The refused rows stop after
    // index and length, at 2.
    const Case cases[] = {
        {Bytes({0x03, 0x02, 0x01, 0x05, 0x00}), hvn::kCodeDone, 5},        // one extra byte, no parts
        {Bytes({0x03, 0x03, 0x81, 0x00, 0x05, 0x00}), hvn::kCodeDone, 6},  // a longer flag varint, then extra
        {Bytes({0x03, 0x01, 0x81, 0x00, 0x00}), hvn::kCodeFailed, 2},      // the flag runs past its length
        {Bytes({0x03, 0x00, 0x00}), hvn::kCodeFailed, 2},                  // no room for the flag at all
    };
    for (const Case& c : cases) {
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            CC_ReputationResponsePackets response(allocator());
            const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(response, c.bytes, split);
            // A first piece that already finished or failed settles the outcome; the second result
            // matters only when the first asked for more input.
            const hvn::CodeResult& last = result.first.status == hvn::kCodeMoreInput ? result.last : result.first;
            EXPECT_EQ(last.status, c.status) << Hex(c.bytes) << " " << split;
            if (c.status == hvn::kCodeDone) {
                EXPECT_EQ(result.consumed, c.count) << Hex(c.bytes) << " " << split;
                EXPECT_EQ(response.p_reputationVerdict.GetChoice(), ResponseAnswer::kSpam);
                // Had the decoder gone on right after the flag, the extra 05 would have been read
                // as five parts.
                EXPECT_EQ(response.p_responses.count(), 0u) << "the extra byte is not a count";
            }
        }
        // Here the input comes in one piece, so the consumed count can be compared for the refused
        // rows too.
        CC_ReputationResponsePackets whole(allocator());
        EXPECT_EQ(whole.Decode(c.bytes.data(), c.bytes.size()).count, c.count) << Hex(c.bytes);
    }
}

// Follows one request from no choice, through an empty list, to a list that outgrows its inline
// room. The same object is used throughout, so each step depends on the texts appended before it.
TEST_F(ReputationRecordsTest, RequestBytes)
{
    CC_ReputationRequestPacket request(allocator());
    EXPECT_STREQ(request.TypeName(), "CC_ReputationRequestPacket");
    // The list exists only once alternative 1 is chosen; until then the accessor returns null and
    // must not be dereferenced.
    EXPECT_EQ(request.p_Requests(), nullptr);
    request.SetChoice(1);
    ASSERT_NE(request.p_Requests(), nullptr);
    EXPECT_EQ(request.p_Requests()->count(), 0u);
    // Choice 1, length 1, and a list that is just its count of 0.
    EXPECT_EQ(Hex(Encoded(request)), "01 01 00");
    request.p_Requests()->Append(Text("4.3.2.1"));
    // The value has grown to 9 bytes: count 1, text length 7 and the 7 characters.
    EXPECT_EQ(Hex(Encoded(request)), "01 09 01 07 34 2E 33 2E 32 2E 31");

    // Two texts of 7 and 11 bytes: a list of 21 bytes, a packet value of 23.
    request.p_Requests()->Append(Text("example.org"));
    hvn::CC_Packet packet(allocator());
    // The choice has to come first, because the accessor on the next line returns a value only for
    // the chosen alternative.
    packet.SetChoice(hvn::CC_Packet::kReputationRequest);
    *packet.reputation_request() = request;
    const std::string bytes = Encoded(packet);
    // Packet index 7, length 0x17 = 23, request choice 1, length 0x15 = 21, two texts. The list is
    // 1 + (1 + 7) + (1 + 11) = 21 bytes, and the request adds its index and length.
    EXPECT_EQ(Hex(bytes.substr(0, 5)), "07 17 01 15 02");
    EXPECT_EQ(bytes.size(), 25u);

    // The list keeps its first texts inside itself (five on the 32-bit target); one more grows it,
    // in order.
    const std::uint32_t inline_texts = hvn::SequenceOF<hvn::String>::kInlineCapacity;
    // Two texts are already in the list, so the loop below can fill the inline room exactly only
    // if that room holds at least two.
    ASSERT_GE(inline_texts, 2u);
    // Starts at 2 to count the texts already there. With room for five it appends q2, q3 and q4,
    // which leaves the list full but still inline.
    for (std::uint32_t i = 2; i < inline_texts; ++i)
        request.p_Requests()->Append(Text("q" + std::to_string(i)));
    EXPECT_TRUE(request.p_Requests()->uses_inline_room());
    request.p_Requests()->Append(Text("q6"));
    // This append is the one that moves the texts to an allocated block. The decoded copy below
    // then shows that none was lost or reordered.
    EXPECT_FALSE(request.p_Requests()->uses_inline_room());
    CC_ReputationRequestPacket decoded(allocator());
    const std::string grown = Encoded(request);
    ASSERT_TRUE(decoded.Decode(grown.data(), grown.size()).done());
    ASSERT_EQ(decoded.p_Requests()->count(), inline_texts + 1);
    EXPECT_STREQ((*decoded.p_Requests())[1].c_str(), "example.org");
    EXPECT_STREQ((*decoded.p_Requests())[inline_texts].c_str(), "q6");
}

// Pins the exact whitespace, commas and element names of both text forms. An empty choice or list
// stays on one line, while one with content puts each child on its own line, four spaces deeper.
TEST_F(ReputationRecordsTest, TextForms)
{
    CC_ReputationRequestPacket request(allocator());
    EXPECT_EQ(XmlOf(request), "<CC_ReputationRequestPacket></CC_ReputationRequestPacket>") << "one line";
    EXPECT_EQ(JsonOf(request), "{}");
    request.SetChoice(1);
    request.p_Requests()->Append(Text("4.3.2.1"));
    EXPECT_EQ(XmlOf(request), "<CC_ReputationRequestPacket>"
                              "\n    <p_Requests>"
                              "\n        <String>4.3.2.1</String>"
                              "\n    </p_Requests>"
                              "\n</CC_ReputationRequestPacket>");

    ReputationResponsePart part(allocator());
    part.p_answerCode.SetChoice(ResponseAnswer::kProbableSpam);
    part.p_answerStrings.Append(Text("example.org"));
    // At depth 1 the text begins with a line break and four spaces, and the given name replaces
    // the type name in the outer tags.
    EXPECT_EQ(XmlOf(part, 1, "part"), "\n    <part>"
                                      "\n        <p_answerCode>"
                                      "\n            <p_probableSpam>1</p_probableSpam>"
                                      "\n        </p_answerCode>"
                                      "\n        <p_answerStrings>"
                                      "\n            <String>example.org</String>"
                                      "\n        </p_answerStrings>"
                                      "\n    </part>");
    // A comma after every field of a record, the last one too; none inside a choice.
    EXPECT_EQ(JsonOf(part), "{"
                            "\n    \"p_answerCode\":{"
                            "\n        \"p_probableSpam\":1"
                            "\n    },"
                            "\n    \"p_answerStrings\":{"
                            "\n        \"example.org\","
                            "\n    },"
                            "\n}");
    // An unset verdict and an empty list still appear by name; neither field is left out for being
    // empty.
    CC_ReputationResponsePackets response(allocator());
    EXPECT_EQ(JsonOf(response), "{"
                                "\n    \"p_reputationVerdict\":{},"
                                "\n    \"p_responses\":{},"
                                "\n}");
    EXPECT_EQ(XmlOf(response), "<CC_ReputationResponsePackets>"
                               "\n    <p_reputationVerdict></p_reputationVerdict>"
                               "\n    <p_responses></p_responses>"
                               "\n</CC_ReputationResponsePackets>");
}

// Writes a response as XML, reads it back and compares byte forms, which covers the answers, the
// texts and their order in one check.
TEST_F(ReputationRecordsTest, TextReadsBack)
{
    CC_ReputationResponsePackets response(allocator());
    response.p_reputationVerdict.SetChoice(ResponseAnswer::kNotDetected);
    for (const std::int32_t code : {std::int32_t{ResponseAnswer::kSpam}, std::int32_t{ResponseAnswer::kNone}, ResponseAnswer::kEmpty}) {
        ReputationResponsePart part(allocator());
        part.p_answerCode.SetChoice(code);
        part.p_answerStrings.Append(Text("1.0.0." + std::to_string(code + 10)));
        part.p_answerStrings.Append(Text("example.org"));
        response.p_responses.Append(part);
    }
    // The reader is given the same depth as the writer, and at both depths it must consume the
    // text to its last character.
    for (const std::int32_t depth : {0, 2}) {
        const std::string text = XmlOf(response, depth);
        CC_ReputationResponsePackets read(allocator());
        // The target already holds a part. Reading has to replace it; appending to it would give
        // four parts instead of three and different bytes.
        read.p_responses.Append(ReputationResponsePart(allocator()));
        const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), depth, nullptr);
        ASSERT_EQ(result.status, hvn::kCodeDone) << text;
        EXPECT_EQ(result.count, text.size());
        EXPECT_EQ(Encoded(read), Encoded(response)) << text;
        // Reading starts over on the record just filled. Without the final '>' the closing tag is
        // incomplete, so the reader asks for more input instead of reporting success.
        EXPECT_EQ(read.ReadXml(text.data(), text.size() - 1, depth, nullptr).status, hvn::kCodeMoreInput);
    }

    CC_ReputationRequestPacket request(allocator());
    request.SetChoice(1);
    request.p_Requests()->Append(Text("4.3.2.1"));
    const std::string written = XmlOf(request);
    // No choice is made here: the reader has to select the alternative from the p_Requests element
    // by itself.
    CC_ReputationRequestPacket read_request(allocator());
    ASSERT_TRUE(read_request.ReadXml(written.data(), written.size(), 0, nullptr).done());
    EXPECT_EQ(Encoded(read_request), Encoded(request));
}

// Shows how loosely names are matched and what the record holds after each outcome. A name matches
// by its beginning, so p_spamtrap is taken as p_spam.
TEST_F(ReputationRecordsTest, TextReaderNames)
{
    struct Case {
        std::string text;
        std::int32_t status;
        std::int32_t choice;
    };
    const Case cases[] = {
        // The open tag needs only to begin with the expected name; the closing one is not checked.
        {"<ResponseAnswerV2>\n    <p_spam>1</p_spam>\n</Other>", hvn::kCodeDone, ResponseAnswer::kSpam},
        {"<ResponseAnswer>\n    <p_spam>7</p_spam>\n</ResponseAnswer>", hvn::kCodeDone, ResponseAnswer::kSpam},
        {"<ResponseAnswer>\n    <p_spamtrap>1</p_spamtrap>\n</ResponseAnswer>", hvn::kCodeDone, ResponseAnswer::kSpam},
        // An element that names no answer empties the record and is skipped whole.
        {"<ResponseAnswer>\n    <p_maybe>1<x/></p_maybe>\n</ResponseAnswer>", hvn::kCodeDone, ResponseAnswer::kEmpty},
        {"<ResponseAnswer>\n    <p_maybe>1<x/>", hvn::kCodeMoreInput, ResponseAnswer::kEmpty},
        {"<ResponseAnswer></ResponseAnswer>", hvn::kCodeDone, ResponseAnswer::kEmpty},
        {"<ResponseAnswe></ResponseAnswe>", hvn::kCodeFailed, ResponseAnswer::kTrusted},
        {"<ResponseAnswer>\n    <p_spam>yes</p_spam>\n</ResponseAnswer>", hvn::kCodeFailed, ResponseAnswer::kSpam},
        {"<ResponseAnswer>\n    <p_sp", hvn::kCodeMoreInput, ResponseAnswer::kTrusted},
    };
    for (const Case& c : cases) {
        ResponseAnswer answer(allocator());
        // Starting from kTrusted tells the outcomes apart: a wrong or unfinished tag leaves the
        // old choice, an unknown or absent element empties it, and a known element replaces it
        // even if its content is then refused.
        answer.SetChoice(ResponseAnswer::kTrusted);
        const hvn::CodeResult result = answer.ReadXml(c.text.data(), c.text.size(), 0, nullptr);
        EXPECT_EQ(result.status, c.status) << c.text;
        if (result.done()) {
            EXPECT_EQ(result.count, c.text.size()) << c.text;
        }
        EXPECT_EQ(answer.GetChoice(), c.choice) << c.text;
        // Choosing an answer sets its flag to 1, so the flag is true after the refused "yes" as
        // well, and the text 7 also reads as true.
        if (answer.p_spam()) {
            EXPECT_TRUE(*answer.p_spam()) << c.text;
        }
    }
}

// Builds the response from finished values instead of decoding it, and expects the same 18 bytes
// as the example packet.
TEST_F(ReputationRecordsTest, ValueConstruction)
{
    ResponseAnswer answer(allocator());
    answer.SetChoice(ResponseAnswer::kSpam);
    hvn::SequenceOF<hvn::String> texts(allocator());
    texts.Append(Text("4.3.2.1"));
    const ReputationResponsePart part(answer, texts);
    EXPECT_EQ(part.p_answerCode.GetChoice(), ResponseAnswer::kSpam);
    ASSERT_EQ(part.p_answerStrings.count(), 1u);
    // The copied list keeps the allocator of the list it came from, so later growth of the part
    // draws on the same one.
    EXPECT_EQ(part.p_answerStrings.element_allocator(), allocator());

    hvn::SequenceOF<ReputationResponsePart> parts(allocator());
    parts.Append(part);
    const CC_ReputationResponsePackets response(answer, parts);
    hvn::CC_Packet packet(allocator());
    packet.SetChoice(hvn::CC_Packet::kReputationResponse);
    *packet.reputation_response() = response;
    EXPECT_EQ(Encoded(packet), kResponsePacket);

    // The values' coding states come along: a list cut after its first text goes on with the second.
    const std::string list = Bytes({0x02, 0x01, 0x61, 0x02, 0x62, 0x63});
    hvn::SequenceOF<hvn::String> partial(allocator());
    // The three bytes are the count 2 and the text "a" with its length.
    ASSERT_EQ(partial.Decode(list.data(), 3).status, hvn::kCodeMoreInput);
    ReputationResponsePart resumed(answer, partial);
    // The rest is 02 62 63, the text "bc" with its length. A list that had lost its state in the
    // copy would take that 02 for a new count and 62 for a text length of 98.
    const hvn::CodeResult rest = resumed.p_answerStrings.Decode(list.data() + 3, 3);
    EXPECT_EQ(rest.status, hvn::kCodeDone);
    ASSERT_EQ(resumed.p_answerStrings.count(), 2u);
    EXPECT_STREQ(resumed.p_answerStrings[1].c_str(), "bc");
}

// Every allocation failing in turn while an answer is chosen, a response is decoded and a
// response is copied or value-constructed: ZAF_ERROR_NO_MEMORY, nothing half made, no leak.
TEST_F(ReputationRecordsTest, AllocationFailures)
{
    ResponseAnswer answer(allocator());
    // Zero means that the very next allocation fails, which is the one SetChoice needs for the
    // flag.
    allocator_.FailAfter(0);
    try {
        answer.SetChoice(ResponseAnswer::kSpam);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
        EXPECT_STREQ(error.GetErrorName(), "ZAF_ERROR_NO_MEMORY");
    }
    allocator_.FailNone();
    // The failed call must not leave the index set, or the answer would claim a choice that has no
    // value behind it.
    EXPECT_TRUE(answer.IsEmpty());

    // Drops the packet's index and length, leaving the 16 bytes of the response record itself.
    const std::string bytes = kResponsePacket.substr(2);
    EXPECT_GT(zaf_test::ExpectCleanAllocationFailures(allocator_, [&] {
        // The record is made inside the callback, so one that fails halfway is destroyed there and
        // passes nothing on to another run.
        CC_ReputationResponsePackets response(allocator());
        EXPECT_TRUE(response.Decode(bytes.data(), bytes.size()).done());
    }), 0u);

    // The source is decoded before failures are switched on, so the callback below covers just the
    // allocations of copying, building and encoding.
    CC_ReputationResponsePackets source(allocator());
    ASSERT_TRUE(source.Decode(bytes.data(), bytes.size()).done());
    EXPECT_GT(zaf_test::ExpectCleanAllocationFailures(allocator_, [&] {
        const CC_ReputationResponsePackets copy(source);
        const CC_ReputationResponsePackets built(source.p_reputationVerdict, source.p_responses);
        EXPECT_EQ(Encoded(built), Encoded(copy));
    }), 0u);
}

}  // namespace
