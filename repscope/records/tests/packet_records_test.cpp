// The records below the cloud packet's older alternatives: signatures and executed rules, the
// urgent-lookup records, the version-1 request, response and notify, and the version-2 items.
// Their byte forms, resumed decodes, text forms and value construction.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "records/cc_packet.h"
#include "records/sequence_instances.h"
#include "records/signature_records.h"
#include "records/urgent_lookup_records.h"
#include "records/version1_records.h"
#include "records/version2_items.h"
#include "record_test.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/text_output.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::Hex;
using zaf_test::JsonOf;
using zaf_test::XmlOf;

// A default record of the type: records of numbers alone take no allocator.
template <class Record>
Record FreshRecord(const ZafAllocator* allocator)
{
    // The test is resolved at compile time and the branch not taken is never instantiated, so a
    // record type that lacks one of the two constructors still compiles. CC_QLS2HashesHDR and
    // CC_QLS2HashesRes are default-constructed in this file, while CC_ExecutedRule takes the
    // allocator.
    if constexpr (std::is_constructible_v<Record, const ZafAllocator*>)
        return Record(allocator);
    else
        return Record();
}

// Fixture that adds a list builder and the byte check that most of the byte tests go through. The
// tests of cut input and of texts drive Decode and ReadXml themselves, because they look at state
// in the middle of a decode or expect a failure.
class PacketRecordsTest : public repscope_test::RecordTest {
protected:
    // Builds a list on the fixture's allocator, in the order given. Numbers({}) gives an empty
    // list, which encodes as a single 00 count.
    hvn::SequenceOF<unsigned long long> Numbers(std::initializer_list<unsigned long long> values) const
    {
        hvn::SequenceOF<unsigned long long> list(allocator());
        for (const unsigned long long value : values)
            list.Append(value);
        return list;
    }

    // The record encodes to the bytes (and measures them), and a fresh record of its type decodes
    // them back at every split into two pieces, to the same bytes; so does a copy.
    template <class Record>
    void ExpectBytes(const Record& record, const std::string& hex)
    {
        // These bytes serve as the reference for all that follows, so the hex comparison on the
        // next line is what ties the round trips to the expected wire form.
        const std::string bytes = Encoded(record);
        EXPECT_EQ(Hex(bytes), hex) << record.TypeName();
        // With a null output Encode writes nothing and reports the size alone. That size has to
        // equal what a real encode produces, or a caller that measures first would reserve the
        // wrong room.
        EXPECT_EQ(record.Encode(nullptr, nullptr).count, bytes.size()) << record.TypeName();
        // Both ends are included: split 0 gives an empty first piece and split bytes.size() an
        // empty second one. A 5-byte form is therefore decoded 6 times.
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
            // A new record for each split, so that nothing decoded at one split can hide a field
            // missed at the next.
            Record decoded = FreshRecord<Record>(allocator());
            const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, bytes, split);
            // A fatal failure here leaves only this helper, not the test that called it, so the
            // test's later ExpectBytes calls still run.
            ASSERT_EQ(result.last.status, hvn::kCodeDone) << hex << " " << split;
            EXPECT_EQ(result.consumed, bytes.size()) << hex << " " << split;
            EXPECT_EQ(Encoded(decoded), bytes) << hex << " " << split;
            // A finished decode must leave no resume position behind, otherwise the next Decode on
            // the same record would start in the middle.
            EXPECT_TRUE(decoded.coding_state().idle()) << hex << " " << split;
        }
        const Record copy(record);
        EXPECT_EQ(Encoded(copy), bytes) << hex;
    }
};

TEST_F(PacketRecordsTest, SignatureAndRuleBytes)
{
    // Numbers are written seven bits at a time, lowest first, with the high bit set on each byte
    // but the last. 200 is 1 * 128 + 72, so it becomes 48 with the high bit added, C8, and then
    // 01. In front stand the type 03 and the count 02.
    ExpectBytes(hvn::CC_RFTSignature(3, Numbers({1, 200})), "03 02 01 C8 01");
    // An octet string is its length and then its raw bytes, so AB and CD appear unchanged after
    // 02, where the number list above would have split them into groups of seven bits.
    ExpectBytes(hvn::CC_RFTSignature2(1, hvn::OctetString(allocator(), "\xAB\xCD", 2)), "01 02 AB CD");
    const hvn::CC_ExecutedRule rule(Text("R1"), -5);
    // A negative number is widened to 64 bits before it is written, so it takes ten bytes however
    // small it is: -5 gives FB, eight times FF, and 01. With the three bytes of rule_id the record
    // is 13 bytes long.
    ExpectBytes(rule, "02 52 31 FB FF FF FF FF FF FF FF FF 01");
    hvn::CC_ExecutedRule decoded(allocator());
    const std::string bytes = Encoded(rule);
    // ExpectBytes compares encodings only. Reading the fields directly shows that the ten bytes
    // come back as the signed value -5 and that the string ends where it should.
    ASSERT_TRUE(decoded.Decode(bytes.data(), bytes.size()).done());
    EXPECT_EQ(decoded.weight_added, -5);
    EXPECT_STREQ(decoded.rule_id.c_str(), "R1");

    ExpectBytes(hvn::CC_RFTSignature(allocator()), "00 00");
    ExpectBytes(hvn::CC_RFTSignature2(allocator()), "00 00");
    ExpectBytes(hvn::CC_ExecutedRule(allocator()), "00 00");

    // Cut inside weight_added: only rule_id is consumed, and the number is presented again whole.
    for (std::size_t cut = 3; cut < bytes.size(); ++cut) {
        // The cuts run from 3, where no byte of weight_added has arrived, to 12, where only its
        // last byte is missing. Decode does not keep a partial number: it reports the bytes up to
        // the last whole field, and the caller has to present the rest again from there.
        hvn::CC_ExecutedRule partial(allocator());
        const hvn::CodeResult first = partial.Decode(bytes.data(), cut);
        EXPECT_EQ(first.status, hvn::kCodeMoreInput) << cut;
        EXPECT_EQ(first.count, 3u) << cut;
        // Resumes at offset 3, the count the first call returned, and not at the cut. The record
        // remembers that rule_id is done, so these ten bytes are taken as weight_added.
        const hvn::CodeResult rest = partial.Decode(bytes.data() + 3, bytes.size() - 3);
        EXPECT_EQ(rest.status, hvn::kCodeDone) << cut;
        EXPECT_EQ(rest.count, bytes.size() - 3) << cut;
        EXPECT_EQ(partial.weight_added, -5) << cut;
    }
}

TEST_F(PacketRecordsTest, SignatureAndRuleTexts)
{
    // The value holds a markup character and a control byte, so both kinds of XML escape show:
    // &lt; for the first and &#x01; for the second.
    const hvn::CC_RFTSignature2 signature(7, hvn::OctetString(allocator(), "<\x01", 2));
    EXPECT_EQ(XmlOf(signature), "<CC_RFTSignature2>"
                                "\n    <type>7</type>"
                                "\n    <signature>&lt;&#x01;</signature>"
                                "\n</CC_RFTSignature2>");
    // JSON has no form for octet strings here and writes a fixed word in place of the value.
    // Records also put a comma after their last field, and the expected texts in this file depend
    // on it.
    EXPECT_EQ(JsonOf(signature), "{"
                                 "\n    \"type\":7,"
                                 "\n    \"signature\":\"notsupported\","
                                 "\n}");
    const hvn::CC_ExecutedRule rule(Text("R1"), -5);
    EXPECT_EQ(JsonOf(rule), "{\n    \"rule_id\":\"R1\",\n    \"weight_added\":-5,\n}");
    const hvn::CC_RFTSignature numbers(3, Numbers({1, 200}));
    EXPECT_EQ(XmlOf(numbers), "<CC_RFTSignature>"
                              "\n    <type>3</type>"
                              "\n    <signature>"
                              "\n        <uint64-t>1</uint64-t>"
                              "\n        <uint64-t>200</uint64-t>"
                              "\n    </signature>"
                              "\n</CC_RFTSignature>");

    // What the text writer does not escape reads back.
    const std::string rule_text = XmlOf(rule);
    hvn::CC_ExecutedRule read_rule(allocator());
    ASSERT_TRUE(read_rule.ReadXml(rule_text.data(), rule_text.size(), 0, nullptr).done());
    EXPECT_EQ(Encoded(read_rule), Encoded(rule));
    // Writer and reader are given the same depth, 1, so the reader meets the indentation it
    // expects. The other round trips of texts use depth 0.
    const std::string numbers_text = XmlOf(numbers, 1);
    hvn::CC_RFTSignature read_numbers(allocator());
    ASSERT_TRUE(read_numbers.ReadXml(numbers_text.data(), numbers_text.size(), 1, nullptr).done());
    EXPECT_EQ(Encoded(read_numbers), Encoded(numbers));
    const hvn::CC_RFTSignature2 plain(1, hvn::OctetString(allocator(), "sig", 3));
    const std::string plain_text = XmlOf(plain);
    hvn::CC_RFTSignature2 read_plain(allocator());
    ASSERT_TRUE(read_plain.ReadXml(plain_text.data(), plain_text.size(), 0, nullptr).done());
    EXPECT_EQ(Encoded(read_plain), Encoded(plain));
}

TEST_F(PacketRecordsTest, UrgentLookupBytes)
{
    // 300 is 2 * 128 + 44, so nh_real is written as AC 02. This two-byte number is what gives the
    // cuts further down a place inside a field.
    const hvn::CC_QLS2HashesHDR header(1, 0, 300);
    ExpectBytes(header, "01 00 AC 02");
    const hvn::CC_QLS2HashesSet set(Numbers({5}), header, 2);
    // The parts follow one another with no length between them: the list 01 05, the header 01 00
    // AC 02, then sh_ver 02. The nested header can thus be found only by decoding what stands
    // before it.
    ExpectBytes(set, "01 05 01 00 AC 02 02");
    hvn::SequenceOF<hvn::CC_QLS2HashesRes> results(allocator());
    hvn::SequenceOF<hvn::CC_QLS2HashesSet> sets(allocator());
    const hvn::CC_QLS2Response response(results, sets, -1, 0);
    ExpectBytes(response, "00 00 FF FF FF FF FF FF FF FF FF 01 00");
    ExpectBytes(hvn::CC_QLS2HashesRes(7, 128, 0, 1), "07 80 01 00 01");
    ExpectBytes(hvn::CC_QLS2Request(allocator()), "00");
    ExpectBytes(hvn::CC_QLS2Response(allocator()), "00 00 00 00");
    ExpectBytes(hvn::CC_QLS2HashesHDR(), "00 00 00");
    ExpectBytes(hvn::CC_QLS2HashesRes(), "00 00 00 00");
    ExpectBytes(hvn::CC_QLS2HashesSet(allocator()), "00 00 00 00 00");

    const std::string response_bytes = Encoded(response);
    hvn::CC_QLS2Response decoded_response(allocator());
    ASSERT_TRUE(decoded_response.Decode(response_bytes.data(), response_bytes.size()).done());
    EXPECT_EQ(decoded_response.status, -1);

    // A header cut inside nh_real: two bytes, then the number presented again.
    const std::string first_piece = Bytes({0x01, 0x00, 0xAC});
    hvn::CC_QLS2HashesHDR decoded;
    const hvn::CodeResult first = decoded.Decode(first_piece.data(), first_piece.size());
    EXPECT_EQ(first.status, hvn::kCodeMoreInput);
    EXPECT_EQ(first.count, 2u);
    // The second piece starts with AC again, because the first call counted two bytes and left the
    // unfinished number to the caller. Passing 02 alone would decode as nh_real 2.
    const std::string second_piece = Bytes({0xAC, 0x02});
    const hvn::CodeResult second = decoded.Decode(second_piece.data(), second_piece.size());
    EXPECT_EQ(second.status, hvn::kCodeDone);
    EXPECT_EQ(second.count, 2u);
    EXPECT_EQ(decoded.nh, 1u);
    EXPECT_EQ(decoded.nh_real, 300u);

    // A hash set cut inside its header stays on the header, which keeps its own place.
    const std::string set_bytes = Encoded(set);
    hvn::CC_QLS2HashesSet partial(allocator());
    // Four of the seven bytes: the list takes two, and the header's nh and flags one each. All
    // four are consumed, since the cut falls between two numbers.
    const hvn::CodeResult cut = partial.Decode(set_bytes.data(), 4);
    EXPECT_EQ(cut.status, hvn::kCodeMoreInput);
    EXPECT_EQ(cut.count, 4u);
    // Two positions are kept at once. The set waits at its second field, the header, and the
    // header waits at its third, nh_real. The next call needs both to go on with AC 02.
    EXPECT_EQ(partial.coding_state().step, 1);
    EXPECT_EQ(partial.hashes_hdr.coding_state().step, 2);
    const hvn::CodeResult rest = partial.Decode(set_bytes.data() + 4, set_bytes.size() - 4);
    EXPECT_EQ(rest.status, hvn::kCodeDone);
    EXPECT_EQ(Encoded(partial), set_bytes);

    // The lists grow past their inline room and keep their order.
    hvn::CC_QLS2Response grown(allocator());
    // One element more than fits in the list's inline room, so the append in the loop has to move
    // the elements to allocated storage. Using the constant keeps the test valid if the capacity
    // changes.
    const std::uint32_t many = hvn::SequenceOF<hvn::CC_QLS2HashesRes>::kInlineCapacity + 1;
    // The loop index goes into clid, so that the last element can be recognised after the round
    // trip and a lost or reordered element would show.
    for (std::uint32_t i = 0; i < many; ++i)
        grown.hashes_res.Append(hvn::CC_QLS2HashesRes(i, 128, 0, 1));
    grown.hashes_set.Append(set);
    grown.hashes_set.Append(set);
    EXPECT_FALSE(grown.hashes_res.uses_inline_room());
    const std::string grown_bytes = Encoded(grown);
    hvn::CC_QLS2Response read_grown(allocator());
    ASSERT_TRUE(read_grown.Decode(grown_bytes.data(), grown_bytes.size()).done());
    ASSERT_EQ(read_grown.hashes_res.count(), many);
    EXPECT_EQ(read_grown.hashes_res[many - 1].clid, many - 1);
    EXPECT_EQ(Encoded(read_grown), grown_bytes);
}

TEST_F(PacketRecordsTest, UrgentLookupTexts)
{
    // The set's sh_ver is 2 and the response's is 3, so the two fields of the same name can be
    // told apart in the expected text.
    hvn::SequenceOF<hvn::CC_QLS2HashesSet> sets(allocator());
    sets.Append(hvn::CC_QLS2HashesSet(Numbers({5}), hvn::CC_QLS2HashesHDR(1, 0, 300), 2));
    hvn::SequenceOF<hvn::CC_QLS2HashesRes> results(allocator());
    results.Append(hvn::CC_QLS2HashesRes(7, 128, 0, 1));
    const hvn::CC_QLS2Response response(results, sets, -1, 3);
    // The expected layout restarts the indentation for list elements: an element opens at eight
    // spaces, but its fields stand at four and its closing brace at none. A nested record such as
    // hashes_hdr does indent from its parent. Lists are written in braces, without names for their
    // elements.
    EXPECT_EQ(JsonOf(response), "{"
                                "\n    \"hashes_res\":{"
                                "\n        {"
                                "\n    \"clid\":7,"
                                "\n    \"w\":128,"
                                "\n    \"flags\":0,"
                                "\n    \"clnum\":1,"
                                "\n},"
                                "\n    },"
                                "\n    \"hashes_set\":{"
                                "\n        {"
                                "\n    \"hashes\":{"
                                "\n        5,"
                                "\n    },"
                                "\n    \"hashes_hdr\":{"
                                "\n        \"nh\":1,"
                                "\n        \"flags\":0,"
                                "\n        \"nh_real\":300,"
                                "\n    },"
                                "\n    \"sh_ver\":2,"
                                "\n},"
                                "\n    },"
                                "\n    \"status\":-1,"
                                "\n    \"sh_ver\":3,"
                                "\n}");
    const std::string text = XmlOf(response);
    EXPECT_NE(text.find("\n    <status>-1</status>"), std::string::npos) << text;
    // In XML, unlike JSON, the elements of a list keep their true depth: hashes_set at 4, the
    // element at 8, hashes_hdr at 12 and nh at 16 spaces.
    EXPECT_NE(text.find("\n            <hashes_hdr>\n                <nh>1</nh>"), std::string::npos) << text;
    hvn::CC_QLS2Response read(allocator());
    ASSERT_TRUE(read.ReadXml(text.data(), text.size(), 0, nullptr).done()) << text;
    EXPECT_EQ(Encoded(read), Encoded(response));
    const hvn::CC_QLS2Request request(sets);
    const std::string request_text = XmlOf(request);
    hvn::CC_QLS2Request read_request(allocator());
    ASSERT_TRUE(read_request.ReadXml(request_text.data(), request_text.size(), 0, nullptr).done()) << request_text;
    EXPECT_EQ(Encoded(read_request), Encoded(request));
}

TEST_F(PacketRecordsTest, VersionOneBytes)
{
    ExpectBytes(hvn::CC_Notify(allocator()), "00 00 00 00 00 00 00 00 00 00 00 00");
    ExpectBytes(hvn::CC_Response(allocator()), "00 00");
    // Nine fields in 24 bytes: the digest has a fixed size and is written raw, without a length,
    // so it takes 16 zero bytes. The other eight are empty or zero and take one byte each.
    ExpectBytes(hvn::CC_Request(allocator()), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    hvn::CC_Notify notify(allocator());
    // Only the third and the fifth field are set, so their places in the output show the binary
    // order: two empty lists, status 01, one zero, then the ten bytes of rate.
    notify.status = 1;
    notify.rate = -1;
    ExpectBytes(notify, "00 00 01 00 FF FF FF FF FF FF FF FF FF 01 00 00 00 00 00 00 00");

    // Value construction copies every field, in binary order.
    hvn::SequenceOF<hvn::CC_ExecutedRule> rules(allocator());
    rules.Append(hvn::CC_ExecutedRule(Text("R1"), -5));
    // Neighbouring fields get different values so that two swapped arguments would change the
    // bytes. The -6 becomes FA, eight times FF and 01, the string follows as 02 6F 73, and the
    // closing 00 is the empty map.
    const hvn::CC_Notify built(Numbers({1}), Numbers({2, 3}), 4, 5, -6, 7, 8, 9, 10, Text("os"), rules,
                               hvn::MapOF<hvn::String, hvn::String>(allocator()));
    ExpectBytes(built, "01 01 02 02 03 04 05 FA FF FF FF FF FF FF FF FF 01 07 08 09 0A 02 6F 73 01 02 52 31 FB FF "
                       "FF FF FF FF FF FF FF 01 00");
    const hvn::MapOF<hvn::String, hvn::String> answers(allocator());
    const hvn::CC_Response response(answers, hvn::SequenceOF<hvn::CC_QLS2Response>(allocator()));
    ExpectBytes(response, "00 00");

    hvn::FixedBytes<16> digest;
    // Sixteen different bytes, A0 to AF, so that a shifted or reversed digest cannot pass.
    for (std::uint8_t i = 0; i < 16; ++i)
        digest.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    hvn::SequenceOF<hvn::String> urls(allocator());
    urls.Append(Text("u"));
    const hvn::CC_Request request(Numbers({1}), Numbers({}), digest, urls,
                                  hvn::SequenceOF<hvn::CC_RFTSignature>(allocator()), Text("c"),
                                  hvn::SequenceOF<hvn::RAW_MD5Signature>(allocator()),
                                  hvn::SequenceOF<hvn::CC_QLS2Request>(allocator()),
                                  hvn::MapOF<hvn::String, hvn::String>(allocator()));
    ExpectBytes(request, "01 01 00 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF 01 01 75 00 01 63 00 00 00");

    // Cut inside the digest or right before it: only the two lists are consumed, and the digest
    // is presented again whole.
    const std::string bytes = Encoded(request);
    // The two lists take three bytes, 01 01 and 00. Cut 3 leaves no digest byte and cut 18 leaves
    // fifteen, and in both cases the record must stay at step 2 with the count at 3.
    for (std::size_t cut = 3; cut < 3 + 16; ++cut) {
        hvn::CC_Request partial(allocator());
        const hvn::CodeResult first = partial.Decode(bytes.data(), cut);
        EXPECT_EQ(first.status, hvn::kCodeMoreInput) << cut;
        EXPECT_EQ(first.count, 3u) << cut;
        EXPECT_EQ(partial.coding_state().step, 2) << cut;
        const hvn::CodeResult rest = partial.Decode(bytes.data() + 3, bytes.size() - 3);
        EXPECT_EQ(rest.status, hvn::kCodeDone) << cut;
        EXPECT_EQ(Encoded(partial), bytes) << cut;
    }
}

TEST_F(PacketRecordsTest, VersionOneTexts)
{
    hvn::CC_Request request(allocator());
    // A quote is the one byte that could end a JSON string early. The JSON form never shows the
    // digest, and the XML form writes the quote as it is, followed by &#x00; for each zero byte.
    request.sender_email_md5.bytes[0] = '"';
    const std::string json = JsonOf(request);
    EXPECT_NE(json.find("\n    \"sender_email_md5\":\"notsupported\","), std::string::npos) << json;
    const std::string text = XmlOf(request);
    EXPECT_NE(text.find("\n    <sender_email_md5>\"&#x00;"), std::string::npos) << text;
    // The digest's text is never read back, whatever follows it.
    hvn::CC_Request read(allocator());
    const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), 0, nullptr);
    EXPECT_EQ(result.status, hvn::kCodeFailed);
    // Puts a second, harmless-looking digest element before the real one. The read must still
    // fail, which shows that the refusal comes from the field itself and not from the escapes in
    // its text.
    const std::string prefix = text.substr(0, text.find("<sender_email_md5>"));
    const std::string invented = prefix + "<sender_email_md5>0</sender_email_md5>" + text.substr(prefix.size());
    EXPECT_EQ(read.ReadXml(invented.data(), invented.size(), 0, nullptr).status, hvn::kCodeFailed);

    hvn::CC_Notify notify(allocator());
    notify.rate = -1;
    notify.status = 1;
    const std::string notify_json = JsonOf(notify);
    EXPECT_NE(notify_json.find("\"rate\":-1,"), std::string::npos) << notify_json;
    EXPECT_NE(notify_json.find("\"status\":1,"), std::string::npos) << notify_json;
    const std::string notify_text = XmlOf(notify);
    hvn::CC_Notify read_notify(allocator());
    ASSERT_EQ(read_notify.ReadXml(notify_text.data(), notify_text.size(), 0, nullptr).status, hvn::kCodeFailed)
        << "its maps are never read back";
}

TEST_F(PacketRecordsTest, VersionTwoItemBytes)
{
    hvn::CC_Notify2Item notify(allocator());
    notify.SetChoice(3);
    *notify.status() = 5;
    // An item is its alternative's index, the length of the value in bytes, and the value. The
    // length is what lets a reader step over an alternative it does not know.
    ExpectBytes(notify, "03 01 05");
    // Choosing another alternative replaces the value held before, so status is gone and its
    // accessor gives null from here on. The rate then needs the length 0A for its ten bytes.
    notify.SetChoice(5);
    *notify.rate() = -1;
    ExpectBytes(notify, "05 0A FF FF FF FF FF FF FF FF FF 01");

    hvn::CC_Request2Item request(allocator());
    request.SetChoice(10);
    *request.qls2protocol_version() = 300;
    ExpectBytes(request, "0A 02 AC 02");
    request.SetChoice(4);
    ExpectBytes(request, "04 01 00");
    request.SetChoice(3);
    ASSERT_NE(request.sender_email_md5(), nullptr);
    EXPECT_EQ(Hex(Encoded(request)), "03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << "16 zero bytes";
    request.sender_email_md5()->bytes[15] = 0x7F;
    // Unlike in CC_Request, the digest carries a length here, 10 in hex, because each item value
    // does. Byte 15 is set to show that the last place is written and read.
    ExpectBytes(request, "03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7F");
    // The digest waits for all its 16 bytes.
    const std::string digest = Encoded(request);
    hvn::CC_Request2Item partial(allocator());
    // Ten bytes hold the index, the length and eight bytes of the digest. Only the first two are
    // consumed, so the caller has to present those eight again.
    const hvn::CodeResult first = partial.Decode(digest.data(), 10);
    EXPECT_EQ(first.status, hvn::kCodeMoreInput);
    EXPECT_EQ(first.count, 2u);

    const std::string answer = Bytes({0x03, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x07, 0x34, 0x2E, 0x33,
                                      0x2E, 0x32, 0x2E, 0x31});
    hvn::CC_Response2Item response(allocator());
    response.SetChoice(3);
    // Decodes straight into the value the item holds. The accessor may be followed only because
    // alternative 3 was chosen on the line before.
    ASSERT_TRUE(response.reputation_responses()->Decode(answer.data(), answer.size()).done());
    ExpectBytes(response, "03 10 " + Hex(answer));
    // The list nested inside the chosen value must use the item's allocator too, so SetChoice has
    // to hand it down when it builds the value.
    EXPECT_EQ(response.reputation_responses()->p_responses.element_allocator(), allocator());

    // Every alternative reaches its value through its own accessor, and only that one.
    for (std::int32_t index = 1; index <= 12; ++index) {
        notify.SetChoice(index);
        // The accessors return pointers to different types. Storing them as const void* allows one
        // loop to compare them, with alternative n at place n - 1.
        const void* values[] = {notify.sender_ip(), notify.b_sender_ip(), notify.status(), notify.method(),
                                notify.rate(), notify.application_id(), notify.application_version_maj(),
                                notify.application_version_min(), notify.application_version_build(),
                                notify.system_os(), notify.rules(), notify.lua_notify_strings()};
        for (std::int32_t other = 1; other <= 12; ++other)
            EXPECT_EQ(values[other - 1] != nullptr, other == index) << index << " " << other;
    }
    for (std::int32_t index = 1; index <= 11; ++index) {
        request.SetChoice(index);
        const void* values[] = {request.sender_ip(), request.b_sender_ip(), request.sender_email_md5(),
                                request.urls(), request.rft_signatures(), request.categories(),
                                request.attachments_names_md5_summs(), request.qls2requests(),
                                request.lua_strings(), request.qls2protocol_version(),
                                request.qls2requests_as_blobs()};
        for (std::int32_t other = 1; other <= 11; ++other)
            EXPECT_EQ(values[other - 1] != nullptr, other == index) << index << " " << other;
    }
    for (std::int32_t index = 1; index <= 3; ++index) {
        response.SetChoice(index);
        const void* values[] = {response.answer_strings(), response.qls2responses_as_blobs(),
                                response.reputation_responses()};
        for (std::int32_t other = 1; other <= 3; ++other)
            EXPECT_EQ(values[other - 1] != nullptr, other == index) << index << " " << other;
    }
}

// Item indices that name no alternative (0, or past the last) are held and their values skipped.
TEST_F(PacketRecordsTest, ItemListsSkipUnknownItems)
{
    // The alternative serves twice: it is the packet's first byte and decides which accessor holds
    // the list. The unknown index is either 0 or one past the last alternative: 12 for requests, 4
    // for responses, 13 for notifies.
    struct Case {
        std::int32_t packet_alternative;
        int unknown_index;
    };
    const Case cases[] = {
        {hvn::CC_Packet::kRequest2, 0},  {hvn::CC_Packet::kRequest2, 12},  {hvn::CC_Packet::kResponse2, 0},
        {hvn::CC_Packet::kResponse2, 4}, {hvn::CC_Packet::kNotify2, 0},    {hvn::CC_Packet::kNotify2, 13},
    };
    for (const Case& c : cases) {
        // Two items: the unknown one with a 2-byte value, then the alternative 1 of every item
        // kind holding an empty list or map.
        const std::string list = Bytes({0x02, c.unknown_index, 0x02, 0xEE, 0xEE, 0x01, 0x01, 0x00});
        const std::string bytes = Bytes({c.packet_alternative, static_cast<int>(list.size())}) + list;
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
            hvn::CC_Packet packet(allocator());
            const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(packet, bytes, split);
            ASSERT_EQ(result.last.status, hvn::kCodeDone) << c.unknown_index << " " << split;
            EXPECT_EQ(result.consumed, bytes.size());
            std::int32_t first = 0;
            std::int32_t second = 0;
            // Only the accessor of the alternative that was decoded is non-null, so this chain
            // finds the right list without looking at the case again.
            if (packet.request2()) {
                first = (*packet.request2())[0].GetChoice();
                second = (*packet.request2())[1].GetChoice();
            } else if (packet.response2()) {
                first = (*packet.response2())[0].GetChoice();
                second = (*packet.response2())[1].GetChoice();
            } else {
                ASSERT_NE(packet.notify2(), nullptr);
                first = (*packet.notify2())[0].GetChoice();
                second = (*packet.notify2())[1].GetChoice();
            }
            // The unknown index is kept and not turned into 0 or dropped, so the item still counts
            // and the second one stays at place 1.
            EXPECT_EQ(first, c.unknown_index);
            EXPECT_EQ(second, 1);
        }
    }
}

TEST_F(PacketRecordsTest, VersionTwoItemTexts)
{
    hvn::CC_Request2Item item(allocator());
    item.SetChoice(3);
    // An item writes its single value without a trailing comma, unlike the records above.
    EXPECT_EQ(JsonOf(item), "{\n    \"sender_email_md5\":\"notsupported\"\n}");
    const std::string digest_text = XmlOf(item);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(digest_text.rfind("<CC_Request2Item>\n    <sender_email_md5>", 0), 0u) << digest_text;
    hvn::CC_Request2Item read(allocator());
    EXPECT_EQ(read.ReadXml(digest_text.data(), digest_text.size(), 0, nullptr).status, hvn::kCodeFailed);

    // "qls2requests" begins "qls2requests_as_blobs": the blobs come back as urgent-lookup requests.
    item.SetChoice(11);
    const std::string empty_blobs = XmlOf(item);
    ASSERT_TRUE(read.ReadXml(empty_blobs.data(), empty_blobs.size(), 0, nullptr).done());
    // Item 11 was written but 8 is read, because the reader accepts the first alternative whose
    // name begins the tag. This works for an empty list alone: the blob appended below is no
    // lookup request, and that read fails.
    EXPECT_EQ(read.GetChoice(), 8);
    ASSERT_NE(read.qls2requests(), nullptr);
    EXPECT_EQ(read.qls2requests()->count(), 0u);
    item.qls2requests_as_blobs()->Append(hvn::OctetString(allocator(), "b", 1));
    const std::string blobs = XmlOf(item);
    EXPECT_EQ(read.ReadXml(blobs.data(), blobs.size(), 0, nullptr).status, hvn::kCodeFailed);
    EXPECT_EQ(read.GetChoice(), 8);

    // The other alternatives read back equal.
    for (std::int32_t index = 1; index <= 10; ++index) {
        if (index == 3 || index == 9)
            continue;  // the digest, and a map, whose texts are never read back
        hvn::CC_Request2Item source(allocator());
        source.SetChoice(index);
        if (source.sender_ip())
            source.sender_ip()->Append(1ULL);
        if (source.urls())
            source.urls()->Append(Text("u"));
        if (source.rft_signatures())
            source.rft_signatures()->Append(hvn::CC_RFTSignature2(2, hvn::OctetString(allocator(), "s", 1)));
        if (source.categories()) {
            ASSERT_EQ(source.categories()->Assign("cat"), ZAF_OK);
        }
        if (source.qls2requests())
            source.qls2requests()->Append(hvn::CC_QLS2Request(allocator()));
        if (source.qls2protocol_version())
            *source.qls2protocol_version() = 300;
        const std::string text = XmlOf(source);
        hvn::CC_Request2Item copy(allocator());
        const hvn::CodeResult result = copy.ReadXml(text.data(), text.size(), 0, nullptr);
        ASSERT_EQ(result.status, hvn::kCodeDone) << text;
        // The reader must take the whole text, closing tag included, and not stop once the value
        // is complete.
        EXPECT_EQ(result.count, text.size());
        EXPECT_EQ(Encoded(copy), Encoded(source)) << text;
    }
    for (std::int32_t index = 1; index <= 11; ++index) {  // 12 is a map
        hvn::CC_Notify2Item source(allocator());
        source.SetChoice(index);
        // A negative number checks that the sign survives the text form. The alternatives without
        // a branch keep their default values.
        if (source.rate())
            *source.rate() = -7;
        if (source.rules())
            source.rules()->Append(hvn::CC_ExecutedRule(Text("R1"), -5));
        const std::string text = XmlOf(source);
        hvn::CC_Notify2Item copy(allocator());
        ASSERT_TRUE(copy.ReadXml(text.data(), text.size(), 0, nullptr).done()) << text;
        EXPECT_EQ(Encoded(copy), Encoded(source)) << text;
    }
    hvn::CC_Response2Item response(allocator());
    response.SetChoice(3);
    // The verdict is a choice of its own inside the chosen value, so this covers a choice nested
    // in a choice on the way to text and back.
    response.reputation_responses()->p_reputationVerdict.SetChoice(hvn::ResponseAnswer::kSpam);
    const std::string response_text = XmlOf(response);
    hvn::CC_Response2Item read_response(allocator());
    ASSERT_TRUE(read_response.ReadXml(response_text.data(), response_text.size(), 0, nullptr).done());
    EXPECT_EQ(Encoded(read_response), Encoded(response));
}

}  // namespace
