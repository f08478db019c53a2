// The output channel written from many threads at once.
#include "plugin/source/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_fixture.h"

namespace output_test {

constexpr int kWriters = 8, kLines = 400;

std::string Line(int writer, int line)
{
    return "w" + std::to_string(writer) + " " + std::to_string(line) + " " + std::string(static_cast<size_t>(line), 'x') +
           "\n";
}

// Every writer's lines are there, whole, once each and in the writer's order.
void ExpectEveryLineWholeAndInOrder(const std::string& text)
{
    std::istringstream lines(text);
    std::vector<int> next(kWriters, 0);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::istringstream fields(line);
        char w;
        int writer = -1, number = -1;
        std::string padding;
        fields >> w >> writer >> number;
        std::getline(fields, padding);
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << line;
        EXPECT_EQ(number, next[static_cast<size_t>(writer)]++) << line;
        EXPECT_EQ(padding, " " + std::string(static_cast<size_t>(number), 'x')) << line;
    }
    EXPECT_EQ(count, kWriters * kLines);
}

void RunWriters(void (*writeLine)(int writer, int line))
{
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.emplace_back([writer, writeLine] {
            for (int line = 0; line < kLines; ++line) writeLine(writer, line);
        });
    for (std::thread& writer : writers) writer.join();
}

TEST(OutputTest, LinesFromManyThreadsStayWholeAndInEachThreadsOrder)
{
    mdxzaf_test::CapturedOutput output;
    RunWriters([](int writer, int line) {
        if (line % 2)
            mdxzaf::PrintMsg("%s", Line(writer, line).c_str());
        else  // put in line without a write of its own, as a reply under the queue's lock is
            mdxzaf::WriteUnflushed(Line(writer, line));
        if (line == kLines - 1) mdxzaf::FlushOutput();
    });
    ExpectEveryLineWholeAndInOrder(output.Text());
}

// A thread that hands its line over while another one writes does not wait for it; once every
// thread has returned, no line may be left behind unwritten.
TEST(OutputTest, HandedOverLinesAreAllWrittenWhenTheLastThreadReturns)
{
    mdxzaf_test::CapturedOutput output;
    RunWriters([](int writer, int line) {
        mdxzaf::WriteUnflushed(Line(writer, line));
        mdxzaf::HandOverOutput();
    });
    ExpectEveryLineWholeAndInOrder(output.Written());
}

// The writer is stuck in a write to a full pipe: a thread that hands a line over meanwhile
// returns at once, and the stuck writer writes that line too once the pipe drains.
TEST(OutputTest, AHandOverWaitsForNoBusyWriterWhoWritesTheLineToo)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::FILE* stream = ::fdopen(pipeEnds[1], "w");
    ASSERT_NE(stream, nullptr);
    mdxzaf::SetOutputStream(stream);
    const std::string big = std::string(1 << 18, 'a') + "\n";  // more than a pipe holds
    std::thread writer([&] {
        mdxzaf::WriteUnflushed(big);
        mdxzaf::FlushOutput();
    });
    const auto waitFor = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // The pipe is full once the writer is inside its write.
    ASSERT_TRUE(waitFor([&] {
        int queued = 0;
        return ::ioctl(pipeEnds[0], FIONREAD, &queued) == 0 && queued >= ::fcntl(pipeEnds[1], F_GETPIPE_SZ);
    }));
    std::atomic<bool> handedOver{false};
    std::thread replier([&] {
        mdxzaf::WriteUnflushed("t ADDHEADER \"X\"\n");
        mdxzaf::HandOverOutput();
        handedOver = true;
    });
    EXPECT_TRUE(waitFor([&] { return handedOver.load(); })) << "the hand-over waited for the busy writer";

    // Drains the pipe until the big line is through, lets the writer end, and takes what it left.
    std::string text;
    char buffer[65536];
    const auto readSome = [&] {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
        return got > 0;
    };
    while (text.size() < big.size() && readSome()) {
    }
    writer.join();
    replier.join();
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    while (readSome()) {
    }
    const std::string expected = big + "t ADDHEADER \"X\"\n";
    mdxzaf::SetOutputStream(nullptr);
    std::fclose(stream);
    ::close(pipeEnds[0]);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the handed-over line is missing or out of place";
}

}  // namespace output_test
