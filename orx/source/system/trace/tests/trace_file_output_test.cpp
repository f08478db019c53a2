/*
 * Holds the fsync hook shared by the test program and checks the text that begins and ends a trace
 * file. The wrapper records the file's size, then calls the real fsync; tests collect the sizes
 * with TakeSyncedSizes or stop one sync midway with HoldNextSync. The format tests pass a fixed
 * time and process id, so the expected text is exact. The last test covers the refusal of output
 * keys.
 */
#include "orx/detail/trace_file_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"
#include "trace_sink_test_support.h"

namespace {

// Guards the sizes and both gate pointers, since fsync may be called on any thread.
std::mutex synced_mutex;
std::vector<std::uint64_t> synced_sizes;
orx_test::Gate* sync_entered = nullptr;
orx_test::Gate* sync_release = nullptr;

}  // namespace

extern "C" int __real_fsync(int descriptor);

// Every fsync of the test program passes here; the file's size shows what was in it by then.
extern "C" int __wrap_fsync(int descriptor)
{
    orx_test::Gate* entered = nullptr;
    orx_test::Gate* release = nullptr;
    {
        std::lock_guard<std::mutex> guard(synced_mutex);
        // Swapping leaves null behind, so one sync is held and those after it pass straight
        // through.
        std::swap(entered, sync_entered);
        std::swap(release, sync_release);
    }
    // The wait happens without the mutex, so a held sync does not block other syncs or the two
    // functions below. Both gates must be given together: release is used whenever entered is set.
    if (entered) {
        entered->Open();
        release->Wait();
    }
    struct stat status;
    // Measured after the hold, so bytes written during it are counted. A failed fstat is recorded
    // as 0.
    const std::uint64_t size =
        ::fstat(descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    {
        std::lock_guard<std::mutex> guard(synced_mutex);
        synced_sizes.push_back(size);
    }
    return __real_fsync(descriptor);
}

// The gates are borrowed, so they must outlive the next fsync, whichever descriptor it is for.
void trace_test::HoldNextSync(orx_test::Gate* entered, orx_test::Gate* release)
{
    std::lock_guard<std::mutex> guard(synced_mutex);
    sync_entered = entered;
    sync_release = release;
}

std::vector<std::uint64_t> trace_test::TakeSyncedSizes()
{
    std::lock_guard<std::mutex> guard(synced_mutex);
    std::vector<std::uint64_t> sizes;
    sizes.swap(synced_sizes);
    return sizes;
}

namespace {

using orx::trace_detail::FormatClosingLine;
using orx::trace_detail::FormatOpeningBlock;

std::tm BrokenDownAt(int year, int month, int day, int hour, int minute, int second)
{
    // std::tm counts years from 1900 and months from 0, so March 2015 is stored as 115 and 2.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    return local;
}

TEST(TraceFileFormatTest, OpeningLineCarriesDateMinuteAndProcessIdInBothBases)
{
    // The 42 seconds do not appear, and an empty header adds no line of its own before the blank
    // one.
    EXPECT_EQ(FormatOpeningBlock(BrokenDownAt(2015, 3, 7, 9, 5, 42), 1234, ""),
              "MOR TRACE FILE\t Version: 1.6.0.210  Time: 07.03.2015 09:05  PID: 1234(0x4d2)\n"
              "\n");
}

TEST(TraceFileFormatTest, HeaderTextStandsOnItsOwnLineBeforeTheEmptyLine)
{
    // The year is padded to four digits: 999 is written as 0999.
    EXPECT_EQ(FormatOpeningBlock(BrokenDownAt(999, 12, 31, 23, 59, 0), 7, "host: mx1"),
              "MOR TRACE FILE\t Version: 1.6.0.210  Time: 31.12.0999 23:59  PID: 7(0x7)\n"
              "host: mx1\n"
              "\n");
}

TEST(TraceFileFormatTest, ClosingLineCarriesSeconds)
{
    EXPECT_EQ(FormatClosingLine(BrokenDownAt(2015, 3, 7, 9, 5, 9)),
              "End of trace file, time: 07.03.2015 09:05:09\n");
}

TEST(TraceFileFormatTest, OutputKeysAreRefusedAndTraced)
{
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::ITracer::service_id, &tracer);
    const std::uint8_t key[] = {1, 2, 3};
    const orx::ConstByteRange given{key, key + sizeof key};
    // Begins and ends at the same address: a range that is present but empty counts as no key.
    const orx::ConstByteRange empty{key, key};
    EXPECT_EQ(orx::trace_detail::RefuseOutputKey(&locator, nullptr), orx::sOk);
    EXPECT_EQ(orx::trace_detail::RefuseOutputKey(&locator, &empty), orx::sOk);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(orx::trace_detail::RefuseOutputKey(&locator, &given), orx::eNotImplemented);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceError);
    EXPECT_EQ(tracer.lines()[0].text,
              "Trace output key refused: enciphered trace files are not supported");
    // Without a tracer the key is refused all the same.
    EXPECT_EQ(orx::trace_detail::RefuseOutputKey(nullptr, &given), orx::eNotImplemented);
}

}  // namespace
