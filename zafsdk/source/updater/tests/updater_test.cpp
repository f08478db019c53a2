#include "zafsdk/source/updater/updater.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zafsdk;

TEST(UpdaterFilterKeysTest, SixKeysInTheirOrderWithoutAllocator)
{
    const qd_sdk::LoadTimeConstant<orx::string_t>* keys[] = {
        &UpdaterFilterKeys::ComponentId, &UpdaterFilterKeys::Os,      &UpdaterFilterKeys::App,
        &UpdaterFilterKeys::Arch,        &UpdaterFilterKeys::SysArch, &UpdaterFilterKeys::Target};
    const char16_t* expected[] = {u"componentid", u"os", u"app", u"arch", u"sysarch", u"target"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::u16string(keys[i]->Get().view()), expected[i]) << i;
        EXPECT_EQ(keys[i]->Get().allocator(), nullptr) << i;
    }
}

}  // namespace
