// What both mask formats share: the reading of a mask section (zero-terminated mask texts back
// to back), the texts and numbers of the masks, their category-set references, the match codes
// of a mask with its wildcard runs normalised, and its split into the (host, path) pairs that
// the formats register.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "um/category_sets.h"
#include "um/packed_index_array.h"
#include "um/url_masks.h"

namespace um::db::mask {

using MatchCodes = std::vector<std::int32_t>;

// In place, left to right: an AnySequence right after an AnySequence is dropped, an AnyChar
// right after one goes before it ("**" becomes "*", "*?*?" becomes "??*").
void NormalizeMaskCodes(MatchCodes& codes);

// Calls `pair` with each (host, path) pair that a mask's non-empty codes register, in the order
// of registration. The host is the codes before the first '/', without a leading '.', and a
// leading "*." also gives the bare host; the path is the variants of the codes after the '/'
// (a lone AnySequence for any path).
void ForEachMaskPair(const MatchCodes& codes,
                     const std::function<void(const MatchCodes& host, const MatchCodes& path)>& pair);

class MaskSetBase : public URLMasksI {
public:
    void Load(const Section& section, const std::shared_ptr<InputStreamI>& stream) override;
    void LoadWithLinks(const Section& section, const std::shared_ptr<InputStreamI>& stream,
                       CWSIInputIteratorI& links) override;

    // Masks loaded so far, empty records included.
    std::uint32_t maskCount() const { return static_cast<std::uint32_t>(textEnds.size() - 1); }
    // The text of mask `mask` (below maskCount()) as the file holds it.
    std::string_view Text(std::uint32_t mask) const
    {
        return std::string_view(texts.data() + textEnds[mask], textEnds[mask + 1] - textEnds[mask]);
    }

    // The texts of all masks back to back; mask m's runs from entry m of `textEnds` to m + 1.
    std::vector<char> texts;
    std::vector<std::uint32_t> textEnds{0};
    // One per mask of the black list, until the build.
    std::vector<CategorySetRef> links;
    // The set number of each mask after the build; null without references.
    std::unique_ptr<PackedIndexArray> categorySets;

protected:
    MaskSetBase() = default;
    // Registers the normalised codes of mask number `mask`; an empty record has no codes and
    // never matches.
    virtual void Register(std::uint32_t mask, const MatchCodes& codes) = 0;
    // The build steps both formats share: texts to size, references to set numbers.
    void BuildTextsAndSets();
};

}  // namespace um::db::mask
