/*
 * Exercises the read-only stream that CreateMemoryIO builds over a byte vector. The fixture offers
 * an allocator and a tracer through a locator, and its helper creates a stream and checks that the
 * source vector was emptied. The tests then cover reading, seeking, refused writes, interface
 * queries and reference counts. Streams are locals of the test bodies, so they are released before
 * the fixture's destructor checks the allocator.
 */
#include "memory_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "orx/iallocator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"
#include "orx_test/scriptable_locator.h"
#include "squeeze_fixture.h"

namespace {

using crateio::ByteVector;
using orx::objptr_t;

class MemoryIOTest : public ::testing::Test {
protected:
    MemoryIOTest()
    {
        // The locator is given the addresses of fixture members, so these must be registered
        // before the first stream is made and must outlive every stream.
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }
    ~MemoryIOTest() override { orx_test::ExpectCleanAllocator(allocator); }

    objptr_t<orx::IIO> Make(const std::string& bytes)
    {
        ByteVector data = crateio_test::VectorOf(crateio_test::BytesOf(bytes));
        objptr_t<orx::IIO> stream;
        EXPECT_EQ(crateio::CreateMemoryIO(&locator, data, stream.Ref()), orx::sOk);
        // Creation takes the contents over on success. The failure test further down checks the
        // opposite, that a failed creation leaves them in place.
        EXPECT_TRUE(data.empty());
        return stream;
    }

    std::int64_t PositionOf(orx::IIO* stream)
    {
        // No valid position is negative, so a call that left the value unset could not pass for
        // one.
        std::int64_t position = -1;
        EXPECT_EQ(stream->GetPosition(&position), orx::sOk);
        return position;
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
};

TEST_F(MemoryIOTest, ReadsUpToTheEndThenFails)
{
    objptr_t<orx::IIO> stream = Make("abcd");
    char buffer[10] = {};
    // The count starts at 99 so that both results prove it was written: 4 for a short but
    // successful read, and 0 for the failing read at the end.
    std::uint32_t read = 99;
    EXPECT_EQ(stream->Read(buffer, 10, &read), orx::sOk);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    read = 99;
    EXPECT_EQ(stream->Read(buffer, 10, &read), orx::eUnspecifiedError);
    EXPECT_EQ(read, 0u);
}

TEST_F(MemoryIOTest, ReadsInPiecesAndRefusesAReadOfNothing)
{
    objptr_t<orx::IIO> stream = Make("abcdef");
    char buffer[4] = {};
    std::uint32_t read = 99;
    // A request for 0 bytes fails even though six are available, and it does not move the
    // position: the next read still starts at 'a'.
    EXPECT_EQ(stream->Read(buffer, 0, &read), orx::eUnspecifiedError);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Read(buffer, 4, &read), orx::sOk);
    EXPECT_EQ(std::string(buffer, read), "abcd");
    EXPECT_EQ(stream->Read(buffer, 4, &read), orx::sOk);
    EXPECT_EQ(std::string(buffer, read), "ef");
    EXPECT_EQ(PositionOf(stream.get()), 6);
    // The position is already 6, the end, where a read normally gives eUnspecifiedError. Getting
    // eInvalidArg shows that the missing count is rejected first.
    EXPECT_EQ(stream->Read(buffer, 4, nullptr), orx::eInvalidArg);
}

struct SeekCase {
    const char* name;
    // Kept as a plain number so that the table can also hold origins the stream does not know. In
    // the cases, 0 counts from the start, 1 from the current position and 2 from the end.
    std::uint32_t origin;
    std::int64_t offset;
    orx::result_t result;
    std::int64_t position;  // after the call; the stream starts at 2 of 4 bytes
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MemoryIOSeek : public MemoryIOTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(MemoryIOSeek, LandsOrKeepsThePosition)
{
    const SeekCase& c = GetParam();
    objptr_t<orx::IIO> stream = Make("wxyz");
    // Starting at 2 sets a kept position apart from both ends, 0 and 4. The null argument also
    // shows that Seek does not need somewhere to report to.
    ASSERT_EQ(stream->Seek(orx::kSeekFromStart, 2, nullptr), orx::sOk);
    // A failed seek must leave this value alone, so -7 has to survive. An unknown origin counts as
    // a success and reports the unchanged 2.
    std::int64_t reported = -7;
    EXPECT_EQ(stream->Seek(c.origin, c.offset, &reported), c.result);
    EXPECT_EQ(PositionOf(stream.get()), c.position);
    EXPECT_EQ(reported, orx::Succeeded(c.result) ? c.position : -7);
}

// From position 2, adding the largest offset does not fit in 64 bits, so the seek must be refused
// rather than wrap to a negative target.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A target is valid from 0 up to and including the size, so 4 is accepted and 5 refused. The
// offsets around 2^32 catch a cut to 32 bits: 2^32 + 1 would become 1 and land inside the stream,
// and minus 2^32 would become 0 and seem to stay at 2 successfully.
INSTANTIATE_TEST_SUITE_P(
    Targets, MemoryIOSeek,
    ::testing::Values(
        SeekCase{"start", 0, 0, orx::sOk, 0},
        SeekCase{"start_at_size", 0, 4, orx::sOk, 4},
        SeekCase{"start_past_size", 0, 5, orx::eUnspecifiedError, 2},
        SeekCase{"start_negative", 0, -1, orx::eUnspecifiedError, 2},
        // The whole offset counts: 2^32 is far past the end, not 0.
        SeekCase{"start_two_to_the_32", 0, std::int64_t{1} << 32, orx::eUnspecifiedError, 2},
        SeekCase{"start_two_to_the_32_plus_1", 0, (std::int64_t{1} << 32) + 1,
                 orx::eUnspecifiedError, 2},
        SeekCase{"current_back", 1, -2, orx::sOk, 0},
        SeekCase{"current_forward", 1, 1, orx::sOk, 3},
        SeekCase{"current_below_zero", 1, -3, orx::eUnspecifiedError, 2},
        SeekCase{"current_overflow", 1, kMax, orx::eUnspecifiedError, 2},
        SeekCase{"current_minus_two_to_the_32", 1, -(std::int64_t{1} << 32),
                 orx::eUnspecifiedError, 2},
        SeekCase{"end", 2, 0, orx::sOk, 4},
        SeekCase{"end_last_byte", 2, -1, orx::sOk, 3},
        SeekCase{"end_past", 2, 1, orx::eUnspecifiedError, 2},
        SeekCase{"end_most_negative", 2, kMin, orx::eUnspecifiedError, 2},
        SeekCase{"unknown_origin_keeps_position", 3, 1, orx::sOk, 2},
        SeekCase{"unknown_origin_ignores_offset", 0xFFFFFFFF, kMin, orx::sOk, 2}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST_F(MemoryIOTest, ReadAtTheSizeFailsAfterASeekThere)
{
    objptr_t<orx::IIO> stream = Make("wxyz");
    // One back from the end is 4 - 1 = 3, so exactly one byte is left and the second read meets
    // the end.
    ASSERT_EQ(stream->Seek(orx::kSeekFromEnd, -1, nullptr), orx::sOk);
    char byte = 0;
    std::uint32_t read = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &read), orx::sOk);
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(stream->Read(&byte, 1, &read), orx::eUnspecifiedError);
}

TEST_F(MemoryIOTest, IsReadOnly)
{
    objptr_t<orx::IIO> stream = Make("abc");
    // Unlike a failed Read, which sets its count to 0, a refused Write leaves the count untouched.
    std::uint32_t written = 77;
    EXPECT_EQ(stream->Write("zz", 2, &written), orx::eNotSupported);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(stream->SetSize(1), orx::eNotSupported);
    EXPECT_EQ(stream->Flush(), orx::eNotSupported);
    // The size and a full read from position 0 show that none of the refused calls changed the
    // contents or moved the position.
    std::uint64_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 3u);
    char buffer[3] = {};
    std::uint32_t read = 0;
    EXPECT_EQ(stream->Read(buffer, 3, &read), orx::sOk);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(MemoryIOTest, AnswersOnlyTheStreamInterface)
{
    objptr_t<orx::IIO> stream = Make("abc");
    // Any non-null value would do here; it lets the next check see that a refused query clears the
    // pointer.
    void* out = &out;
    EXPECT_EQ(stream->QueryInterface(0x5FD84AFF, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    for (orx::iid_t iid : {orx::iid_t{0}, orx::IIO::interface_id}) {
        ASSERT_EQ(stream->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, stream.get());
        // A successful query hands out a reference of its own. Without this release the stream
        // would outlive the test and the fixture's allocator check would fail.
        static_cast<orx::IIO*>(out)->Release();
    }
}

TEST_F(MemoryIOTest, HoldsItsServicesUntilItsLastRelease)
{
    objptr_t<orx::IIO> stream = Make("abc");
    // One block is live for the whole stream, so the byte buffer it took over is not counted by
    // this allocator.
    EXPECT_EQ(allocator.live_blocks(), 1u);
    EXPECT_GT(tracer.refs(), 0u);
    EXPECT_GT(locator.refs(), 0u);
    stream.reset();
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(tracer.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
}

TEST_F(MemoryIOTest, CreationFailuresLeaveTheBufferAndOut)
{
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of the table.
    struct {
        const char* name;
        void (*arrange)(orx_test::ScriptableLocator&, orx_test::CountingAllocator&);
        orx::result_t result;
        bool traced;
    } const table[] = {
        {"no_allocator",
         [](orx_test::ScriptableLocator& l, orx_test::CountingAllocator&) {
             l.Fail(orx::IAllocator::service_id, orx::eNotFound);
         },
         orx::eNotFound, false},
        {"allocator_out_of_memory",
         [](orx_test::ScriptableLocator&, orx_test::CountingAllocator& a) { a.FailAllocAt(1); },
         orx::eOutOfMemory, true},
        {"no_tracer",
         [](orx_test::ScriptableLocator& l, orx_test::CountingAllocator&) {
             l.Fail(orx::ITracer::service_id, orx::eNotFound);
         },
         orx::eNotFound, false},
    };
    for (const auto& row : table) {
        // Each row gets its own services, so a failure arranged for one row cannot reach the next
        // and the final counts belong to one creation.
        orx_test::CountingAllocator own_allocator;
        orx_test::CapturingTracer own_tracer;
        orx_test::ScriptableLocator own_locator;
        own_locator.Provide(orx::IAllocator::service_id, &own_allocator);
        own_locator.Provide(orx::ITracer::service_id, &own_tracer);
        row.arrange(own_locator, own_allocator);
        ByteVector data = crateio_test::VectorOf(crateio_test::BytesOf("payload"));
        // A recognisable non-null address that is only compared, never dereferenced. It must still
        // be there after the failure.
        orx::IIO* out = reinterpret_cast<orx::IIO*>(&data);
        EXPECT_EQ(crateio::CreateMemoryIO(&own_locator, data, &out), row.result) << row.name;
        EXPECT_EQ(out, reinterpret_cast<orx::IIO*>(&data)) << row.name;
        EXPECT_EQ(std::string(data.begin(), data.end()), "payload") << row.name;
        const std::string traced = own_tracer.joined();
        // Searching backwards from index 0 can match only at the start, so this is a prefix test.
        // Only the failed allocation is traced; a locator failure is just passed on as the result.
        EXPECT_EQ(traced.rfind("Exception during object construction: ", 0) == 0, row.traced)
            << row.name << ": " << traced;
        orx_test::ExpectCleanAllocator(own_allocator);
        // With no tracer the allocator may already have been obtained, so the failing path must
        // give back whatever it holds.
        EXPECT_EQ(own_tracer.refs(), 0u) << row.name;
        EXPECT_EQ(own_locator.refs(), 0u) << row.name;
    }
}

TEST_F(MemoryIOTest, EachStreamHasItsOwnPosition)
{
    objptr_t<orx::IIO> first = Make("abc");
    objptr_t<orx::IIO> second = Make("abc");
    // The first stream moves to 3. A position shared between streams would show up as 3 in the
    // second one as well.
    ASSERT_EQ(first->Seek(orx::kSeekFromEnd, 0, nullptr), orx::sOk);
    EXPECT_EQ(PositionOf(second.get()), 0);
}

}  // namespace
