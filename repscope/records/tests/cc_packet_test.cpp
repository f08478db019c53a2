// The cloud packet: its byte forms, resumable decoding, the alternatives it holds, text forms,
// copies and allocation failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ZUtils/zaf_error.h"
#include "records/cc_packet.h"
#include "record_test.h"
#include "zaf_test/allocation_failures.h"
#include "zaf_test/encode_checks.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/text_output.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/test_allocator.h"

namespace {

using hvn::CC_Packet;
using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::ExpectNoBinaryForm;
using zaf_test::Hex;
using zaf_test::JsonOf;
using zaf_test::OutputRecorder;
using zaf_test::XmlOf;

// The length is passed along with the pointer, so the text does not depend on a closing zero byte.
// The cast needs a size that fits in 32 signed bits.
hvn::String PacketText(const ZafAllocator* allocator, const std::string& text)
{
    return hvn::String(allocator, text.data(), static_cast<std::int32_t>(text.size()));
}

// Both levels are choices, so the packet's index has to be set before reputation_request() has a
// record to give, and the request's index 1 before p_Requests() has a list. Choosing again starts
// afresh: a call with one query followed by a call with two leaves a list of two, not three.
void ReputationRequest(CC_Packet& packet, std::initializer_list<std::string> queries)
{
    packet.SetChoice(CC_Packet::kReputationRequest);
    hvn::CC_ReputationRequestPacket& request = *packet.reputation_request();
    request.SetChoice(1);
    for (const std::string& query : queries)
        request.p_Requests()->Append(PacketText(packet.allocator(), query));
}

// Fills a packet with one spam answer for one query. The part is a local that ends with this
// function, so the list has to hold its own copy, and the part is completed before it is appended.
void ReputationResponse(CC_Packet& packet)
{
    packet.SetChoice(CC_Packet::kReputationResponse);
    hvn::CC_ReputationResponsePackets& response = *packet.reputation_response();
    response.p_reputationVerdict.SetChoice(hvn::ResponseAnswer::kSpam);
    hvn::ReputationResponsePart part(packet.allocator());
    part.p_answerCode.SetChoice(hvn::ResponseAnswer::kSpam);
    part.p_answerStrings.Append(PacketText(packet.allocator(), "4.3.2.1"));
    response.p_responses.Append(part);
}

// One populated packet per alternative; the lists pass their inline room where it is small.
void Populate(CC_Packet& packet, std::int32_t alternative)
{
    // The ASSERT macros below need a function that returns void. A failing one leaves just this
    // function, and the calling test goes on with a partly filled packet.
    const ZafAllocator* allocator = packet.allocator();
    switch (alternative) {
    case CC_Packet::kRequest: {
        packet.SetChoice(alternative);
        hvn::CC_Request& request = *packet.request();
        // The addresses 0 to 32 make 33 elements, one more than the 32 that this list keeps inside
        // itself on the 32-bit target, so both kinds of storage are used.
        for (unsigned long long ip = 0; ip < 33; ++ip)
            request.sender_ip.Append(ip << 20);
        // Index 15 is the last of the 16 bytes of an MD5 digest, so a digest cut short in decoding
        // or copying shows up when the encoded bytes are compared.
        request.sender_email_md5.bytes[15] = 0xEE;
        // Six texts against an inline room of five on the 32-bit target.
        for (int i = 0; i < 6; ++i)
            request.urls.Append(PacketText(allocator, "http://example.org/" + std::to_string(i)));
        hvn::CC_RFTSignature signature(allocator);
        signature.type = 3;
        signature.signature.Append(200ULL);
        request.rft_signatures.Append(signature);
        ASSERT_EQ(request.categories.Assign("cat"), ZAF_OK);
        request.attachments_names_md5_summs.Append(hvn::RAW_MD5Signature());
        // Filled from the inside out: the set goes into the lookup and the lookup into the
        // request. Both lists have an inline capacity of 0 on the 32-bit target, so each level
        // needs storage of its own, which also gives the allocation failure test more places to
        // fail.
        hvn::CC_QLS2Request lookup(allocator);
        hvn::CC_QLS2HashesSet set(allocator);
        set.hashes.Append(5ULL);
        set.hashes_hdr.nh_real = 300;
        lookup.qls2hashes_set.Append(set);
        request.qls2requests.Append(lookup);
        // The map stores pairs, so key and value travel together. The value is left as
        // constructed, which covers a pair with a key and an empty value.
        hvn::MapOF<hvn::String, hvn::String>::storage_value_type pair(allocator);
        ASSERT_EQ(pair.key.Assign("k"), ZAF_OK);
        ASSERT_NE(request.lua_strings.tree().insert(pair), nullptr);
        break;
    }
    case CC_Packet::kResponse: {
        packet.SetChoice(alternative);
        hvn::CC_QLS2Response answer(allocator);
        // A negative status checks that the sign survives encoding and decoding.
        answer.status = -1;
        answer.hashes_res.Append(hvn::CC_QLS2HashesRes());
        packet.response()->qls2responses.Append(answer);
        break;
    }
    case CC_Packet::kNotify: {
        packet.SetChoice(alternative);
        hvn::CC_Notify& notify = *packet.notify();
        notify.rate = -5;
        notify.application_version_build = 313;
        ASSERT_EQ(notify.system_os.Assign("linux"), ZAF_OK);
        hvn::CC_ExecutedRule rule(allocator);
        ASSERT_EQ(rule.rule_id.Assign("R1"), ZAF_OK);
        rule.weight_added = -5;
        // Four copies of one rule, where three fit inline on the 32-bit target. Equal rule ids are
        // no obstacle, since this is a list and not a map.
        for (int i = 0; i < 4; ++i)
            notify.rules.Append(rule);
        break;
    }
    case CC_Packet::kRequest2: {
        packet.SetChoice(alternative);
        // One item serves for three elements: SetChoice replaces what it holds before the next
        // Append, so the list gets the alternatives 10, 11 and 3 in that order.
        hvn::CC_Request2Item item(allocator);
        item.SetChoice(10);
        *item.qls2protocol_version() = 300;
        packet.request2()->Append(item);
        item.SetChoice(11);
        // The explicit length 2 makes this a blob of two raw bytes, not a text.
        item.qls2requests_as_blobs()->Append(hvn::OctetString(allocator, "\x01\x02", 2));
        packet.request2()->Append(item);
        // This alternative keeps the value that SetChoice creates, so an item that nobody filled
        // must have a binary form too.
        item.SetChoice(3);
        packet.request2()->Append(item);
        break;
    }
    case CC_Packet::kResponse2: {
        packet.SetChoice(alternative);
        hvn::CC_Response2Item item(allocator);
        // The index has to be chosen first, since the accessor in the next statement is
        // dereferenced without a check.
        item.SetChoice(3);
        item.reputation_responses()->p_reputationVerdict.SetChoice(hvn::ResponseAnswer::kServerTimeout);
        packet.response2()->Append(item);
        break;
    }
    case CC_Packet::kNotify2: {
        packet.SetChoice(alternative);
        // The first item carries a negative rate, the second just the fresh value of alternative
        // 12.
        hvn::CC_Notify2Item item(allocator);
        item.SetChoice(5);
        *item.rate() = -1;
        packet.notify2()->Append(item);
        item.SetChoice(12);
        packet.notify2()->Append(item);
        break;
    }
    case CC_Packet::kReputationRequest:
        ReputationRequest(packet, {"4.3.2.1", "example.org"});
        break;
    // Stands for index 8 in the loops from 1 to 8. Any other number would land here as well and
    // give a packet whose index differs from the one asked for, which the GetChoice() check in the
    // decoding test would report.
    default:
        ReputationResponse(packet);
        break;
    }
}

// The base fixture supplies allocator(), which the packets are built with, and allocator_, the
// test allocator behind the failure runs.
class CCPacketTest : public repscope_test::RecordTest {};

// The empty index -1 is written as a 64-bit number in groups of seven bits: nine bytes FF carry 63
// one bits and the closing 01 carries the last. No length follows it, unlike the other indexes.
TEST_F(CCPacketTest, EmptyPacketIsTheTenByteIndexAlone)
{
    CC_Packet packet(allocator());
    EXPECT_TRUE(packet.IsEmpty());
    EXPECT_EQ(packet.GetChoice(), -1);
    EXPECT_STREQ(packet.TypeName(), "CC_Packet");
    EXPECT_EQ(Hex(Encoded(packet)), "FF FF FF FF FF FF FF FF FF 01");
    // The extra byte 07 would be a valid index of its own. Decoding has to stop before it, which
    // is why the count below is 10 and not 11.
    const std::string bytes = Encoded(packet) + "\x07";
    CC_Packet decoded(allocator());
    // The target starts with a notify record, so the decode must also drop what was there before.
    decoded.SetChoice(CC_Packet::kNotify);
    const hvn::CodeResult result = decoded.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, 10u);
    EXPECT_TRUE(decoded.IsEmpty());
    EXPECT_EQ(XmlOf(packet), "<CC_Packet></CC_Packet>");
    EXPECT_EQ(JsonOf(packet), "{}");
}

// Traces the nesting of index and length. In the first form 07 is the packet's index and 03 its
// length; inside, 01 is the request's index, 01 the length of its list and 00 the count of texts.
TEST_F(CCPacketTest, ReputationRequestBytes)
{
    CC_Packet packet(allocator());
    ReputationRequest(packet, {});
    EXPECT_EQ(Hex(Encoded(packet)), "07 03 01 01 00") << "index, length, the record with an empty list";
    // Resetting empties the request but leaves the packet's choice. The length becomes 0A because
    // the inner record is now the ten-byte empty index.
    packet.reputation_request()->ResetCodingState();
    EXPECT_EQ(Hex(Encoded(packet)), "07 0A FF FF FF FF FF FF FF FF FF 01");

    // The text takes 1 + 7 bytes and the count 1, which gives the inner length 09; the inner index
    // and length add 2, which gives 0B.
    ReputationRequest(packet, {"4.3.2.1"});
    EXPECT_EQ(Hex(Encoded(packet)), "07 0B 01 09 01 07 34 2E 33 2E 32 2E 31");
    // The inner length is 1 + (1 + 7) + (1 + 11) = 21, or 15 in hex, and the outer one is 2 more,
    // 17 in hex. Index and length of the packet bring the total to 25 bytes.
    ReputationRequest(packet, {"4.3.2.1", "example.com"});
    const std::string two = Encoded(packet);
    EXPECT_EQ(Hex(two.substr(0, 5)), "07 17 01 15 02");
    EXPECT_EQ(two.size(), 2u + 0x17);
}

TEST_F(CCPacketTest, ReputationResponseBytes)
{
    // After index 08 and length 16 come the verdict (index 3, length 1, flag 1), the count of one
    // part, the part's answer code in the same three bytes, the count of one text, the text's
    // length 7 and its characters: 3 + 1 + 3 + 1 + 1 + 7 = 16.
    const std::string bytes = Bytes({0x08, 0x10, 0x03, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x07, 0x34,
                                     0x2E, 0x33, 0x2E, 0x32, 0x2E, 0x31});
    CC_Packet packet(allocator());
    const hvn::CodeResult result = packet.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, 18u);
    ASSERT_NE(packet.reputation_response(), nullptr);
    const hvn::CC_ReputationResponsePackets& response = *packet.reputation_response();
    EXPECT_EQ(response.p_reputationVerdict.GetChoice(), hvn::ResponseAnswer::kSpam);
    ASSERT_EQ(response.p_responses.count(), 1u);
    EXPECT_EQ(response.p_responses[0].p_answerCode.GetChoice(), hvn::ResponseAnswer::kSpam);
    ASSERT_EQ(response.p_responses[0].p_answerStrings.count(), 1u);
    EXPECT_STREQ(response.p_responses[0].p_answerStrings[0].c_str(), "4.3.2.1");

    CC_Packet built(allocator());
    ReputationResponse(built);
    EXPECT_EQ(Encoded(built), bytes);

    // Each cut gets a new packet, because a packet that asked for more input keeps its coding
    // state and would take the next call as a continuation.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CC_Packet partial(allocator());
        EXPECT_EQ(partial.Decode(bytes.data(), cut).status, hvn::kCodeMoreInput) << cut;
    }
    // The announced length bounds the alternative: one byte short fails, one byte more is skipped.
    std::string short_length = bytes;
    // With 15 bytes announced, the text has 6 left for its 7 characters. More input could not
    // help, so the result is a failure and not a request for more, although the missing byte is
    // there.
    short_length[1] = 0x0F;
    CC_Packet refused(allocator());
    EXPECT_EQ(refused.Decode(short_length.data(), short_length.size()).status, hvn::kCodeFailed);
    // The length 17 takes in the byte EE but not 99, so 2 + 17 = 19 of the 20 bytes are consumed
    // and the last one is left for the caller.
    std::string longer = bytes + "\xEE\x99";
    longer[1] = 0x11;
    CC_Packet skipped(allocator());
    const hvn::CodeResult extra = skipped.Decode(longer.data(), longer.size());
    EXPECT_EQ(extra.status, hvn::kCodeDone);
    EXPECT_EQ(extra.count, 19u);
}

// Index 9 is followed by length 3 and the bytes 61 62 63; 44 lies behind the record. The index is
// remembered without a value, so the packet is neither empty nor encodable, and a copy is in the
// same state.
TEST_F(CCPacketTest, UnknownAlternativeIsSkippedByItsLength)
{
    const std::string bytes = Bytes({0x09, 0x03, 0x61, 0x62, 0x63, 0x44});
    // The splits run from nothing at all to the whole record, so the skipping itself must also
    // resume in the middle of the three bytes.
    for (std::size_t split = 0; split <= 5; ++split) {
        CC_Packet packet(allocator());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(packet, bytes, split);
        EXPECT_EQ(result.last.status, hvn::kCodeDone) << split;
        EXPECT_EQ(result.consumed, 5u) << split;
        EXPECT_EQ(packet.GetChoice(), 9);
        EXPECT_FALSE(packet.IsEmpty());
        const CC_Packet copy(packet);
        EXPECT_EQ(copy.GetChoice(), 9) << "copied as a number";
        ExpectNoBinaryForm(packet);
        ExpectNoBinaryForm(copy);
    }
}

// Any index but -1 is followed by a length, so a record that holds an index without its value
// has no binary form: neither it nor a record around it encodes, and nothing is written for it.
TEST_F(CCPacketTest, AnAlternativeWithoutItsValueDoesNotEncode)
{
    // Selecting an index that the packet does not know is accepted and leaves a number without a
    // value; the refusal comes later, from Encode.
    CC_Packet chosen(allocator());
    chosen.SetChoice(9);
    ExpectNoBinaryForm(chosen);

    CC_Packet answer(allocator());
    ReputationResponse(answer);
    // Index 2 has no entry among the alternatives of ResponseAnswer, which go from 1 to 3. The
    // rest of the packet is valid, so the failure has to travel up from the innermost record.
    answer.reputation_response()->p_responses[0].p_answerCode.SetChoice(2);
    ExpectNoBinaryForm(answer.reputation_response()->p_responses[0].p_answerCode);
    OutputRecorder recorder;
    EXPECT_EQ(answer.Encode(OutputRecorder::Write, &recorder).status, hvn::kCodeFailed);
    // Without a writer Encode just measures, and it must refuse here too, or a caller would get a
    // size for a form that cannot be written.
    EXPECT_EQ(answer.Encode(nullptr, nullptr).status, hvn::kCodeFailed);

    // An answer whose overall code this version does not know decodes, but is not written back.
    const std::string bytes = Bytes({0x08, 0x06, 0x09, 0x03, 0x61, 0x62, 0x63, 0x00});
    // The length 6 covers the verdict with index 9, length 3 and three skipped bytes, then 00 for
    // an empty list of parts. The skipped bytes are not kept, which is why encoding fails
    // afterwards.
    CC_Packet decoded(allocator());
    ASSERT_TRUE(decoded.Decode(bytes.data(), bytes.size()).done());
    ASSERT_NE(decoded.reputation_response(), nullptr);
    EXPECT_EQ(decoded.reputation_response()->p_reputationVerdict.GetChoice(), 9);
    EXPECT_EQ(decoded.Encode(nullptr, nullptr).status, hvn::kCodeFailed);
    // The empty index still stands alone.
    decoded.reputation_response()->p_reputationVerdict.SetChoice(hvn::ChoiceRecord::kEmpty);
    // The length is 0B because the empty verdict takes ten bytes and the count of parts one.
    EXPECT_EQ(Hex(Encoded(decoded)), "08 0B FF FF FF FF FF FF FF FF FF 01 00");
}

// The 130 characters push the lengths past 127, the most that one byte can hold. The text takes 2
// + 130 bytes, the list 133, the request 1 + 2 + 133 = 136, and 136 is written as 88 01.
TEST_F(CCPacketTest, InputCutInsideTheLength)
{
    CC_Packet packet(allocator());
    ReputationRequest(packet, {std::string(130, 'q')});
    const std::string bytes = Encoded(packet);
    ASSERT_EQ(Hex(bytes.substr(0, 3)), "07 88 01");
    CC_Packet decoded(allocator());
    // Two bytes hold the index and the first half of the length. A number that is incomplete is
    // not consumed, so the count stops at 1 and the byte 88 has to be presented again.
    const hvn::CodeResult first = decoded.Decode(bytes.data(), 2);
    EXPECT_EQ(first.status, hvn::kCodeMoreInput);
    EXPECT_EQ(first.count, 1u) << "the index alone";
    // Starts at the first unconsumed byte, not at the first unseen one; going on from offset 2
    // would lose half of the length.
    const hvn::CodeResult rest = decoded.Decode(bytes.data() + 1, bytes.size() - 1);
    EXPECT_EQ(rest.status, hvn::kCodeDone);
    EXPECT_EQ(rest.count, bytes.size() - 1);
    EXPECT_EQ(Encoded(decoded), bytes);
    EXPECT_TRUE(decoded.coding_state().idle());

    CC_Packet cut(allocator());
    // The high bit of 87 says that another byte follows, so not even the index is complete.
    // Nothing is consumed, and the same call can be repeated with the same result.
    const std::string index_only = Bytes({0x87});
    EXPECT_EQ(cut.Decode(index_only.data(), 1).status, hvn::kCodeMoreInput);
    EXPECT_EQ(cut.Decode(index_only.data(), 1).count, 0u);
    EXPECT_EQ(cut.Decode(nullptr, 1).status, hvn::kCodeFailed);
}

// Runs each alternative through measuring, decoding in two pieces, copying and assigning. The
// encoded bytes serve as the measure of equality throughout.
TEST_F(CCPacketTest, EveryAlternativeDecodesBackAndCopies)
{
    for (std::int32_t alternative = 1; alternative <= 8; ++alternative) {
        CC_Packet packet(allocator());
        Populate(packet, alternative);
        EXPECT_EQ(packet.GetChoice(), alternative);
        const std::string bytes = Encoded(packet);
        EXPECT_EQ(packet.Encode(nullptr, nullptr).count, bytes.size()) << alternative;
        // Indexes below 128 fit in one byte, so the first byte is the alternative itself.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), alternative);
        // Covers the two ends, the place right after the index, and two places that depend on the
        // size and so fall at different depths in different alternatives.
        for (const std::size_t split : {std::size_t{0}, std::size_t{1}, bytes.size() / 3, bytes.size() / 2, bytes.size()}) {
            CC_Packet decoded(allocator());
            const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, bytes, split);
            ASSERT_EQ(result.last.status, hvn::kCodeDone) << alternative << " " << split;
            EXPECT_EQ(result.consumed, bytes.size()) << alternative << " " << split;
            EXPECT_EQ(Encoded(decoded), bytes) << alternative << " " << split;
        }
        const CC_Packet copy(packet);
        EXPECT_EQ(Encoded(copy), bytes) << alternative;
        EXPECT_EQ(copy.allocator(), allocator());

        // Declared ahead of the packet that uses it, so that the packet is destroyed first and can
        // still return its blocks.
        zaf_test::TestAllocator other;
        CC_Packet assigned(other.get());
        // The target already holds a request, so the assignment has to discard old content as well
        // as take the new. It keeps its own allocator, whereas the copy above takes that of its
        // source.
        ReputationRequest(assigned, {"old"});
        assigned = packet;
        EXPECT_EQ(assigned.allocator(), other.get());
        EXPECT_EQ(Encoded(assigned), bytes) << alternative;
        // Emptying the source shows that the assigned packet shares no storage with it.
        packet.ResetCodingState();
        EXPECT_TRUE(packet.IsEmpty());
        EXPECT_EQ(Encoded(assigned), bytes) << "a deep copy";
    }
}

// Each level starts on a new line, four spaces deeper. Members are tagged with their field names,
// list elements with the names of their types, and a flag is written as 1.
TEST_F(CCPacketTest, TextFormOfTheReputationResponse)
{
    CC_Packet packet(allocator());
    ReputationResponse(packet);
    const std::string text = XmlOf(packet);
    EXPECT_EQ(text, "<CC_Packet>"
                    "\n    <reputation_response>"
                    "\n        <p_reputationVerdict>"
                    "\n            <p_spam>1</p_spam>"
                    "\n        </p_reputationVerdict>"
                    "\n        <p_responses>"
                    "\n            <ReputationResponsePart>"
                    "\n                <p_answerCode>"
                    "\n                    <p_spam>1</p_spam>"
                    "\n                </p_answerCode>"
                    "\n                <p_answerStrings>"
                    "\n                    <String>4.3.2.1</String>"
                    "\n                </p_answerStrings>"
                    "\n            </ReputationResponsePart>"
                    "\n        </p_responses>"
                    "\n    </reputation_response>"
                    "\n</CC_Packet>");
    CC_Packet read(allocator());
    const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), 0, nullptr);
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, text.size());
    EXPECT_EQ(Encoded(read), Encoded(packet));
    // One character short, the closing tag lacks its final bracket. That counts as input still to
    // come and not as malformed text.
    EXPECT_EQ(read.ReadXml(text.data(), text.size() - 1, 0, nullptr).status, hvn::kCodeMoreInput);

    CC_Packet request(allocator());
    ReputationRequest(request, {"4.3.2.1"});
    // A list is written in braces with a comma after each element, the last one included, while
    // the single member of a record has none.
    EXPECT_EQ(JsonOf(request), "{"
                             "\n    \"reputation_request\":{"
                             "\n        \"p_Requests\":{"
                             "\n            \"4.3.2.1\","
                             "\n        }"
                             "\n    }"
                             "\n}");
    // A depth of 1 puts a line break and four spaces ahead of the packet, and the given name
    // replaces the type name in its outer tags.
    EXPECT_EQ(XmlOf(request, 1, "packet"), "\n    <packet>"
                                         "\n        <reputation_request>"
                                         "\n            <p_Requests>"
                                         "\n                <String>4.3.2.1</String>"
                                         "\n            </p_Requests>"
                                         "\n        </reputation_request>"
                                         "\n    </packet>");
}

// The names request2 and request3 both begin with request, so matching by prefix would choose the
// wrong alternative. The unknown request3 is skipped, which leaves the packet empty while the read
// still succeeds.
TEST_F(CCPacketTest, TextReaderTakesAlternativesByTheirWholeName)
{
    // Of the result just the status is compared with the table. The count of a successful read
    // must be the size of the text, so the zeros in the table stand for nothing.
    struct Case {
        std::string inner;
        hvn::CodeResult result;
        std::int32_t choice;
    };
    const std::string request2 = "\n    <request2></request2>";
    const std::string notify2 = "\n    <notify2>\n        <CC_Notify2Item>\n            <status>5</status>"
                                "\n        </CC_Notify2Item>\n    </notify2>";
    const std::string other = "\n    <request3>x</request3>";
    // A request holds a digest, whose text is never read back: the alternative is chosen, then fails.
    const std::string request = "\n    <request>\n        <sender_ip></sender_ip>\n        <b_sender_ip></b_sender_ip>"
                                "\n        <sender_email_md5></sender_email_md5>";
    const Case cases[] = {
        {request2, {hvn::kCodeDone, 0}, CC_Packet::kRequest2},
        {notify2, {hvn::kCodeDone, 0}, CC_Packet::kNotify2},
        {other, {hvn::kCodeDone, 0}, -1},
        {"", {hvn::kCodeDone, 0}, -1},
        {request, {hvn::kCodeFailed, 0}, CC_Packet::kRequest},
    };
    for (const Case& c : cases) {
        // The line break before the closing tag belongs to a packet with content; an empty one
        // closes on the same line.
        const std::string text = "<CC_Packet>" + c.inner + (c.inner.empty() ? "" : "\n") + "</CC_Packet>";
        CC_Packet packet(allocator());
        // Starts with a response so that the cases expecting -1 prove that reading clears the old
        // choice.
        packet.SetChoice(CC_Packet::kResponse);
        const hvn::CodeResult result = packet.ReadXml(text.data(), text.size(), 0, nullptr);
        EXPECT_EQ(result.status, c.result.status) << c.inner;
        if (result.done()) {
            EXPECT_EQ(result.count, text.size()) << c.inner;
        }
        EXPECT_EQ(packet.GetChoice(), c.choice) << c.inner;
    }
    CC_Packet packet(allocator());
    const std::string read = "<CC_Packet>" + notify2 + "\n</CC_Packet>";
    ASSERT_TRUE(packet.ReadXml(read.data(), read.size(), 0, nullptr).done());
    ASSERT_EQ(packet.notify2()->count(), 1u);
    EXPECT_EQ(*(*packet.notify2())[0].status(), 5u);
    // The outer tag must carry the type name when no other name is given, so this text is refused.
    const std::string wrong = "<CC_Other></CC_Other>";
    EXPECT_EQ(packet.ReadXml(wrong.data(), wrong.size(), 0, nullptr).status, hvn::kCodeFailed);
}

// Every allocation failing in turn, in selecting, decoding and copying: ZAF_ERROR_NO_MEMORY
// comes out, the packet holds no half-made alternative and no block leaks.
TEST_F(CCPacketTest, AllocationFailuresInTurn)
{
    CC_Packet packet(allocator());
    // Makes the very next allocation fail, which is one that SetChoice needs for the response
    // record.
    allocator_.FailAfter(0);
    try {
        packet.SetChoice(CC_Packet::kReputationResponse);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
        EXPECT_STREQ(error.GetErrorName(), "ZAF_ERROR_NO_MEMORY");
    }
    // Lifted before the loop below, whose packets need working allocations to be filled.
    allocator_.FailNone();
    EXPECT_TRUE(packet.IsEmpty());
    EXPECT_EQ(packet.reputation_response(), nullptr);

    for (std::int32_t alternative = 1; alternative <= 8; ++alternative) {
        std::string bytes;
        {
            // The inner block ends the source packet before the failures begin, so the decode runs
            // from plain bytes with none of the source's blocks still held.
            CC_Packet source(allocator());
            Populate(source, alternative);
            bytes = Encoded(source);
        }
        EXPECT_GT(zaf_test::ExpectCleanAllocationFailures(allocator_, [&] {
            // The target is built inside the lambda, so no run inherits the half-finished coding
            // state of the one before.
            CC_Packet target(allocator());
            EXPECT_TRUE(target.Decode(bytes.data(), bytes.size()).done()) << alternative;
        }), 0u);

        // Filled outside the lambda, so that the failures strike the copy and not the making of
        // its source.
        CC_Packet source(allocator());
        Populate(source, alternative);
        EXPECT_GT(zaf_test::ExpectCleanAllocationFailures(allocator_, [&] { const CC_Packet copy(source); }), 0u);
    }
}

}  // namespace
