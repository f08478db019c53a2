// The frame of the memory cache tests: a cache made through its class factory over counting
// doubles, a clock the test moves, and helpers that read and write views as byte vectors.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "orx/memory_cache.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/memory_store.h"
#include "orx_test/scriptable_locator.h"

namespace cache_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSector = 4096;

inline Bytes Filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// count bytes whose value tells their position: byte i is (first + i) * 7 mod 251.
inline Bytes Pattern(std::size_t count, std::size_t first = 0)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(((first + i) * 7) % 251);
    return bytes;
}

// "0x" and the address in lower-case hexadecimal, as the cache's trace lines write views.
inline std::string AddressText(const void* pointer)
{
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

// The clock that the cache under test reads.
inline std::atomic<std::int64_t> fake_ticks{1'000'000'000};
inline orx::DateTime FakeNow() { return orx::DateTime(fake_ticks); }

class CacheTest : public ::testing::Test {
public:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        objects_before = orx::ModuleObjectCount.load();
        void* made = nullptr;
        ASSERT_EQ(orx_test::CreateByFactory<orx::MemoryCache>(
                      &locator, orx::IMemoryCache::interface_id, &made),
                  orx::sOk);
        cache = static_cast<orx::IMemoryCache*>(made);
        impl().set_clock(&FakeNow);
    }

    void TearDown() override
    {
        if (cache) {
            EXPECT_EQ(cache->Release(), 0u);
        }
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.foreign_frees(), 0);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    orx::MemoryCache& impl() { return *static_cast<orx::MemoryCache*>(cache); }

    void SetLimits(std::uint32_t low, std::uint32_t high, std::int64_t age = 0)
    {
        const orx::MemoryCacheLimits limits{low, high, age};
        ASSERT_EQ(impl().SetSettings(&limits), orx::sOk);
    }

    // A registered view of `store`; null (and a failed check) when the creation fails.
    orx::IRandomAccessIO* MakeSource(orx_test::MemoryStore& store, std::uint32_t sector = kSector,
                                     std::uint32_t private_sectors = 0, std::uint32_t flags = 0)
    {
        const orx::CacheSourceParams params{sector, private_sectors, flags};
        orx::IRandomAccessIO* source = nullptr;
        EXPECT_EQ(cache->CreateSource(&params, &store, &source), orx::sOk);
        return source;
    }

    static orx::result_t WriteBytes(orx::IRandomAccessIO* source, std::uint64_t position,
                                    const Bytes& bytes)
    {
        const orx::ConstByteRange range{bytes.data(), bytes.data() + bytes.size()};
        return source->Write(position, &range);
    }

    // Reads up to `count` bytes; *out holds what the range says was read.
    static orx::result_t ReadBytes(orx::IRandomAccessIO* source, std::uint64_t position,
                                   std::size_t count, Bytes* out)
    {
        Bytes buffer(count, 0xA5);
        orx::ByteRange range{buffer.data(), buffer.data() + buffer.size()};
        const orx::result_t result = source->Read(position, &range);
        buffer.resize(static_cast<std::size_t>(range.end - buffer.data()));
        *out = buffer;
        return result;
    }

    static Bytes ReadAll(orx::IRandomAccessIO* source, std::uint64_t position, std::size_t count)
    {
        Bytes out;
        EXPECT_EQ(ReadBytes(source, position, count, &out), orx::sOk);
        return out;
    }

    // Texts of the traced lines at `level` that begin with `start`.
    std::vector<std::string> Lines(std::uint32_t level, const std::string& start) const
    {
        std::vector<std::string> found;
        for (const orx_test::TracedLine& line : tracer.lines()) {
            if (line.level == level && line.text.compare(0, start.size(), start) == 0)
                found.push_back(line.text);
        }
        return found;
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx::IMemoryCache* cache = nullptr;
    std::int32_t objects_before = 0;
};

}  // namespace cache_test
