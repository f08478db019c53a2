// The string map record: key order, the red-black tree under inserts and erases, the binary form
// with resumable decoding, both text forms, copies and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "records/map_of.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/text_output.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::Hex;
using zaf_test::JsonOf;
using zaf_test::OutputRecorder;
using zaf_test::XmlOf;
using StringMap = hvn::MapOF<hvn::String, hvn::String>;
using Tree = StringMap::tree_type;
using Pair = StringMap::storage_value_type;

// Takes the length from the record instead of looking for a zero byte, so that a key such as a,
// zero, b comes back with all three bytes.
std::string TextOf(const hvn::String& text)
{
    return std::string(text.c_str(), static_cast<std::size_t>(text.length()));
}

// Walks the tree with first() and next() until null and keeps its order, so comparing the result
// checks order as well as content.
std::vector<std::pair<std::string, std::string>> Pairs(const StringMap& map)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const Tree& tree = map.tree();
    for (const auto* node = tree.first(); node; node = tree.next(node))
        pairs.emplace_back(TextOf(node->data.key), TextOf(node->data.value));
    return pairs;
}

// The black height below the node; fails the test when a rule of the tree is broken.
int CheckSubtree(const Tree& tree, const Tree::Node* node, const Tree::Node* parent)
{
    if (node == tree.nil())
        return 1;
    // The sentinel has been dealt with above, since it is shared by many nodes and cannot name
    // them all as its parent. For the root the expected parent is null.
    EXPECT_EQ(node->parent, parent);
    if (node->colour == Tree::kRed) {
        EXPECT_EQ(node->left->colour, Tree::kBlack) << "a red node has black children";
        EXPECT_EQ(node->right->colour, Tree::kBlack) << "a red node has black children";
    }
    // Missing children point to the sentinel, so the recursion needs no null checks and ends there
    // with a height of 1. A single black root therefore has 1 on both sides and returns 2.
    const int left = CheckSubtree(tree, node->left, node);
    const int right = CheckSubtree(tree, node->right, node);
    EXPECT_EQ(left, right) << "every path passes as many black nodes";
    return left + (node->colour == Tree::kBlack ? 1 : 0);
}

// The sentinel is checked first because the walk below relies on it being black and linked to
// itself. The strict comparison of neighbouring keys also rules out equal keys.
void CheckTree(const Tree& tree)
{
    const Tree::Node* sentinel = tree.nil();
    EXPECT_EQ(sentinel->colour, Tree::kBlack);
    EXPECT_EQ(sentinel->left, sentinel);
    EXPECT_EQ(sentinel->right, sentinel);
    EXPECT_EQ(sentinel->parent, nullptr);
    EXPECT_EQ(tree.root()->colour, Tree::kBlack);
    CheckSubtree(tree, tree.root(), nullptr);
    const Tree::DataNode* previous = nullptr;
    for (const auto* node = tree.first(); node; node = tree.next(node)) {
        if (previous) {
            EXPECT_TRUE(aptl::KeyOrder<hvn::String>::key_less(previous->data.key, node->data.key))
                << "keys in increasing order";
        }
        previous = node;
    }
}

// The binary form of pairs given as texts.
std::string MapBytes(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The count and the lengths are cast to single bytes, which matches the binary form up to 127.
    // The pairs stay in the order given, repeated keys included, so tests can feed input that
    // encoding a map would not produce.
    std::string bytes(1, static_cast<char>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        bytes += static_cast<char>(key.size()) + key;
        bytes += static_cast<char>(value.size()) + value;
    }
    return bytes;
}

// TearDown runs after the locals of the test body are gone but before the fixture's allocator is,
// so a block still live at that point has leaked.
class MapOfTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    // A key that is already present passes as well: insert then returns the existing node, which
    // is not null, and the value given here is dropped.
    void Put(StringMap& map, const std::string& key, const std::string& value)
    {
        Pair pair(allocator_.get());
        ASSERT_EQ(pair.key.Assign(key.data(), static_cast<std::int32_t>(key.size())), ZAF_OK);
        ASSERT_EQ(pair.value.Assign(value.data(), static_cast<std::int32_t>(value.size())), ZAF_OK);
        ASSERT_NE(map.tree().insert(pair), nullptr);
    }

    // Gives null for an absent key. The node belongs to the map, so the pointer is of no use once
    // its pair is erased.
    const Tree::DataNode* Find(const StringMap& map, const std::string& key)
    {
        const hvn::String wanted(allocator_.get(), key.data(), static_cast<std::int32_t>(key.size()));
        return map.tree().find(wanted);
    }

    zaf_test::TestAllocator allocator_;
};

TEST_F(MapOfTest, EmptyMapInEveryForm)
{
    const StringMap map(allocator_.get());
    EXPECT_EQ(Hex(Encoded(map)), "00");
    EXPECT_EQ(XmlOf(map), "<MapOF></MapOF>");
    EXPECT_EQ(JsonOf(map), "{}");
    EXPECT_EQ(map.size(), 0u);
    EXPECT_STREQ(map.TypeName(), "MapOF");
    EXPECT_STREQ(map.KeyName(), "key");
    EXPECT_STREQ(map.ValueName(), "value");
}

TEST_F(MapOfTest, KeysInOrder)
{
    // Inserted as ab, a, b and the empty text, the keys must come out sorted, with the empty one
    // first and a prefix ahead of the longer key.
    StringMap map(allocator_.get());
    for (const char* key : {"ab", "a", "b", ""})
        Put(map, key, std::string("v") + key);
    EXPECT_EQ(Pairs(map), (std::vector<std::pair<std::string, std::string>>{
                              {"", "v"}, {"a", "va"}, {"ab", "vab"}, {"b", "vb"}}));
    EXPECT_EQ(map.size(), 4u);
    // The count 04 is followed by length and text of each key and value: 00 is the empty key and
    // 01 76 its value v, then 01 61 is the key a and 02 76 61 its value va.
    EXPECT_EQ(Hex(Encoded(map)), "04 00 01 76 01 61 02 76 61 02 61 62 03 76 61 62 01 62 02 76 62");

    // Bytes compare unsigned, and texts with zero bytes still have one place each.
    Put(map, "\xC3", "high");
    // The length 3 is needed because a plain literal would end at the zero byte. The key belongs
    // between a and ab, at index 2; C3 is 195 when unsigned and goes last, whereas as a signed
    // value it would precede the letters.
    Put(map, std::string("a\0b", 3), "zero");
    EXPECT_EQ(Pairs(map).back().first, "\xC3");
    EXPECT_EQ(Pairs(map)[2].first, std::string("a\0b", 3));
    ASSERT_NE(Find(map, std::string("a\0b", 3)), nullptr);
    ASSERT_NE(Find(map, "a"), nullptr);
    EXPECT_EQ(TextOf(Find(map, "a")->data.value), "va");
    EXPECT_EQ(Find(map, "c"), nullptr);
    CheckTree(map.tree());
}

// insert hands back the node that was already there, so a caller who wants to replace a value has
// to compare it or write through the node; a non-null result does not mean that the new pair was
// stored.
TEST_F(MapOfTest, InsertingAPresentKeyKeepsTheOldValue)
{
    StringMap map(allocator_.get());
    Put(map, "k", "old");
    Pair pair(allocator_.get());
    ASSERT_EQ(pair.key.Assign("k"), ZAF_OK);
    ASSERT_EQ(pair.value.Assign("new"), ZAF_OK);
    const Tree::DataNode* node = map.tree().insert(pair);
    EXPECT_EQ(node, Find(map, "k"));
    EXPECT_EQ(TextOf(node->data.value), "old");
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(MapOfTest, TreeStaysBalancedUnderInsertsAndErases)
{
    // The fixed seed makes a failing sequence repeatable.
    std::mt19937 random(62);
    StringMap map(allocator_.get());
    std::map<std::string, std::string> model;
    for (int round = 0; round < 2000; ++round) {
        // With 300 possible keys over 2000 rounds, many inserts meet a present key and some erases
        // an absent one. About two rounds in three insert.
        const std::string key = std::to_string(random() % 300);
        if (random() % 3 != 0) {
            Put(map, key, "v" + key);
            // emplace keeps an existing value just as the map's insert does, so the model and the
            // map agree on repeated keys.
            model.emplace(key, "v" + key);
        } else {
            // Find gives null for a key that is absent, so erase must accept null and do nothing,
            // like erasing a missing key from the model.
            map.tree().erase(Find(map, key));
            model.erase(key);
        }
        // The check visits the whole tree, so it runs on one round in a hundred and once more at
        // the end.
        if (round % 100 == 0)
            CheckTree(map.tree());
    }
    CheckTree(map.tree());
    // The model's order is the map's for these keys: byte order, a prefix first.
    EXPECT_EQ(Pairs(map), (std::vector<std::pair<std::string, std::string>>(model.begin(), model.end())));
    EXPECT_EQ(map.size(), model.size());

    // A node with two children: its successor's pair takes its place, the rest stays.
    StringMap small(allocator_.get());
    // In this order each key lands under a parent that has room for it, giving d over b and f with
    // the rest below and no rotation. The root is then a node with two children.
    for (const char* key : {"d", "b", "f", "a", "c", "e", "g"})
        Put(small, key, key);
    const Tree::Node* root = small.tree().root();
    // The tree hands out the root as a plain node, and the cast to a node with data holds just
    // because the tree is not empty; the sentinel has no pair to read.
    ASSERT_EQ(TextOf(static_cast<const Tree::DataNode*>(root)->data.key), "d");
    small.tree().erase(root);
    // The smallest key above d is e. The root is fetched again because the erase may have freed
    // the node that the earlier pointer names.
    EXPECT_EQ(TextOf(static_cast<const Tree::DataNode*>(small.tree().root())->data.key), "e");
    EXPECT_EQ(Pairs(small).size(), 6u);
    CheckTree(small.tree());
    small.tree().erase(small.tree().nil());
    EXPECT_EQ(Pairs(small).size(), 6u) << "erasing the sentinel does nothing";
}

// Decoding differs from insert on a repeated key: here the last value wins. The input announces
// three pairs and leaves two.
TEST_F(MapOfTest, DecodingKeepsTheLaterOfEqualKeys)
{
    StringMap map(allocator_.get());
    const std::string bytes = MapBytes({{"k", "first"}, {"a", "x"}, {"k", "second"}});
    const hvn::CodeResult result = map.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, bytes.size());
    EXPECT_EQ(Pairs(map), (std::vector<std::pair<std::string, std::string>>{{"a", "x"}, {"k", "second"}}));
    EXPECT_TRUE(map.coding_state().idle());
    CheckTree(map.tree());

    // A count of 0 empties a map that held pairs.
    const std::string none = Bytes({0x00, 0x55});
    const hvn::CodeResult emptied = map.Decode(none.data(), none.size());
    EXPECT_EQ(emptied.status, hvn::kCodeDone);
    EXPECT_EQ(emptied.count, 1u);
    EXPECT_TRUE(map.empty());
}

TEST_F(MapOfTest, DecodeInPiecesEqualsOneCall)
{
    const std::string bytes = MapBytes({{"lua", "script"}, {"", "empty key"}, {"z", ""}}) + "tail";
    StringMap whole(allocator_.get());
    ASSERT_TRUE(whole.Decode(bytes.data(), bytes.size()).done());
    // The input lists its keys unsorted, so the decoded maps are compared with this sorted form
    // and not with the input itself.
    const std::string encoded = Encoded(whole);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        StringMap map(allocator_.get());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(map, bytes, split);
        ASSERT_EQ(result.last.status, hvn::kCodeDone) << split;
        // The four bytes of the tail do not belong to the map, and no split may cause them to be
        // consumed.
        EXPECT_EQ(result.consumed, bytes.size() - 4) << split;
        EXPECT_EQ(Encoded(map), encoded) << split;
    }
    // One byte at a time: every call but the last asks for more.
    StringMap map(allocator_.get());
    std::size_t offset = 0;
    // Counts the bytes shown to the decoder but not yet consumed. Each call adds one and presents
    // the pending ones again from offset, as the decoder does not keep the bytes it leaves
    // unconsumed.
    std::size_t presented = 0;
    int calls = 0;
    hvn::CodeResult result{hvn::kCodeMoreInput, 0};
    while (result.status == hvn::kCodeMoreInput) {
        ++presented;
        result = map.Decode(bytes.data() + offset, presented);
        offset += result.count;
        presented -= result.count;
        ++calls;
        // The map takes 26 bytes, so 26 calls are enough; the limit ends the loop if the decoder
        // keeps asking for more.
        ASSERT_LT(calls, 100);
    }
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(offset, bytes.size() - 4);
    EXPECT_EQ(Encoded(map), encoded);
}

TEST_F(MapOfTest, StringThatFailsDropsItsPair)
{
    // The second pair's value announces more than a string can hold.
    std::string bytes = MapBytes({{"a", "1"}});
    // Raises the count from 1 to 2 so that the bytes appended next are read as a second pair. Its
    // key is b, and its value length FF FF FF FF 0F is 4294967295, above the 2147483647 that a
    // signed 32-bit length can hold.
    bytes[0] = 2;
    bytes += Bytes({0x01, 0x62, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    StringMap map(allocator_.get());
    const hvn::CodeResult result = map.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeFailed);
    // The refused length is the end of the input and counts as consumed. The first pair was
    // complete before the failure and stays in the map.
    EXPECT_EQ(result.count, bytes.size());
    EXPECT_FALSE(map.decoding_pair());
    EXPECT_EQ(Pairs(map), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}})) << "no partial pair";
    // Resetting clears the pairs too, not just the position in the decode.
    map.ResetCodingState();
    EXPECT_TRUE(map.coding_state().idle());
    EXPECT_TRUE(map.empty());

    // A count that no map can hold.
    const std::string huge = Bytes({0x80, 0x80, 0x80, 0x80, 0x10});
    // These five bytes stand for 16 times 2 to the power 28, which is 4294967296, one more than 32
    // bits can hold.
    EXPECT_EQ(map.Decode(huge.data(), huge.size()).status, hvn::kCodeFailed);
    EXPECT_EQ(map.Decode(nullptr, 1).status, hvn::kCodeFailed);
}

TEST_F(MapOfTest, TextForms)
{
    StringMap map(allocator_.get());
    Put(map, "k<", "v\"");
    // XML escapes the bracket and leaves the quote, while the JSON form below does the reverse and
    // writes the quote as \x22.
    EXPECT_EQ(XmlOf(map, 1, "lua_strings"), "\n    <lua_strings>"
                                          "\n        <item>"
                                          "\n            <key>k&lt;</key>"
                                          "\n            <value>v\"</value>"
                                          "\n        </item>"
                                          "\n    </lua_strings>");
    Put(map, "a", "b");
    // Each pair is followed by a comma, the last one too, and the keys appear in tree order, not
    // in the order of insertion.
    EXPECT_EQ(JsonOf(map), "{\n    \"a\":\"b\",\n    \"k<\":\"v\\x22\",\n}");
    EXPECT_EQ(JsonOf(map, 1, "answer_strings"), "\n    \"answer_strings\":{\n        \"a\":\"b\",\n        \"k<\":\"v\\x22\",\n    }");

    const std::string text = XmlOf(map);
    // A map is written as text but not read back: the reader refuses it at once and consumes
    // nothing, even for text that the map wrote itself.
    EXPECT_EQ(map.ReadXml(text.data(), text.size(), 0, nullptr).status, hvn::kCodeFailed);
    EXPECT_EQ(map.ReadXml(text.data(), text.size(), 0, nullptr).count, 0u);
    EXPECT_EQ(map.size(), 2u) << "reading changes nothing";

    OutputRecorder recorder;
    // Refuses the first write already, so the failure has to come through from the opening tag.
    recorder.FailFromCall(0);
    EXPECT_EQ(map.WriteXml(OutputRecorder::Write, &recorder, 0, nullptr).status, hvn::kCodeFailed);
}

TEST_F(MapOfTest, EncoderFailuresReportWhatWasWritten)
{
    StringMap map(allocator_.get());
    Put(map, "ab", "c");
    // The calls write the count, the key's length, the key, the value's length and the value. A
    // string counts once it is whole: failing at call 2 reports 1 although the key's length went
    // out, and failing at call 3 reports 1 + 3 = 4.
    const std::pair<std::size_t, std::uint64_t> failures[] = {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 4}};
    for (const auto& [call, count] : failures) {
        OutputRecorder recorder;
        recorder.FailFromCall(call);
        const hvn::CodeResult result = map.Encode(OutputRecorder::Write, &recorder);
        EXPECT_EQ(result.status, hvn::kCodeFailed) << call;
        EXPECT_EQ(result.count, count) << call;
    }
    EXPECT_EQ(map.Encode(nullptr, nullptr).count, 6u);
}

TEST_F(MapOfTest, CopiesAreDeepAndAssignmentStartsEmpty)
{
    StringMap source(allocator_.get());
    Put(source, "b", "2");
    Put(source, "a", "1");
    const StringMap copy(source);
    EXPECT_EQ(Pairs(copy), Pairs(source));
    // Equal pairs in different nodes: the copy owns its tree.
    EXPECT_NE(copy.tree().first(), source.tree().first());
    CheckTree(copy.tree());

    // Has to outlive the map and the pair built on it, hence its place ahead of both.
    zaf_test::TestAllocator other;
    StringMap assigned(other.get());
    // This key is absent from the source, so it would remain if assignment merged the pairs
    // instead of replacing them.
    Pair stale(other.get());
    ASSERT_EQ(stale.key.Assign("z"), ZAF_OK);
    ASSERT_NE(assigned.tree().insert(stale), nullptr);
    assigned = source;
    EXPECT_EQ(Pairs(assigned), Pairs(source));
    EXPECT_EQ(assigned.tree().allocator(), other.get());

    // A copy of a map in the middle of a decode takes its pairs, not the pair under way.
    StringMap decoding(allocator_.get());
    const std::string bytes = MapBytes({{"a", "1"}, {"bb", "22"}});
    // Of the 11 bytes 9 are given: the count, the first pair, the key bb and the length of its
    // value. The second pair is thus under way with a key but without the two characters of its
    // value.
    ASSERT_EQ(decoding.Decode(bytes.data(), bytes.size() - 2).status, hvn::kCodeMoreInput);
    ASSERT_TRUE(decoding.decoding_pair());
    const StringMap partial(decoding);
    EXPECT_FALSE(partial.decoding_pair());
    EXPECT_TRUE(partial.coding_state().idle());
    EXPECT_EQ(Pairs(partial), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}));
}

// Every allocation of a decode and of a copy failing in turn: the failure surfaces as
// ZAF_ERROR_NO_MEMORY, nothing is left half-built and no block leaks.
TEST_F(MapOfTest, AllocationFailuresInTurn)
{
    // The repeated key makes the decode replace a value as well as add pairs, so the failures also
    // strike that path. Four pairs leave three keys.
    const std::string bytes = MapBytes({{"one", "1"}, {"two", "2"}, {"three", "3"}, {"one", "4"}});
    bool completed = false;
    // Lets one more allocation succeed on each pass until the decode gets through, so each
    // allocation is the failing one once.
    for (std::size_t successes = 0; !completed; ++successes) {
        ASSERT_LT(successes, 100u);
        StringMap map(allocator_.get());
        // Set after the map is built, so the construction is not part of the trial.
        allocator_.FailAfter(successes);
        try {
            completed = map.Decode(bytes.data(), bytes.size()).done();
            // A decode that returns normally must be complete; running out of memory may show just
            // as an exception, not as a failed status.
            EXPECT_TRUE(completed) << successes;
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY) << successes;
            EXPECT_FALSE(map.decoding_pair()) << successes;
        }
        // Needed before the next pass, which builds a new map with the same allocator.
        allocator_.FailNone();
        if (completed)
            EXPECT_EQ(Pairs(map).size(), 3u);
        else
            CheckTree(map.tree());
    }

    // Four keys mean several nodes, so a copy can fail with part of its tree already built.
    StringMap source(allocator_.get());
    for (const char* key : {"a", "b", "c", "d"})
        Put(source, key, key);
    completed = false;
    for (std::size_t successes = 0; !completed; ++successes) {
        ASSERT_LT(successes, 100u);
        allocator_.FailAfter(successes);
        try {
            // When the constructor throws, no destructor runs for the copy, so the nodes made so
            // far must be released on the way out. A miss shows up as live blocks in TearDown.
            const StringMap copy(source);
            completed = true;
            allocator_.FailNone();
            EXPECT_EQ(Pairs(copy), Pairs(source));
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY) << successes;
        }
        // Covers the path through the catch block, where the call inside the try was not reached.
        allocator_.FailNone();
    }
}

}  // namespace
