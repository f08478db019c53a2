// The compiled form of a mask trie: a position-independent byte array of 4-byte aligned units,
// the root at byte 0, which the walker (MaskTrieWalker) runs texts through. Its words are
// native, as it lives in memory only.
//
// A regular node:
//   1 byte   flags (kHasAnySequence, kHasAnyChar, kHasId)
//   1 byte   n, the number of byte children (at most 255)
//   n bytes  the byte children's keys, ascending as signed bytes, then zero bytes up to
//            UnitHeaderSize(n)
//   4 bytes  the id, only with kHasId
//   4n bytes each byte child's offset, in key order
//   4 bytes  the offset of the AnySequence child, only with kHasAnySequence
//   4 bytes  the offset of the AnyChar child, only with kHasAnyChar
// An offset is the child's unit position minus the node's position (signed 32-bit). A run of
// single byte children without ids is folded into a chain unit in front of the run's last
// node: flags kChain, k, the k keys after the run's first (which stays in the parent), zero
// bytes up to UnitHeaderSize(k); the node the chain leads to follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "um/mask_trie_node.h"

namespace um {

class CompiledMaskTrie {
public:
    enum Flags : std::uint8_t {
        kHasAnySequence = 1,
        kHasAnyChar = 2,
        kHasId = 4,
        kChain = 8,
    };

    // The size of a unit's flags, count and keys, padded to a word.
    static constexpr std::uint32_t UnitHeaderSize(std::uint32_t keys) { return (keys + 5) & ~3u; }

    // Holds no trie.
    CompiledMaskTrie() = default;

    // Compiles the trie under `root`, noting each unit's position in its node.
    // um::OutOfRangeError when a node has more than 255 byte children, a key is neither a
    // byte nor a wildcard, or the form would not fit 32-bit offsets; std::bad_alloc.
    explicit CompiledMaskTrie(MaskTrieNode& root);

    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size() * sizeof(std::uint32_t); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }

    std::uint8_t Byte(std::uint32_t position) const { return bytes()[position]; }
    std::int32_t Word(std::uint32_t position) const
    {
        std::int32_t value;
        std::memcpy(&value, bytes() + position, sizeof value);
        return value;
    }

private:
    std::vector<std::uint32_t> words_;
};

}  // namespace um
