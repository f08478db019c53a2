// Mask sections fed to a mask set as the database loader feeds them, and match codes written
// as text ('*' for AnySequence, '?' for AnyChar) to compare them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "memory_input_stream.h"
#include "um/match_codes.h"
#include "um/url_masks.h"

namespace um_test {

// The records, each ended by a zero byte, as a section of a stream that holds only them.
inline std::shared_ptr<MemoryInputStream> MaskSection(const std::vector<std::string>& records,
                                                       um::db::Section& section)
{
    std::string bytes;
    for (const std::string& record : records)
        bytes += record + std::string(1, '\0');
    section = {0, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(records.size())};
    return std::make_shared<MemoryInputStream>(bytes);
}

inline void LoadMasks(um::db::mask::URLMasksI& masks, const std::vector<std::string>& records)
{
    um::db::Section section;
    const auto stream = MaskSection(records, section);
    masks.Load(section, stream);
}

inline std::string CodesText(const std::vector<std::int32_t>& codes)
{
    std::string text;
    for (const std::int32_t code : codes)
        text.push_back(code == um::AnySequence ? '*' : code == um::AnyChar ? '?' : static_cast<char>(code));
    return text;
}

}  // namespace um_test
