// The stand-in's compiled database is a section file: the plugin list that the engine loader
// reads (section 0x300001) and the stand-in's rules (section kRulesSectionId).
#pragma once

#include <cstdint>
#include <string>

namespace zaf_standin {

// The bytes of section `id` of the section file held in `file`; false when `file` is no
// section file or lacks the section.
bool ReadSection(std::string& file, std::uint32_t id, std::string& section);
// The bytes of section `id` of the section file at `path`.
bool ReadSectionOfFile(const std::string& path, std::uint32_t id, std::string& section);
// A new section file at `path` (whatever was there is replaced) with the two sections.
bool WriteSectionFile(const std::string& path, std::uint32_t first_id, const std::string& first,
                      std::uint32_t second_id, const std::string& second);

}  // namespace zaf_standin
