// Keyword sections fed to a keyword block as the database loader feeds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "memory_input_stream.h"
#include "um/keyword_block.h"

namespace um_test {

// The records in UTF-16LE, each ended by a zero unit, as a section of a stream of their own.
inline std::shared_ptr<MemoryInputStream> KeywordSection(const std::vector<std::u16string>& records,
                                                          um::db::Section& section)
{
    std::string bytes;
    for (const std::u16string& record : records) {
        for (const char16_t unit : record + u'\0') {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    }
    section = {0, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(records.size())};
    return std::make_shared<MemoryInputStream>(bytes);
}

inline void LoadKeywords(um::KeywordBlock& block, const std::vector<std::u16string>& records)
{
    um::db::Section section;
    const auto stream = KeywordSection(records, section);
    block.Load(section, stream);
}

}  // namespace um_test
