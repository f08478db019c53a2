// The mask set of one list (black or white) of a URL-mask database, in one of two formats
// (JointURLMasks, LegacyURLMasks): it reads the mask sections of the loaded files, keeps one
// category-set reference per mask of the black list, and compiles its masks at the build.
#pragma once

#include <memory>

#include "um/category_sets.h"
#include "um/database_section.h"
#include "um/input_stream.h"

namespace um::db {

// The category links of one part of a file's link table, read one after the other.
class CWSIInputIteratorI {
public:
    // The category-set reference of the current link.
    virtual CategorySetRef Current() const = 0;
    virtual void Next() = 0;

protected:
    // Iterators are plain values of their users.
    ~CWSIInputIteratorI() = default;
};

namespace mask {

class URLMasksI {
public:
    // Compiles what was loaded, once, after the last load; the set is read-only afterwards.
    virtual void Build() = 0;
    // Reads and registers the masks of one section; mask numbers go on across calls.
    // intl::FileIOError for a failed or short read; db::Error code 2 (with a warning) for a
    // record that is missing or has no terminating zero byte.
    virtual void Load(const Section& section, const std::shared_ptr<InputStreamI>& stream) = 0;
    // Takes one reference per mask from `links`, then Load; nothing for an empty section.
    virtual void LoadWithLinks(const Section& section, const std::shared_ptr<InputStreamI>& stream,
                               CWSIInputIteratorI& links) = 0;
    virtual ~URLMasksI() = default;
};

}  // namespace mask
}  // namespace um::db
