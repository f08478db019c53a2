// The keyword automaton of a keyword block: its trie with failure links laid out flat in one
// buffer, nodes in depth-first pre-order (a node, then the subtree of each child in ascending
// key order), the root at byte 0. A node, all words native (it lives in memory only):
//   4 bytes   value (as in the trie: 0, -1, or record + 1)
//   4 bytes   the failure node's position minus this node's, 0 for the root
//   4 bytes   c, the number of children
//   4c bytes  each child's position minus this node's, in ascending key order
//   c bytes   the children's keys, unsigned, ascending, then zero bytes up to a multiple of 4
// so a node takes 12 + 4c + ((c + 3) & ~3) bytes, and positions are multiple of 4.
//
// Scanning reads the same automaton through a table made from the flat form: the states nearest
// the root (those a text visits most), up to a memory budget, get a row with the next state for
// every class of bytes (the bytes that key no edge are one class), so that a byte costs one
// lookup instead of a search of the node and of each failure node; deeper states are walked in
// the flat form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "um/keyword_trie.h"

namespace um {

class KeywordAutomaton {
public:
    // The bytes of next-state rows at most.
    static constexpr std::size_t kDefaultTableBudget = std::size_t{2} << 20;

    // Holds no automaton.
    KeywordAutomaton() = default;

    // Lays out the trie under `root`, whose failure links are made (intl::ac::MakeFailureLinks),
    // noting each node's position in it. um::OutOfRangeError when the buffer would not fit 32-bit
    // offsets; std::bad_alloc.
    explicit KeywordAutomaton(intl::ac::NodeUP& root, std::size_t tableBudget = kDefaultTableBudget);

    // The size of a node with `children` children.
    static constexpr std::uint32_t NodeSize(std::uint32_t children)
    {
        return 12 + 4 * children + ((children + 3) & ~3u);
    }

    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size() * sizeof(std::uint32_t); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }

    // The fields of the node at `node`, a position of this buffer.
    std::int32_t Value(std::uint32_t node) const { return Word(node); }
    std::int32_t FailureOffset(std::uint32_t node) const { return Word(node + 4); }
    std::uint32_t ChildCount(std::uint32_t node) const { return static_cast<std::uint32_t>(Word(node + 8)); }
    std::int32_t ChildOffset(std::uint32_t node, std::uint32_t index) const { return Word(node + 12 + 4 * index); }
    std::uint8_t ChildKey(std::uint32_t node, std::uint32_t index) const
    {
        return bytes()[node + 12 + 4 * ChildCount(node) + index];
    }

    // The state after `byte` from `state` as the flat form gives it: failure links followed
    // until a node has a child keyed `byte`, the root when none has.
    std::uint32_t Next(std::uint32_t state, std::uint8_t byte) const;

    // Runs the text through the automaton from the root and calls onKeyword(record, end) for
    // every keyword record (the head of its ring) that ends at byte `end`, along the failure
    // chain of each state: by ending position, the longest first.
    template <class OnKeyword>
    void Scan(const char* text, std::size_t length, OnKeyword&& onKeyword) const
    {
        if (words_.empty())
            return;
        const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text);
        const std::uint32_t* const table = table_.data();
        const std::uint32_t outputColumn = classCount_;
        std::uint32_t state = kRootEntry;
        for (std::size_t i = 0; i < length; ++i) {
            // One load after another is all that a byte waits for while the text stays near
            // the root; the output test is not in that chain.
            std::uint32_t node;
            if (state < kFlatState) {
                state = table[state + classOf_[bytes[i]]];
                node = state < kFlatState ? table[state + outputColumn] : OutputOfFlat(state);
            } else {
                state = FlatNext(state & ~kFlatState, bytes[i]);
                node = state < kFlatState ? table[state + outputColumn] : OutputOfFlat(state);
            }
            while (node != 0) {
                const std::int32_t value = Value(node);
                if (value == 0)
                    break;
                if (value > 0)
                    onKeyword(static_cast<std::uint32_t>(value - 1), i);
                node += static_cast<std::uint32_t>(FailureOffset(node));
            }
        }
    }

    // The states that have a row, and the byte classes of a row (for the tests).
    std::size_t tableStates() const { return rowPositions_.size(); }
    std::uint32_t byteClasses() const { return classCount_; }

private:
    // A state while scanning: the index of its row in the table (row * (classCount_ + 1)), or
    // kFlatState plus its flat position. A row holds the state after a byte of each class, then
    // in its output column the node's position when its value is not 0, else 0 (the root, whose
    // value is 0, is the only node at 0).
    static constexpr std::uint32_t kFlatState = 0x80000000u;
    static constexpr std::uint32_t kRootEntry = 0;

    // The position of a flat state's node when its value is not 0, else 0.
    std::uint32_t OutputOfFlat(std::uint32_t state) const
    {
        const std::uint32_t position = state & ~kFlatState;
        return Value(position) != 0 ? position : 0;
    }

    std::int32_t Word(std::uint32_t position) const
    {
        std::int32_t value;
        std::memcpy(&value, bytes() + position, sizeof value);
        return value;
    }

    // The child of `node` keyed `byte`, when it has one.
    bool ChildFor(std::uint32_t node, std::uint8_t byte, std::uint32_t& child) const;
    void Layout(intl::ac::NodeUP& root);
    void MakeTable(std::size_t tableBudget);
    // The scanning state of the node at `position`.
    std::uint32_t EntryOf(std::uint32_t position) const;
    // The scanning state after `byte` from the flat state at `position`.
    std::uint32_t FlatNext(std::uint32_t position, std::uint8_t byte) const;

    std::vector<std::uint32_t> words_;

    // Each byte's class: 0 for the bytes that key no edge, 1 to classCount_ - 1 for the others.
    std::array<std::uint32_t, 256> classOf_{};
    std::uint32_t classCount_ = 0;
    // Row r holds, at r * (classCount_ + 1) + class, the state after a byte of that class, and
    // the output column.
    std::vector<std::uint32_t> table_;
    // The node of each row, the root first, breadth first; and the rows ordered by node.
    std::vector<std::uint32_t> rowPositions_;
    std::vector<std::uint32_t> rowsByPosition_;
};

}  // namespace um
