// The reputation engine through the interface and records a host declares from the engine's
// documentation alone, without the module's headers: the item list is a range of which only
// the begin and the end count, and the items are the whole records between them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "reputation_test_support.h"
#include "test_paths.h"

// A namespace of its own: the tests of a folder are compiled together.
namespace engine_interface_test {

namespace declared {

struct ApplicationInfo {
    std::uint32_t words[8];
    bool sendStatistics;
};

// The framework's 8-bit string: data, length, capacity, allocator (null: malloc), 16-byte
// inline buffer.
struct String8 {
    const char* data;
    std::uint32_t length;
    std::uint32_t capacity;
    void* allocator;
    char inline_buffer[16];
};

struct RequestItem {
    std::uint32_t type;
    String8 text;
};

// The framework's vector: begin, end, capacity end, allocator.
struct ItemRange {
    const void* begin;
    const void* end;
    const void* capacity_end;
    void* allocator;
};

class IReputationEngine {
public:
    static constexpr std::uint32_t interface_id = 0xC99CD135;

    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual std::int32_t QueryInterface(std::uint32_t iid, void** out) = 0;
    virtual std::int32_t Init(const ApplicationInfo* info) = 0;
    virtual std::int32_t Check(const ItemRange* items, std::uint32_t timeout, std::int32_t* verdict) = 0;

protected:
    ~IReputationEngine() = default;
};

#if defined(__i386__)
static_assert(sizeof(ApplicationInfo) == 36 && sizeof(String8) == 32 && sizeof(RequestItem) == 36 &&
              sizeof(ItemRange) == 16);
#endif

}  // namespace declared

constexpr std::int32_t kOk = 0x21210000;
constexpr std::int32_t kBadData = static_cast<std::int32_t>(0xA1210005u);

// Records that end where a readable page ends: a read of one more record faults at once.
class RecordsAtPageEnd {
public:
    RecordsAtPageEnd() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* mapped = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base_ = static_cast<char*>(mapped);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    RecordsAtPageEnd(const RecordsAtPageEnd&) = delete;
    RecordsAtPageEnd& operator=(const RecordsAtPageEnd&) = delete;
    ~RecordsAtPageEnd()
    {
        if (base_)
            munmap(base_, 2 * page_);
    }

    bool usable() const { return base_ != nullptr; }

    // `items` followed by `tail` bytes (less than a record) that end at the page's end.
    declared::RequestItem* Place(const std::vector<declared::RequestItem>& items, std::size_t tail)
    {
        const std::size_t bytes = items.size() * sizeof(declared::RequestItem) + tail;
        char* first = base_ + page_ - bytes;
        std::memset(first, 0x5A, bytes);
        if (!items.empty())
            std::memcpy(first, items.data(), items.size() * sizeof(declared::RequestItem));
        return reinterpret_cast<declared::RequestItem*>(first);
    }

private:
    std::size_t page_;
    char* base_ = nullptr;
};

declared::RequestItem Item(std::uint32_t type, const std::string& text)
{
    declared::RequestItem item{};
    item.type = type;
    item.text.data = text.c_str();
    item.text.length = static_cast<std::uint32_t>(text.size());
    item.text.capacity = item.text.length;
    return item;
}

class ReputationEngineInterface : public orx_test::ModuleTest {
protected:
    ReputationEngineInterface() : ModuleTest(test_paths::kRepscopeModule, 0x479496BA) {}

    void SetUp() override
    {
        ModuleTest::SetUp();
        locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
        engine = Create<declared::IReputationEngine>();
        ASSERT_TRUE(engine);
        const declared::ApplicationInfo info{{54945, 0, 6, 0, 0, 0, 313, 0}, false};
        ASSERT_EQ(engine->Init(&info), kOk);
        facade.Answer(repscope_test::ReputationAnswer(3));
    }

    void TearDown() override
    {
        engine.reset();
        locator.Forget(hvn_facade::IHvnClientFacade::interface_id);
        EXPECT_EQ(facade.refs(), 0u);
        ModuleTest::TearDown();
    }

    std::int32_t Check(const void* begin, const void* end, std::int32_t* verdict)
    {
        const declared::ItemRange range{begin, end, end, nullptr};
        return engine->Check(&range, 6000, verdict);
    }

    repscope_test::RecordingFacade facade;
    orx::objptr_t<declared::IReputationEngine> engine;
};

TEST_F(ReputationEngineInterface, TheItemsAreTheWholeRecordsOfTheRange)
{
    RecordsAtPageEnd memory;
    ASSERT_TRUE(memory.usable());
    const std::string ip = "192.0.2.10";
    const std::string address = "Name <a@example.org>";
    const std::vector<declared::RequestItem> items = {Item(1, ip), Item(2, address)};
    // Tails of less than a record, kept to the records' alignment.
    for (const std::size_t tail :
         {alignof(declared::RequestItem), sizeof(declared::RequestItem) - alignof(declared::RequestItem)}) {
        facade.ClearCalls();
        const declared::RequestItem* first = memory.Place(items, tail);
        const char* end = reinterpret_cast<const char*>(first + items.size()) + tail;
        std::int32_t verdict = -1;
        EXPECT_EQ(Check(first, end, &verdict), kOk) << tail;
        EXPECT_EQ(verdict, 3);
        const auto calls = facade.calls();
        ASSERT_EQ(calls.size(), 1u) << tail;
        EXPECT_EQ(repscope_test::QueriesOf(calls[0].request),
                  (std::vector<std::string>{"10.2.0.192", "example.org"}))
            << tail;
    }
}

TEST_F(ReputationEngineInterface, ARangeWithoutAWholeRecordHasNoItems)
{
    RecordsAtPageEnd memory;
    ASSERT_TRUE(memory.usable());
    const char* tail = reinterpret_cast<const char*>(memory.Place({}, alignof(declared::RequestItem)));
    const std::string ip = "192.0.2.10";
    const declared::RequestItem* one = memory.Place({Item(1, ip)}, 0);
    struct Range {
        const char* what;
        const void* begin;
        const void* end;
    };
    const Range ranges[] = {
        {"empty", nullptr, nullptr},
        {"less than a record", tail, tail + alignof(declared::RequestItem)},
        {"an end before the begin", one + 1, one},
    };
    for (const Range& range : ranges) {
        tracer.clear();
        std::int32_t verdict = -1;
        EXPECT_EQ(Check(range.begin, range.end, &verdict), kBadData) << range.what;
        EXPECT_EQ(verdict, 0) << range.what;
        EXPECT_NE(tracer.joined().find("Check Failed to parse any request\n"), std::string::npos)
            << range.what;
    }
    EXPECT_TRUE(facade.calls().empty());
}

}  // namespace engine_interface_test
