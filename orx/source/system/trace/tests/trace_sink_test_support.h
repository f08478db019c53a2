// Shared pieces of the trace sink tests: records from plain strings, objects made by class id
// the way the module's class switch makes them, and file contents.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "orx/generic_object_factory.h"
#include "orx/itrace_sink.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"

namespace trace_test {

// A record over its own copies of prefix and body.
class Line {
public:
    Line(std::string prefix, std::string body, std::uint32_t level = orx::kTraceInfo)
        : prefix_(std::move(prefix)), body_(std::move(body))
    {
        record_ = {};
        record_.prefix_begin = prefix_.data();
        record_.prefix_end = prefix_.data() + prefix_.size();
        record_.body_begin = body_.data();
        record_.body_end = body_.data() + body_.size();
        record_.message_begin = record_.body_begin;
        record_.message_end = record_.body_end;
        record_.level = level;
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    const orx::TraceRecord* get() const { return &record_; }
    std::string text() const { return prefix_ + body_ + "\n"; }

private:
    std::string prefix_;
    std::string body_;
    orx::TraceRecord record_;
};

// Through the class factory that GetObjectFactoryForClass hands out for `class_id`; null when
// any step fails.
template <class T, class I>
orx::objptr_t<I> CreateByClassId(orx::clsid_t class_id, orx::IServiceLocator* locator)
{
    orx::objptr_t<I> object;
    orx::IObjectFactory* factory = nullptr;
    if (orx::Failed(orx::GetObjectFactoryForClass<T>(class_id, locator, class_id, &factory)))
        return object;
    void* out = nullptr;
    if (orx::Succeeded(factory->CreateInstance(locator, I::interface_id, &out)))
        *object.Ref() = static_cast<I*>(out);
    factory->Release();
    return object;
}

// Another face of the same object, or null.
template <class I, class From>
orx::objptr_t<I> Face(const orx::objptr_t<From>& object)
{
    orx::objptr_t<I> face;
    void* out = nullptr;
    if (object && orx::Succeeded(object->QueryInterface(I::interface_id, &out)))
        *face.Ref() = static_cast<I*>(out);
    return face;
}

// The object answers QueryInterface for each id of `faces` (0 included) and for no id of
// `absent`, which leave the out pointer null.
inline void ExpectFaces(orx::IObject* object, std::initializer_list<orx::iid_t> faces,
                        std::initializer_list<orx::iid_t> absent)
{
    ASSERT_TRUE(object);
    for (const orx::iid_t iid : faces) {
        void* out = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
        ASSERT_NE(out, nullptr);
        static_cast<orx::IObject*>(out)->Release();
    }
    for (const orx::iid_t iid : absent) {
        void* out = reinterpret_cast<void*>(&out);
        EXPECT_EQ(object->QueryInterface(iid, &out), orx::eNoInterface) << std::hex << iid;
        EXPECT_EQ(out, nullptr);
    }
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The body that thread `t` of a concurrency test writes, after the prefix "T<t> ".
inline std::string ThreadBody(int t, std::size_t width) { return std::string(width, 'a' + t); }

// Counts the lines of `content` that threads wrote (they begin with 'T'); each one must be whole.
inline int CountThreadLines(const std::string& content, std::size_t width)
{
    std::istringstream lines(content);
    std::string text;
    int count = 0;
    while (std::getline(lines, text)) {
        if (text.empty() || text[0] != 'T')
            continue;
        ++count;
        const int t = text.size() > 1 ? text[1] - '0' : 0;
        EXPECT_EQ(text, "T" + std::to_string(t) + " " + ThreadBody(t, width));
    }
    return count;
}

// The test program is linked with fsync wrapped (trace_file_output_test.cpp): the size of the
// synced file at each call since the last take, oldest first.
std::vector<std::uint64_t> TakeSyncedSizes();
// The next fsync opens `entered`, then waits for `release` before it syncs.
void HoldNextSync(orx_test::Gate* entered, orx_test::Gate* release);

inline std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// A locator with a counting allocator and a capturing tracer; checks at the end that every
// block and reference went back.
class LocatorFixture : public ::testing::Test {
protected:
    LocatorFixture()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    // After the objects of the derived fixture are gone.
    ~LocatorFixture() override
    {
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.foreign_frees(), 0);
        EXPECT_EQ(allocator_.refs(), 0u);
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
};

}  // namespace trace_test
