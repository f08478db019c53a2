// Runs MDXZAF as the mail server would, on every file of a folder of sample messages, and prints
// the program's output: its log lines and, for each message, its reply.
//
//   mdxzaf_demo [--sdk DIR] [--threads N] [--program PATH] FOLDER
//
// --sdk puts DIR first on the library path, so that the libzafsdk.so.6 found there scans the
// messages instead of the one MDXZAF was linked against.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    std::cerr << "usage: mdxzaf_demo [--sdk DIR] [--threads N] [--program PATH] FOLDER\n";
    return 2;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string program = MDXZAF_PROGRAM;
    std::string sdk;
    std::string threads = "4";
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--sdk" || argument == "--threads" || argument == "--program") && i + 1 < argc) {
            (argument == "--sdk" ? sdk : argument == "--threads" ? threads : program) = argv[++i];
        } else if (!argument.empty() && argument[0] != '-' && folder.empty()) {
            folder = argument;
        } else {
            return Usage();
        }
    }
    if (folder.empty()) return Usage();

    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) samples.push_back(entry.path());
    std::sort(samples.begin(), samples.end());

    WorkFolder work;
    work.WriteConfig(ShippedConfig("MaxScanningThreads = " + threads + ";\n"));
    PluginOptions options = work.Options(program);
    options.sdkDir = sdk;
    options.records = false;
    fs::create_directory(work.File("queue"));

    // Each sample is queued as the mail server queues a message: its envelope lines, an empty
    // line, then the message.
    std::vector<std::pair<std::string, std::string>> queued;
    for (size_t i = 0; i < samples.size(); ++i) {
        std::string path = work.File("queue/" + std::to_string(i) + ".msg");
        WriteQueuedFile(path, {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>", "S [192.0.2.10]"},
                        ReadWhole(samples[i]));
        queued.emplace_back("m" + std::to_string(i), path);
    }

    PluginRun run(options);
    for (const auto& [token, path] : queued) run.Send(token + " FILE " + path);
    for (const auto& [token, path] : queued) run.WaitForReply(token);
    run.Send("q QUIT");
    int status = run.Wait();

    std::vector<std::string> names;
    for (const fs::path& sample : samples) names.push_back(sample.filename().string());
    for (const std::string& line : run.Lines()) {
        std::cout << line;
        // Name the sample beside its reply.
        if (line.size() > 1 && line[0] == 'm') {
            size_t blank = line.find(' ');
            size_t index = std::strtoul(line.substr(1, blank - 1).c_str(), nullptr, 10);
            if (index < names.size()) std::cout << "    <- " << names[index];
        }
        std::cout << "\n";
    }
    std::cout << "MDXZAF exit status " << status << "\n";
    return status;
}
