// Runs MDXZAF as the mail server would, on the real libzafsdk.so.6 with the stand-in scanning
// engine, over a folder of sample messages, and prints what the program says: its log lines and,
// for each message, its reply with the headers it asks for.
//
//   mdxzaf_demo [--threads N] SAMPLES_FOLDER RULES_FILE
//
// The rules file holds the stand-in engine's rules, one a line; the program installs the
// databases made of them from the stand-in update servers at its start. Every "*.eml" file of the
// folder is queued with an envelope and asked for at once.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mail_server_harness.h"

namespace fs = std::filesystem;
using namespace mdxzaf_harness;

namespace {

int Usage()
{
    std::cerr << "usage: mdxzaf_demo [--threads N] SAMPLES_FOLDER RULES_FILE\n";
    return 2;
}

// The value of a header of the message ("" when it has none).
std::string HeaderValue(const std::string& message, const std::string& name)
{
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line) && !line.empty() && line != "\r";)
        if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
    return "";
}

// A reply as a reader takes it: the verb, then each header of an ADDHEADER on a line of its own.
void PrintReply(const std::string& reply)
{
    const size_t verb = reply.find(' ');
    const size_t quote = reply.find('"');
    if (reply.compare(verb + 1, 10, "ADDHEADER ") != 0 || quote == std::string::npos) {
        std::cout << "    " << reply.substr(verb + 1) << "\n";
        return;
    }
    std::string headers = reply.substr(quote + 1, reply.size() - quote - 2);
    for (size_t start = 0;;) {
        size_t end = headers.find("\\e", start);
        std::cout << (start == 0 ? "    ADDHEADER " : "              ") << headers.substr(start, end - start) << "\n";
        if (end == std::string::npos) break;
        start = end + 2;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string threads = "4";
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--threads" && i + 1 < argc)
            threads = argv[++i];
        else if (!argument.empty() && argument[0] != '-')
            operands.push_back(argument);
        else
            return Usage();
    }
    if (operands.size() != 2) return Usage();

    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(operands[0]))
        if (entry.is_regular_file() && entry.path().extension() == ".eml") samples.push_back(entry.path());
    std::sort(samples.begin(), samples.end());

    WorkFolder work;
    work.WriteConfig(ExampleConfig("MaxScanningThreads = " + threads + ";\n"));
    PluginOptions options = work.Options(MDXZAF_PROGRAM);
    if (!UseStandinEngine(options, work.File("servers"), ReadRules(operands[1]))) {
        std::cerr << "mdxzaf_demo: cannot write the stand-in update servers' folder\n";
        return 1;
    }
    fs::create_directory(work.File("queue"));

    // Each sample is queued as the mail server queues a message: its envelope lines, an empty
    // line, then the message; token mN asks for sample N.
    std::vector<std::string> texts;
    for (size_t i = 0; i < samples.size(); ++i) {
        texts.push_back(ReadFile(samples[i].string()));
        WriteQueuedFile(work.File("queue/" + std::to_string(i) + ".msg"),
                        {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>", "S [192.0.2.10]"},
                        texts.back());
    }

    std::cout << "MDXZAF in " << work.path() << ", " << samples.size() << " sample(s) from " << operands[0]
              << ", engine rules from " << operands[1] << "\n\n";
    PluginRun run(options);
    run.Send("i INTF 3");
    for (size_t i = 0; i < samples.size(); ++i)
        run.Send("m" + std::to_string(i) + " FILE " + work.File("queue/" + std::to_string(i) + ".msg"));
    for (size_t i = 0; i < samples.size(); ++i) run.WaitForReply("m" + std::to_string(i));
    run.Send("q QUIT");
    const int status = run.Wait();

    std::vector<std::string> replies(samples.size());
    std::cout << "Log and protocol lines, as written:\n";
    for (const std::string& line : run.Lines()) {
        std::cout << "  " << line << "\n";
        if (line.size() > 1 && line[0] == 'm') {
            size_t index = std::strtoul(line.c_str() + 1, nullptr, 10);
            if (index < replies.size()) replies[index] = line;
        }
    }
    std::cout << "\nReplies by message:\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        std::cout << "  " << samples[i].filename().string() << "  (Subject: " << HeaderValue(texts[i], "Subject")
                  << ")\n";
        PrintReply(replies[i].empty() ? "m (no reply)" : replies[i]);
    }
    std::cout << "\nMDXZAF exit status " << status << "\n";
    return status;
}
