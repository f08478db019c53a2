/*
 * Points the process's real descriptor 1 at a temporary file and compares what lands there with
 * the records handed to the console sink. The fixture makes a fresh sink through its class id for
 * each test; a test builds a record, calls Write and reads the file back. Results obtained under
 * redirection are kept in variables and judged once the holder is gone. Further tests cover the
 * interfaces, object counting, refused records, a closed output and two sinks sharing one output
 * from several threads.
 */
#include "orx/console_trace_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "orx/module_object_count.h"
#include "orx_test/temp_folder.h"
#include "trace_sink_test_support.h"

namespace {

using trace_test::Line;

// Standard output goes to a file while the holder lives.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string& path)
    {
        // Both the C++ stream and C stdio are flushed before the switch, so text buffered earlier
        // reaches the real output and not the file.
        std::cout.flush();
        std::fflush(stdout);
        // The duplicate keeps the original output open while descriptor 1 leads elsewhere; the
        // destructor copies it back and closes it.
        saved_ = ::dup(1);
        Redirect(path);
    }
    ~StdoutToFile()
    {
        // Pushes buffered text into the file while descriptor 1 still leads there; after the dup2
        // it would come out on the real output.
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        // A write to a closed descriptor can leave error flags on either stream, and a failed
        // std::cout drops later output. Clearing them lets the tests that follow print again.
        std::cout.clear();
        std::clearerr(stdout);
    }
    void Redirect(const std::string& path)
    {
        // O_APPEND makes a second Redirect to the same path add to the earlier lines.
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // With descriptor 1 closed, the file already is descriptor 1.
        if (file != 1) {
            ::dup2(file, 1);
            ::close(file);
        }
    }

private:
    int saved_;
};

class ConsoleTraceSinkTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        sink_ = trace_test::CreateByClassId<orx::ConsoleTraceSink, orx::ITraceSink>(
            orx::kConsoleTraceSinkClassId, &locator_);
        ASSERT_TRUE(sink_);
    }

    orx_test::TempFolder folder_;
    // Built from folder_, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string output_ = folder_.File("stdout.txt");
    orx::objptr_t<orx::ITraceSink> sink_;
};

TEST_F(ConsoleTraceSinkTest, WritesPrefixBodyAndNewlineFlushedPerRecord)
{
    // The expected output accumulates from case to case. An empty prefix with an empty body still
    // adds a bare newline, hence the two at the end of the last row.
    const struct {
        const char* prefix;
        const char* body;
        const char* output;  // standard output so far
    } cases[] = {
        {"2015-03-07\tINF\t", "hello", "2015-03-07\tINF\thello\n"},
        {"", "body only", "2015-03-07\tINF\thello\nbody only\n"},
        {"", "", "2015-03-07\tINF\thello\nbody only\n\n"},
    };
    std::vector<orx::result_t> results;
    std::vector<std::string> seen;
    {
        // Checked only once standard output is back, where failures are reported.
        StdoutToFile capture(output_);
        for (const auto& c : cases) {
            Line line(c.prefix, c.body);
            results.push_back(sink_->Write(line.get()));
            // Each line is in the file before the next Write, not only when the stream goes.
            seen.push_back(trace_test::ReadFile(output_));
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], orx::sOk);
        EXPECT_EQ(seen[i], cases[i].output);
    }
}

TEST_F(ConsoleTraceSinkTest, AnswersOnlyAsATraceSink)
{
    trace_test::ExpectFaces(sink_.get(), {0, orx::ITraceSink::interface_id},
                            {0x70C7905A, 0x918A05EE, 0x3A7FDEA9});
}

TEST_F(ConsoleTraceSinkTest, IsMadeFromTheLocatorsAllocatorAndCounted)
{
    EXPECT_EQ(allocator_.live_blocks(), 1u);
    const auto objects = orx::ModuleObjectCount.load();
    // Dropping the last reference must destroy the sink: the module count falls by one and no
    // reference to the allocator remains.
    sink_.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects - 1);
    EXPECT_EQ(allocator_.refs(), 0u);
}

TEST_F(ConsoleTraceSinkTest, ClosedOutputFailsAndTheNextLineAfterReopeningIsWritten)
{
    orx::result_t into_closed = orx::sOk;
    // Both results start as the opposite of what is expected, so one that is never assigned fails
    // its check.
    orx::result_t after_reopening = orx::eUnexpected;
    {
        // Failures are reported to standard output: check only after it is back.
        StdoutToFile capture(output_);
        ::close(1);
        Line lost("", "into a closed stream");
        into_closed = sink_->Write(lost.get());
        // Nothing here clears the streams between the two writes, so the sink has to get over the
        // failed one by itself.
        capture.Redirect(output_);
        Line kept("", "after reopening");
        after_reopening = sink_->Write(kept.get());
    }
    EXPECT_EQ(into_closed, orx::eUnspecifiedError);
    EXPECT_EQ(after_reopening, orx::sOk);
    EXPECT_NE(trace_test::ReadFile(output_).find("after reopening\n"), std::string::npos);
}

TEST_F(ConsoleTraceSinkTest, RejectsARecordWithReversedRanges)
{
    Line line("prefix", "body");
    orx::TraceRecord reversed = *line.get();
    // The body must not be empty here, or swapping its ends would change nothing.
    std::swap(reversed.body_begin, reversed.body_end);
    EXPECT_EQ(sink_->Write(&reversed), orx::eInvalidArg);
    EXPECT_EQ(sink_->Write(nullptr), orx::eInvalidArg);
}

TEST_F(ConsoleTraceSinkTest, LinesOfManyThreadsAndSinksNeverInterleave)
{
    // Both sinks share one standard output, so lines must stay whole between two objects and not
    // just between threads inside one.
    auto second = trace_test::CreateByClassId<orx::ConsoleTraceSink, orx::ITraceSink>(
        orx::kConsoleTraceSinkClassId, &locator_);
    ASSERT_TRUE(second);
    constexpr int kThreads = 6;
    constexpr int kLines = 150;
    {
        StdoutToFile capture(output_);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                orx::ITraceSink* sink = t % 2 ? sink_.get() : second.get();
                for (int i = 0; i < kLines; ++i) {
                    Line line("[" + std::to_string(t) + "] ",
                              "line " + std::to_string(i) + std::string(40, 'a' + t));
                    sink->Write(line.get());
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected.insert("[" + std::to_string(t) + "] line " + std::to_string(i) +
                            std::string(40, 'a' + t));
    std::istringstream lines(trace_test::ReadFile(output_));
    std::set<std::string> seen;
    std::string text;
    while (std::getline(lines, text)) {
        ASSERT_EQ(expected.count(text), 1u) << "a mixed line: " << text;
        seen.insert(text);
    }
    // The loop above catches mixed lines; this comparison catches lost ones.
    EXPECT_EQ(seen, expected);
}

}  // namespace
