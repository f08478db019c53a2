// The output channel written from many threads at once.
#include "plugin/source/output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_fixture.h"

namespace output_test {

TEST(OutputTest, LinesFromManyThreadsStayWholeAndInEachThreadsOrder)
{
    constexpr int kWriters = 8, kLines = 400;
    mdxzaf_test::CapturedOutput output;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.emplace_back([writer] {
            for (int line = 0; line < kLines; ++line) {
                if (line % 2)
                    mdxzaf::PrintMsg("w%d %d %s\n", writer, line, std::string(static_cast<size_t>(line), 'x').c_str());
                else  // put in line without a write of its own, as a reply under the queue's lock is
                    mdxzaf::WriteUnflushed("w" + std::to_string(writer) + " " + std::to_string(line) + " " +
                                           std::string(static_cast<size_t>(line), 'x') + "\n");
            }
            mdxzaf::FlushOutput();
        });
    for (std::thread& writer : writers) writer.join();

    std::istringstream lines(output.Text());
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

}  // namespace output_test
