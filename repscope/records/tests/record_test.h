// The fixture of the packet record tests: a counting allocator that must end a test with no
// block alive, and packet texts made through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hvn/string.h"
#include "zaf_test/test_allocator.h"

namespace repscope_test {

class RecordTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    const ZafAllocator* allocator() const { return allocator_.get(); }

    hvn::String Text(const std::string& text) const
    {
        return hvn::String(allocator(), text.data(), static_cast<std::int32_t>(text.size()));
    }

    zaf_test::TestAllocator allocator_;
};

}  // namespace repscope_test
