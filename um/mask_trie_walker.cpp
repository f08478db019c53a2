/*
 * Matches a text against all masks of a compiled trie at once by moving a set of cursors over its
 * bytes. Reset places the first cursors, Step moves them by one byte, and Collect or
 * CollectFiltered reads the ids where they stand. Cursors born during a step wait in `spawned_`
 * and join `live_` at its end, so that none consumes the byte that created it. `starUnits_`
 * mirrors the star cursors and keeps a second one from starting at the same unit.
 */
#include "um/mask_trie_walker.h"

#include <algorithm>

namespace um {
namespace {

// The slot of `unit` in an open-addressing table of units: where it stands, or the free slot
// where it belongs. Units are word-aligned; Fibonacci hashing spreads them.
std::size_t ProbeUnit(const std::vector<std::uint32_t>& table, std::uint32_t unit)
{
    // Works as a modulus only for a power of two, which the first size of 64 and each doubling
    // keep. The probe below ends because the table always has free slots.
    const std::size_t mask = table.size() - 1;
    std::size_t slot = static_cast<std::size_t>((unit >> 2) * 2654435761u) & mask;
    while (table[slot] != 0 && table[slot] != unit)
        slot = (slot + 1) & mask;
    return slot;
}

}  // namespace

MaskTrieWalker::MaskTrieWalker(const CompiledMaskTrie* trie) : trie_(trie)
{
    live_.reserve(kInitialCursors);
    spawned_.reserve(kInitialCursors);
    starUnits_.assign(2 * kInitialCursors, 0);
    Reset();
}

void MaskTrieWalker::Point(const CompiledMaskTrie* trie)
{
    trie_ = trie;
    Reset();
}

void MaskTrieWalker::Reset()
{
    live_.clear();
    spawned_.clear();
    if (starCount_ != 0) {
        std::fill(starUnits_.begin(), starUnits_.end(), 0);
        starCount_ = 0;
    }
    if (trie_ == nullptr || trie_->empty())
        return;
    live_.push_back(EnteredAt(0, false));
    // The star goes to `spawned_`, so the reference into `live_` stays valid during the call.
    SpawnStarBelow(live_.back());
    live_.insert(live_.end(), spawned_.begin(), spawned_.end());
}

void MaskTrieWalker::Step(char byte)
{
    if (live_.empty())
        return;
    const auto key = static_cast<std::uint8_t>(byte);
    spawned_.clear();
    // Survivors move to the front of `live_`; `kept` never exceeds `i`, so no unread cursor is
    // overwritten.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live_.size(); ++i) {
        Cursor cursor = live_[i];
        // The AnyChar edge is followed in addition to the byte edge, and before Advance replaces
        // the cursor's unit.
        if (!InChain(cursor)) {
            const std::uint8_t flags = trie_->Byte(cursor.unit);
            if ((flags & CompiledMaskTrie::kHasAnyChar) != 0)
                SpawnNormal(EnteredAt(WildcardChild(cursor.unit, CompiledMaskTrie::kHasAnyChar), false));
        }
        if (cursor.star) {
            // A star stays and sets off a normal cursor where the byte leads.
            live_[kept++] = cursor;
            // Only the copy moves. For "*ab" on "aab" the star stays before 'a': the copy from the
            // first 'a' dies on the second, whose own copy then takes the 'b'.
            Cursor moved = cursor;
            moved.star = false;
            if (Advance(moved, key))
                SpawnNormal(moved);
        } else if (Advance(cursor, key)) {
            live_[kept++] = cursor;
            // AnySequence also matches nothing, so its star must stand there as soon as the node
            // is reached.
            SpawnStarBelow(cursor);
        }
    }
    live_.resize(kept);
    live_.insert(live_.end(), spawned_.begin(), spawned_.end());
}

void MaskTrieWalker::Feed(const char* begin, const char* end)
{
    // Without cursors no later byte can bring a match, so the rest of the text is skipped.
    for (const char* at = begin; at != end && !live_.empty(); ++at)
        Step(*at);
}

bool MaskTrieWalker::Collect(std::vector<std::uint32_t>& out)
{
    bool appended = false;
    for (const Cursor& cursor : live_) {
        std::uint32_t id;
        if (IdOf(cursor, id)) {
            out.push_back(id);
            appended = true;
        }
    }
    Reset();
    return appended;
}

void MaskTrieWalker::CollectFiltered(const std::vector<bool>& bits,
                                     std::vector<std::uint32_t>& out, bool wantSet,
                                     bool& hit) const
{
    for (const Cursor& cursor : live_) {
        std::uint32_t id;
        if (!IdOf(cursor, id))
            continue;
        // Set before the filter, so it also reports ids that are left out. It is never cleared
        // here; that is up to the caller.
        hit = true;
        if ((id < bits.size() && bits[id]) == wantSet)
            out.push_back(id);
    }
}

void MaskTrieWalker::Run(const char* begin, const char* end, std::vector<std::uint32_t>& out,
                         bool sorted)
{
    out.clear();
    if (trie_ == nullptr || trie_->empty())
        return;
    // Drops what an earlier, uncollected walk left behind.
    Reset();
    Feed(begin, end);
    Collect(out);
    if (sorted)
        std::sort(out.begin(), out.end());
}

MaskTrieWalker::Cursor MaskTrieWalker::EnteredAt(std::uint32_t unit, bool star) const
{
    if ((trie_->Byte(unit) & CompiledMaskTrie::kChain) == 0)
        return Cursor{unit, 0, 0, star};
    // The key count is at unit + 1 and the keys follow: a chain of 3 keys at unit 16 runs from 18
    // to 21. The end is thus never 0, the mark for no chain.
    return Cursor{unit, unit + 2, unit + 2 + trie_->Byte(unit + 1), star};
}

bool MaskTrieWalker::IdOf(const Cursor& cursor, std::uint32_t& id) const
{
    // Inside a chain the cursor is between nodes, so the text cannot end there with a match.
    if (InChain(cursor) || (trie_->Byte(cursor.unit) & CompiledMaskTrie::kHasId) == 0)
        return false;
    id = static_cast<std::uint32_t>(
        trie_->Word(cursor.unit + CompiledMaskTrie::UnitHeaderSize(trie_->Byte(cursor.unit + 1))));
    return true;
}

void MaskTrieWalker::SpawnNormal(const Cursor& cursor)
{
    spawned_.push_back(cursor);
    SpawnStarBelow(cursor);
}

void MaskTrieWalker::SpawnStarBelow(const Cursor& cursor)
{
    if (InChain(cursor) || (trie_->Byte(cursor.unit) & CompiledMaskTrie::kHasAnySequence) == 0)
        return;
    SpawnStar(WildcardChild(cursor.unit, CompiledMaskTrie::kHasAnySequence));
}

void MaskTrieWalker::SpawnStar(std::uint32_t unit)
{
    // A star that already stands there absorbs whatever this one would.
    if (!AddStarUnit(unit))
        return;
    const Cursor star = EnteredAt(unit, true);
    spawned_.push_back(star);
    // Two AnySequence edges in a row (mask sets fold them into one) match as one.
    SpawnStarBelow(star);
}

bool MaskTrieWalker::Advance(Cursor& cursor, std::uint8_t byte)
{
    if (InChain(cursor)) {
        if (trie_->Byte(cursor.chainAt) != byte)
            return false;
        // After its last key the chain leads to the unit right behind its header, which EnteredAt
        // may find to be another chain.
        if (++cursor.chainAt == cursor.chainEnd) {
            const std::uint32_t keys = trie_->Byte(cursor.unit + 1);
            cursor = EnteredAt(cursor.unit + CompiledMaskTrie::UnitHeaderSize(keys), false);
        }
        return true;
    }
    const std::uint32_t child = ByteChild(cursor.unit, byte);
    if (child == 0)
        return false;
    cursor = EnteredAt(child, false);
    return true;
}

std::uint32_t MaskTrieWalker::ByteChild(std::uint32_t node, std::uint8_t byte) const
{
    // Keys ascend as signed bytes.
    const auto wanted = static_cast<std::int8_t>(byte);
    const std::uint32_t count = trie_->Byte(node + 1);
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        // The comparison must be signed like the order: 0xE9 counts as -23 and comes before 'a'.
        if (static_cast<std::int8_t>(trie_->Byte(node + 2 + middle)) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    // `low` equals `count` when every key is smaller; testing that first avoids reading past the
    // keys.
    if (low == count || trie_->Byte(node + 2 + low) != byte)
        return 0;
    return node + trie_->Word(SlotsOf(node) + 4 * low);
}

std::uint32_t MaskTrieWalker::WildcardChild(std::uint32_t node,
                                            CompiledMaskTrie::Flags wildcard) const
{
    // The AnySequence slot follows the byte children's, the AnyChar slot follows both.
    std::uint32_t slot = SlotsOf(node) + 4 * trie_->Byte(node + 1);
    // With two byte children, AnyChar's slot is at 8 from the first slot, or at 12 when
    // AnySequence takes 8.
    if (wildcard == CompiledMaskTrie::kHasAnyChar &&
        (trie_->Byte(node) & CompiledMaskTrie::kHasAnySequence) != 0)
        slot += 4;
    return node + trie_->Word(slot);
}

std::uint32_t MaskTrieWalker::SlotsOf(std::uint32_t node) const
{
    const std::uint8_t flags = trie_->Byte(node);
    return node + CompiledMaskTrie::UnitHeaderSize(trie_->Byte(node + 1)) +
           ((flags & CompiledMaskTrie::kHasId) != 0 ? 4 : 0);
}

bool MaskTrieWalker::AddStarUnit(std::uint32_t unit)
{
    std::size_t slot = ProbeUnit(starUnits_, unit);
    if (starUnits_[slot] == unit)
        return false;
    // At most half full, so that a probe ends soon.
    if (2 * (starCount_ + 1) > starUnits_.size()) {
        std::vector<std::uint32_t> grown(2 * starUnits_.size(), 0);
        for (const std::uint32_t kept : starUnits_) {
            if (kept != 0)
                grown[ProbeUnit(grown, kept)] = kept;
        }
        starUnits_.swap(grown);
        // The slot found earlier belongs to the old table size, so the unit is probed again.
        slot = ProbeUnit(starUnits_, unit);
    }
    starUnits_[slot] = unit;
    ++starCount_;
    return true;
}

}  // namespace um
