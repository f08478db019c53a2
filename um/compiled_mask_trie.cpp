#include "um/compiled_mask_trie.h"

#include <limits>

#include "um/error.h"
#include "um/match_codes.h"

namespace um {
namespace {

using Children = SiblingSet<MaskTrieNode, std::int32_t>;

// A run of single children folds into one chain of at most this many keys.
constexpr std::uint32_t kLongestRun = 255;
constexpr std::uint32_t kMostByteChildren = 255;

struct NodeShape {
    std::uint32_t byteChildren = 0;
    bool anySequence = false;
    bool anyChar = false;
};

NodeShape ShapeOf(const MaskTrieNode& node)
{
    NodeShape shape;
    for (const MaskTrieNode* child = node.children.First(); child != nullptr;
         child = Children::Next(child)) {
        if (IsByteCode(child->key))
            ++shape.byteChildren;
        else if (child->key == AnySequence)
            shape.anySequence = true;
        else if (child->key == AnyChar)
            shape.anyChar = true;
        else
            throw OutOfRangeError();
    }
    if (shape.byteChildren > kMostByteChildren)
        throw OutOfRangeError();
    return shape;
}

std::uint32_t NodeSize(const MaskTrieNode& node, const NodeShape& shape)
{
    const std::uint32_t slots = shape.byteChildren + (shape.anySequence ? 1 : 0) +
                                (shape.anyChar ? 1 : 0) + (node.hasId ? 1 : 0);
    return CompiledMaskTrie::UnitHeaderSize(shape.byteChildren) + 4 * slots;
}

// The last node of the run that starts at `child`: nodes without an id that have one child,
// keyed by a byte. `keys` becomes the number of keys of the run, `child`'s included.
MaskTrieNode* RunEnd(MaskTrieNode* child, std::uint32_t& keys)
{
    keys = 1;
    MaskTrieNode* at = child;
    while (keys < kLongestRun && !at->hasId && at->children.size() == 1 &&
           IsByteCode(at->children.First()->key)) {
        at = at->children.First();
        ++keys;
    }
    return at;
}

// Hands out unit positions; offsets between them must fit 32 signed bits.
class UnitPlacer {
public:
    std::uint32_t Place(std::uint32_t size)
    {
        const std::uint64_t position = next_;
        next_ += size;
        if (next_ > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw OutOfRangeError();
        return static_cast<std::uint32_t>(position);
    }
    std::uint32_t total() const { return static_cast<std::uint32_t>(next_); }

private:
    std::uint64_t next_ = 0;
};

class TrieWriter {
public:
    explicit TrieWriter(std::uint8_t* out) : out_(out) {}

    void WriteNode(const MaskTrieNode& node)
    {
        const NodeShape shape = ShapeOf(node);
        const std::uint32_t at = node.compiledPosition;
        out_[at] = static_cast<std::uint8_t>((shape.anySequence ? CompiledMaskTrie::kHasAnySequence : 0) |
                                             (shape.anyChar ? CompiledMaskTrie::kHasAnyChar : 0) |
                                             (node.hasId ? CompiledMaskTrie::kHasId : 0));
        out_[at + 1] = static_cast<std::uint8_t>(shape.byteChildren);
        std::uint32_t slots = at + CompiledMaskTrie::UnitHeaderSize(shape.byteChildren);
        if (node.hasId) {
            PutWord(slots, static_cast<std::int32_t>(node.id));
            slots += 4;
        }
        const std::uint32_t wildcard_slots = slots + 4 * shape.byteChildren;
        std::uint32_t byte_index = 0;
        for (MaskTrieNode* child = node.children.First(); child != nullptr;
             child = Children::Next(child)) {
            const std::int32_t offset = static_cast<std::int32_t>(child->compiledPosition) -
                                        static_cast<std::int32_t>(at);
            if (child->key == AnySequence) {
                PutWord(wildcard_slots, offset);
            } else if (child->key == AnyChar) {
                PutWord(wildcard_slots + (shape.anySequence ? 4 : 0), offset);
            } else {
                out_[at + 2 + byte_index] = static_cast<std::uint8_t>(child->key);
                PutWord(slots + 4 * byte_index, offset);
                ++byte_index;
            }
            WriteChain(child);
        }
    }

private:
    // The chain unit of a run that starts at `child`, when the run has more than one key.
    void WriteChain(MaskTrieNode* child)
    {
        std::uint32_t keys;
        RunEnd(child, keys);
        if (keys < 2)
            return;
        const std::uint32_t at = child->compiledPosition;
        out_[at] = CompiledMaskTrie::kChain;
        out_[at + 1] = static_cast<std::uint8_t>(keys - 1);
        const MaskTrieNode* run = child;
        for (std::uint32_t i = 0; i + 1 < keys; ++i) {
            run = run->children.First();
            out_[at + 2 + i] = static_cast<std::uint8_t>(run->key);
        }
    }

    void PutWord(std::uint32_t position, std::int32_t value)
    {
        std::memcpy(out_ + position, &value, sizeof value);
    }

    std::uint8_t* out_;
};

}  // namespace

CompiledMaskTrie::CompiledMaskTrie(MaskTrieNode& root)
{
    // Breadth first: the root, then level by level each node's children in key order. A child
    // that starts a run gets the chain's position, the run's last node its own.
    std::vector<MaskTrieNode*> nodes{&root};
    UnitPlacer placer;
    root.compiledPosition = placer.Place(NodeSize(root, ShapeOf(root)));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (MaskTrieNode* child = nodes[i]->children.First(); child != nullptr;
             child = Children::Next(child)) {
            std::uint32_t keys;
            MaskTrieNode* const last = RunEnd(child, keys);
            if (keys >= 2)
                child->compiledPosition = placer.Place(UnitHeaderSize(keys - 1));
            last->compiledPosition = placer.Place(NodeSize(*last, ShapeOf(*last)));
            nodes.push_back(last);
        }
    }

    words_.assign(placer.total() / sizeof(std::uint32_t), 0);
    TrieWriter writer(reinterpret_cast<std::uint8_t*>(words_.data()));
    for (const MaskTrieNode* node : nodes)
        writer.WriteNode(*node);
}

}  // namespace um
