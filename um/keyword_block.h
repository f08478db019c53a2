// The keywords of a URL-mask database: the records of every loaded keyword section (UTF-16LE
// texts, each ended by a zero unit, a leading and a trailing '*' marking an unanchored end),
// their category-set references and, after the build, their set numbers and the keyword
// automaton over their UTF-8 texts. Records with the same text form a ring that starts at the
// first of them, the one the automaton names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "um/category_sets.h"
#include "um/database_section.h"
#include "um/keyword_automaton.h"
#include "um/keyword_trie.h"
#include "um/packed_index_array.h"

namespace um {

struct KeywordRecord {
    enum Flags : std::uint32_t {
        // The keyword had no leading '*'.
        AnchoredStart = 0x1,
        // ... no trailing '*'.
        AnchoredEnd = 0x2,
        // In the head of a ring: some record of the ring is anchored at its start, or at its
        // end, so the byte before, or after, an occurrence is tested.
        TestBefore = 0x100,
        TestAfter = 0x200,
    };

    // UTF-8, the stars removed.
    std::string text;
    // The next record of the ring: the head links to the newest, each to the one added before
    // it, the oldest back to the head; a record alone links to itself.
    std::uint32_t next = 0;
    std::uint32_t flags = 0;
};

class KeywordBlock {
public:
    KeywordBlock();
    ~KeywordBlock();
    KeywordBlock(const KeywordBlock&) = delete;
    KeywordBlock& operator=(const KeywordBlock&) = delete;

    // Reads one keyword section and adds its records; record numbers go on across calls.
    // db::Error code 2 (with a warning) for an odd size, a record without its zero unit or a
    // keyword that is empty without its stars; intl::FileIOError for a failed or short read.
    // Records added before a failure stay.
    void Load(const db::Section& section, const std::shared_ptr<InputStreamI>& stream);

    // Packs the references' set numbers, makes the automaton and drops the build-time trie;
    // nothing without records.
    void Build();

    std::vector<KeywordRecord> records;
    // One per record, appended by the database loader after each Load, until the build.
    std::vector<db::CategorySetRef> links;
    // One set number per record after the build; null without references.
    std::unique_ptr<PackedIndexArray> categorySets;
    KeywordAutomaton automaton;

private:
    void AddRecord(std::string text, bool leadingStar, bool trailingStar);

    // The build-time trie, from the first Load to the build.
    std::unique_ptr<utils::BasicAllocator> allocator_;
    intl::ac::NodeUP* root_ = nullptr;
};

// The UTF-8 form of `count` UTF-16LE units. A pair of surrogates gives one code point, in
// either order: a low one stores its bits and a high one after it completes the code point
// with them; a high one followed by a low one is the usual pair.
std::string KeywordUnitsToUTF8(const std::uint8_t* units, std::size_t count);

}  // namespace um
