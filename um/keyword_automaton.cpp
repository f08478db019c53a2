/*
 * Flattens a keyword trie into one buffer of relative offsets and builds a next-state table for
 * the states nearest the root. Layout has to run first, since MakeTable reads only the flat nodes.
 * ChildFor searches one node, Next adds the failure links, and EntryOf translates a node position
 * into a scanning state, either a row index or a flagged position. Scanning can so pass between
 * table and flat form at any byte.
 */
#include "um/keyword_automaton.h"

#include <algorithm>
#include <limits>

#include "um/error.h"

namespace um {
namespace {

using intl::ac::Edge;
using intl::ac::EdgeSet;
using intl::ac::NodeUP;

void PutAutomatonWord(std::uint8_t* out, std::uint32_t position, std::int32_t value)
{
    std::memcpy(out + position, &value, sizeof value);
}

// Layout keeps positions within the int32 range, so neither cast nor difference overflows. The
// result is negative when the target lies earlier in the buffer.
std::int32_t RelativeOffset(std::uint32_t from, std::uint32_t to)
{
    return static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from);
}

}  // namespace

KeywordAutomaton::KeywordAutomaton(NodeUP& root, std::size_t tableBudget)
{
    Layout(root);
    MakeTable(tableBudget);
}

void KeywordAutomaton::Layout(NodeUP& root)
{
    // Pre-order with a stack of its own: a keyword may be as long as its section.
    std::vector<NodeUP*> order;
    std::vector<NodeUP*> pending{&root};
    std::vector<NodeUP*> children;
    std::uint64_t size = 0;
    while (!pending.empty()) {
        NodeUP* const node = pending.back();
        pending.pop_back();
        // The total was checked after the previous node, so the cast loses nothing. NodeSize
        // rounds up to 4, which keeps positions aligned: a node with 2 children takes 12 + 8 + 4 =
        // 24 bytes.
        node->position = static_cast<std::uint32_t>(size);
        size += NodeSize(node->children.size());
        if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw OutOfRangeError();
        order.push_back(node);
        children.clear();
        for (const Edge* edge = node->children.First(); edge != nullptr; edge = EdgeSet::Next(edge))
            children.push_back(edge->child);
        // Pushed in reverse, so the child with the smallest key is popped next and its whole
        // subtree is placed before its siblings.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }

    words_.assign(static_cast<std::size_t>(size / sizeof(std::uint32_t)), 0);
    auto* const out = reinterpret_cast<std::uint8_t*>(words_.data());
    // Needs a second pass, because a failure node or a child may be placed after the node that
    // refers to it.
    for (const NodeUP* const node : order) {
        const std::uint32_t at = node->position;
        const std::uint32_t count = node->children.size();
        PutAutomatonWord(out, at, node->value);
        PutAutomatonWord(out, at + 4, node->failure != nullptr ? RelativeOffset(at, node->failure->position) : 0);
        PutAutomatonWord(out, at + 8, static_cast<std::int32_t>(count));
        std::uint32_t index = 0;
        for (const Edge* edge = node->children.First(); edge != nullptr; edge = EdgeSet::Next(edge), ++index) {
            PutAutomatonWord(out, at + 12 + 4 * index, RelativeOffset(at, edge->child->position));
            // The keys follow the offsets; the padding behind them keeps the zeros from `assign`.
            out[at + 12 + 4 * count + index] = edge->key;
        }
    }
}

// Scans up to 3 keys in order and searches more by halves, which relies on the keys ascending as
// unsigned bytes. `child` is written only when the result is true.
bool KeywordAutomaton::ChildFor(std::uint32_t node, std::uint8_t byte, std::uint32_t& child) const
{
    const std::uint32_t count = ChildCount(node);
    const std::uint8_t* const keys = bytes() + node + 12 + 4 * count;
    std::uint32_t found = count;
    if (count <= 3) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (keys[i] == byte) {
                found = i;
                break;
            }
        }
    } else {
        const std::uint8_t* const at = std::lower_bound(keys, keys + count, byte);
        if (at != keys + count && *at == byte)
            found = static_cast<std::uint32_t>(at - keys);
    }
    if (found == count)
        return false;
    child = node + static_cast<std::uint32_t>(ChildOffset(node, found));
    return true;
}

std::uint32_t KeywordAutomaton::Next(std::uint32_t state, std::uint8_t byte) const
{
    std::uint32_t child;
    while (!ChildFor(state, byte, child)) {
        if (state == 0)
            return 0;
        // A negative offset becomes a large unsigned number and the sum wraps to the right
        // position: 40 with -28 gives 12.
        state += static_cast<std::uint32_t>(FailureOffset(state));
    }
    return child;
}

void KeywordAutomaton::MakeTable(std::size_t tableBudget)
{
    // The classes: every byte that keys an edge somewhere is a class of its own.
    std::array<bool, 256> keyed{};
    // Nodes lie back to back, so adding each node's size visits them all without following links.
    for (std::uint32_t node = 0; node < size(); node += NodeSize(ChildCount(node))) {
        for (std::uint32_t i = 0; i < ChildCount(node); ++i)
            keyed[ChildKey(node, i)] = true;
    }
    // The 0 here only fills the place of class 0, so that a class number indexes its own byte. If
    // just 'a' and 'c' key edges, they become classes 1 and 2, `classCount_` is 3 and a row takes
    // 4 words.
    std::vector<std::uint8_t> representatives{0};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        if (keyed[byte]) {
            classOf_[byte] = static_cast<std::uint32_t>(representatives.size());
            representatives.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    classCount_ = static_cast<std::uint32_t>(representatives.size());

    // The rows: the root and then breadth first, as many as the budget holds.
    const std::size_t rowWords = std::size_t{classCount_} + 1;
    // Row indexes stay below kFlatState whatever the budget.
    const std::size_t rows = std::max<std::size_t>(
        1, std::min<std::size_t>(tableBudget / (rowWords * sizeof(std::uint32_t)), (kFlatState - 1) / rowWords));
    rowPositions_.push_back(0);
    // The vector is both the queue and the result. It grows inside the loop, hence the index
    // rather than an iterator.
    for (std::size_t i = 0; i < rowPositions_.size() && rowPositions_.size() < rows; ++i) {
        const std::uint32_t node = rowPositions_[i];
        for (std::uint32_t c = 0; c < ChildCount(node) && rowPositions_.size() < rows; ++c)
            rowPositions_.push_back(node + static_cast<std::uint32_t>(ChildOffset(node, c)));
    }
    rowsByPosition_.resize(rowPositions_.size());
    for (std::uint32_t row = 0; row < rowsByPosition_.size(); ++row)
        rowsByPosition_[row] = row;
    // EntryOf searches this order, so it must be complete before the table is filled below.
    std::sort(rowsByPosition_.begin(), rowsByPosition_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return rowPositions_[a] < rowPositions_[b]; });

    // Where a node has no child for a byte, its row takes the failure node's entry: that node
    // lies nearer the root, so its row is made already.
    table_.assign(rowPositions_.size() * rowWords, kRootEntry);
    // Breadth-first order gives rows to shallower nodes first. A node with a row thus has a
    // failure node with a row, and EntryOf returns a true table index for it, not a flagged
    // position that would reach far outside `table_`.
    for (std::size_t row = 0; row < rowPositions_.size(); ++row) {
        const std::uint32_t node = rowPositions_[row];
        std::uint32_t* const entries = &table_[row * rowWords];
        const std::uint32_t* const failureEntries =
            node == 0 ? nullptr : &table_[EntryOf(node + static_cast<std::uint32_t>(FailureOffset(node)))];
        // Class 0 is left at the root entry: no node has a child for those bytes, so each failure
        // chain ends at the root.
        for (std::uint32_t k = 1; k < classCount_; ++k) {
            std::uint32_t child;
            // The child itself may have no row; its entry is then a flagged position, and the scan
            // goes on in the flat form.
            if (ChildFor(node, representatives[k], child))
                entries[k] = EntryOf(child);
            else if (failureEntries != nullptr)
                entries[k] = failureEntries[k];
        }
        // A node whose value is 0 reports nothing, and Scan does not follow its failure links. A
        // value of -1 is kept, so that the scan goes on to the failure nodes.
        entries[classCount_] = Value(node) != 0 ? node : 0;
    }
}

// Row indexes are already multiplied by the row width: with 3 classes, row 2 is entry 8. Positions
// stay below 2^31, which leaves the top bit free as the flag.
std::uint32_t KeywordAutomaton::EntryOf(std::uint32_t position) const
{
    const auto found = std::lower_bound(
        rowsByPosition_.begin(), rowsByPosition_.end(), position,
        [this](std::uint32_t row, std::uint32_t at) { return rowPositions_[row] < at; });
    if (found != rowsByPosition_.end() && rowPositions_[*found] == position)
        return *found * (classCount_ + 1);
    return position | kFlatState;
}

std::uint32_t KeywordAutomaton::FlatNext(std::uint32_t position, std::uint8_t byte) const
{
    // Failure links may lead from a deep node back to one that has a row, and EntryOf then returns
    // the scan to the table.
    return EntryOf(Next(position, byte));
}

}  // namespace um
