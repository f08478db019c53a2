// The module copies the global locale while it loads, and lowers letters beyond ASCII with it: a
// base for fixtures that need a UTF-8 one, as host programs set it, from before the module opens
// until after it closes.
#pragma once

#include <locale>

namespace netloom_test {

class Utf8GlobalLocale {
protected:
    Utf8GlobalLocale() : previous_(std::locale::global(std::locale("C.UTF-8"))) {}
    ~Utf8GlobalLocale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

}  // namespace netloom_test
