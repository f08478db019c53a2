// The helper protocol's request lines over arbitrary input: the line reader and the request
// handler, with FILE requests queued to a scanning thread whose scan only answers. Every input
// is read without a crash, a hang or a leak; the reader yields exactly the input's complete
// lines, each cut to 1043 characters; every request handled gets exactly one line on the
// output, beginning with its sequence token (QUIT: its log line), and nothing else is written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plugin/source/plugin_main.h"
#include "plugin/source/scan_queue.h"
#include "plugin/source/settings.h"
#include "plugin_fuzzing.h"

namespace {

using mdxzaf_fuzz::Check;

// A scan that only answers, as the real one does once per item.
void AnswerOnly(mdxzaf::queueItem_t& item) { mdxzaf::ReplyFor(item, " ADDHEADER \"X-Fuzz: ^1\"\n"); }

// The complete lines of the input as a request holds them: cut to the longest request line, and
// read by the handler up to a zero byte.
std::vector<std::string> RequestLines(const std::string& input)
{
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
        const size_t end = input.find('\n', at);
        if (end == std::string::npos)
            return lines;
        const std::string line = input.substr(at, std::min(end - at, mdxzaf::kMaxRequestLine));
        lines.emplace_back(line.c_str());
        at = end + 1;
    }
}

std::string TokenOf(const std::string& line) { return line.substr(0, line.find(' ')); }

class Protocol {
public:
    Protocol() : input_(std::tmpfile()), output_(std::tmpfile())
    {
        Check(input_ && output_);
        mdxzaf::SetOutputStream(output_);
        mdxzaf::settings = mdxzaf::PluginSettings();
        mdxzaf::settings.MaxScanningThreads = 1;
        mdxzaf::SetScanFunction(AnswerOnly);
        Check(mdxzaf::InitScanQueue() == 0);
        mdxzaf::StartScanningThreads();
    }
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    void Run(const std::string& input)
    {
        Rewrite(input_, input);
        Rewrite(output_, "");
        const std::vector<std::string> lines = RequestLines(input);
        std::vector<std::string> expected;
        char line[mdxzaf::kMaxRequestLine + 1];
        std::string quitToken;
        bool quit = false;
        while (!quit && mdxzaf::xfgets(line, sizeof line, input_)) {
            Check(expected.size() < lines.size() && lines[expected.size()] == line);
            const std::string token = TokenOf(line);
            quit = mdxzaf::HandleRequest(line, quitToken);
            expected.push_back(quit ? "*" : token);
        }
        if (!quit)
            Check(expected.size() == lines.size());
        // What the loop would read after QUIT is not handled.
        while (mdxzaf::xfgets(line, sizeof line, input_)) {
        }
        std::vector<std::string> written = WrittenTokens(expected.size());
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        Check(written == expected);
        mdxzaf::CleanQueue();
    }

private:
    static void Rewrite(std::FILE* file, const std::string& text)
    {
        Check(std::fflush(file) == 0);
        const int fd = fileno(file);
        Check(::ftruncate(fd, 0) == 0);
        Check(::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
        Check(::lseek(fd, 0, SEEK_SET) == 0);
        std::rewind(file);
    }

    // The first word of every output line, once `count` lines are out (the scanning thread's
    // answers come after the loop's own).
    std::vector<std::string> WrittenTokens(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text;
        for (;;) {
            mdxzaf::FlushOutput();
            text = Contents();
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
                break;
            Check(std::chrono::steady_clock::now() < deadline);
            std::this_thread::yield();
        }
        std::vector<std::string> tokens;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            Check(end != std::string::npos);
            tokens.push_back(TokenOf(text.substr(at, end - at)));
            at = end + 1;
        }
        return tokens;
    }

    std::string Contents() const
    {
        const int fd = fileno(output_);
        struct stat status;
        Check(::fstat(fd, &status) == 0);
        std::string text(static_cast<size_t>(status.st_size), '\0');
        Check(::pread(fd, &text[0], text.size(), 0) == static_cast<ssize_t>(text.size()));
        return text;
    }

    std::FILE* input_;
    std::FILE* output_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static mdxzaf_fuzz::PluginProcess process;
    static Protocol* protocol = new Protocol;  // its scanning thread lives to the end of the process
    protocol->Run(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
