// A fresh folder under $TMPDIR (or /tmp) that is removed with everything in it when the holder
// goes.
#pragma once

#include <string>

namespace orx_test {

class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& path() const { return path_; }
    // path() joined with `name`.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // path() as UTF-16 (the folder names are plain ASCII).
    std::u16string Utf16() const;

private:
    std::string path_;
};

}  // namespace orx_test
