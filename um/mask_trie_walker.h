// Runs texts through a compiled mask trie and reports the ids of the accepting nodes it
// reaches: whole-text glob matching, AnySequence standing for any run of bytes (also none),
// AnyChar for exactly one byte and every other code for the byte equal to it.
//
// The walker keeps one cursor per state it stands in. A star cursor stands inside an
// AnySequence, at the node its edge leads to, and absorbs any further bytes; it lives until
// the next Reset. A state that two ways reach holds one cursor, so the cursors are bounded by
// the trie's states; past the 32 cursors made with the walker the lists grow, and no state is
// ever dropped. A walk allocates nothing until it needs more cursors than any walk before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "um/compiled_mask_trie.h"

namespace um {

class MaskTrieWalker {
public:
    static constexpr std::size_t kInitialCursors = 32;

    // `trie` may be null or empty: the walker then never accepts. It must outlive its use.
    explicit MaskTrieWalker(const CompiledMaskTrie* trie = nullptr);

    // Points the walker at another trie and starts over there.
    void Point(const CompiledMaskTrie* trie);

    // Back to the start of a text: a cursor at the root and, when the root has an AnySequence
    // child, a star cursor there.
    void Reset();

    // Advances every live cursor by one byte.
    void Step(char byte);
    void Feed(const char* begin, const char* end);

    // Appends the id of every live cursor that stands at a node with an id, in cursor order;
    // returns whether it appended any. Then Reset.
    bool Collect(std::vector<std::uint32_t>& out);

    // For every live cursor at a node with an id: sets `hit`, and appends the id when bit `id`
    // of `bits` (clear beyond its size) equals `wantSet`. The walk goes on from where it is.
    void CollectFiltered(const std::vector<bool>& bits, std::vector<std::uint32_t>& out,
                         bool wantSet, bool& hit) const;

    // Empties `out`, then (with a trie) the ids that accept the whole text, sorted ascending
    // when `sorted`.
    void Run(const char* begin, const char* end, std::vector<std::uint32_t>& out, bool sorted);

private:
    struct Cursor {
        // The unit the cursor is at: a regular node, or a chain whose next key is at `chainAt`.
        std::uint32_t unit;
        std::uint32_t chainAt;
        std::uint32_t chainEnd;  // 0 outside a chain
        bool star;
    };

    bool InChain(const Cursor& cursor) const { return cursor.chainEnd != 0; }
    Cursor EnteredAt(std::uint32_t unit, bool star) const;
    // The node's id when it carries one.
    bool IdOf(const Cursor& cursor, std::uint32_t& id) const;
    // A normal cursor that has just come to `cursor`'s unit: it joins the cursors that
    // `Step` spawned, with a star cursor where the node has an AnySequence child.
    void SpawnNormal(const Cursor& cursor);
    void SpawnStarBelow(const Cursor& cursor);
    void SpawnStar(std::uint32_t unit);
    // Moves a normal cursor by `byte`; false when it dies.
    bool Advance(Cursor& cursor, std::uint8_t byte);
    // The unit of the byte child keyed `byte`, or 0 when there is none.
    std::uint32_t ByteChild(std::uint32_t node, std::uint8_t byte) const;
    // The unit of the node's AnySequence or AnyChar child, which it has.
    std::uint32_t WildcardChild(std::uint32_t node, CompiledMaskTrie::Flags wildcard) const;
    // Where the node's id and child offsets start.
    std::uint32_t SlotsOf(std::uint32_t node) const;

    // Notes a unit that a star cursor stands at; false when one already does.
    bool AddStarUnit(std::uint32_t unit);

    const CompiledMaskTrie* trie_;
    std::vector<Cursor> live_;
    std::vector<Cursor> spawned_;
    // The units of the live star cursors, in open addressing: 0 marks a free slot (no star
    // stands at position 0, the root's).
    std::vector<std::uint32_t> starUnits_;
    std::size_t starCount_ = 0;
};

}  // namespace um
