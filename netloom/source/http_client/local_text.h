// Texts as libcurl takes them: in the C library's current locale.
#pragma once

#include "orx/basic_string.h"
#include "orx/wipe_text.h"

namespace netloom {

// Throws std::bad_cast for a character the locale cannot write.
orx::string8_t ToLocalText(const orx::string_t& text);

// A password in the locale's text, overwritten with 'z' when it goes.
class LocalSecret {
public:
    explicit LocalSecret(orx::string8_t text) : text_(std::move(text)) {}
    LocalSecret(const LocalSecret&) = delete;
    LocalSecret& operator=(const LocalSecret&) = delete;
    ~LocalSecret() { orx::WipeWithZ(text_); }
    const char* c_str() const { return text_.c_str(); }

private:
    orx::string8_t text_;
};

}  // namespace netloom
