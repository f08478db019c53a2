// Runs an installed MDXZAF as the mail server would, over a folder of sample messages, and prints
// what the program says: its log lines and, for each message, its reply with the headers it asks
// for. Then it names the files the run left in its work folder, which it keeps.
//
//   mdxzaf_demo [--threads N] PROGRAM WORK_FOLDER SAMPLES_FOLDER
//
// PROGRAM is the installed MDXZAF. The work folder (made, with its parents) gets a link named
// MDXZAF to it, so that the program works there, and the installed example configuration
// (MDXZAF.cfg.example beside the program), with MaxScanningThreads = N after it when --threads
// is given. The installed SDK installs the stand-in engine's databases from the installed
// stand-in update servers at the program's start. Every "*.eml" file of the samples folder is
// queued with an envelope and asked for at once.
#include <algorithm>
#include <cstdlib>
#include <exception>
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
    std::cerr << "usage: mdxzaf_demo [--threads N] PROGRAM WORK_FOLDER SAMPLES_FOLDER\n";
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

// The scanning threads that the configuration sets: the value of its last line that begins with
// "MaxScanningThreads =" (the example's form).
std::string ScanningThreads(const std::string& config)
{
    static const std::string kKey = "MaxScanningThreads =";
    std::istringstream lines(config);
    std::string threads;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, kKey.size(), kKey) == 0)
            threads = line.substr(kKey.size() + 1, line.find(';') - kKey.size() - 1);
    return threads.empty() ? "the default number of" : threads;
}

// What each report file of the submission folder is, by its name.
const char* ReportKind(const std::string& name)
{
    static const std::pair<const char*, const char*> kKinds[] = {
        {"reportCB_", "started"}, {"reportCE_", "stopped"}, {"reportCD_", "daily report"}, {"reportCP_", "problem"}};
    for (const auto& [prefix, kind] : kKinds)
        if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return kind;
    return "";
}

void PrintKeptFiles(const fs::path& work, const std::string& threads)
{
    std::cout << "\nThe work folder is kept: " << work.string() << "\n"
              << "  MDXZAF.cfg      the configuration (the installed example"
              << (threads.empty() ? "" : ", with MaxScanningThreads = " + threads + " after it") << ")\n"
              << "  statistics.dat  the statistics dump" << (fs::exists(work / "statistics.dat") ? "" : " (not written)")
              << "\n"
              << "  bases/          the databases, installed from the stand-in update servers\n"
              << "  Temp/           the SDK's working folder\n"
              << "  Submitted/      the report messages for the mail server:\n";
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(work / "Submitted")) reports.push_back(entry.path().filename().string());
    std::sort(reports.begin(), reports.end());
    size_t width = 0;
    for (const std::string& name : reports) width = std::max(width, name.size());
    for (const std::string& name : reports)
        std::cout << "    " << name << std::string(width + 2 - name.size(), ' ') << ReportKind(name) << "\n";
}

int RunDemo(int argc, char** argv)
{
    std::string threads;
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
    if (operands.size() != 3) return Usage();
    const fs::path program = fs::absolute(operands[0]);
    const fs::path work = fs::absolute(operands[1]);

    std::vector<fs::path> samples;
    for (const auto& entry : fs::directory_iterator(operands[2]))
        if (entry.is_regular_file() && entry.path().extension() == ".eml") samples.push_back(entry.path());
    std::sort(samples.begin(), samples.end());

    fs::create_directories(work / "queue");
    fs::create_directories(work / "Submitted");
    fs::create_symlink(program, work / "MDXZAF");
    const std::string config = ReadFile((program.parent_path() / "MDXZAF.cfg.example").string()) +
                               (threads.empty() ? "" : "MaxScanningThreads = " + threads + ";\n");
    WriteFile((work / "MDXZAF.cfg").string(), config);

    // Each sample is queued as the mail server queues a message: its envelope lines, an empty
    // line, then the message; token mN asks for sample N.
    std::vector<std::string> texts;
    std::vector<std::string> queued;
    for (size_t i = 0; i < samples.size(); ++i) {
        texts.push_back(ReadFile(samples[i].string()));
        queued.push_back((work / "queue" / (std::to_string(i) + ".msg")).string());
        WriteQueuedFile(queued.back(),
                        {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>", "S [192.0.2.10]"},
                        texts.back());
    }

    std::cout << "MDXZAF (" << program.string() << ") in " << work.string() << ", with "
              << ScanningThreads(config) << " scanning thread(s) (MaxScanningThreads in MDXZAF.cfg), "
              << samples.size() << " sample(s) from " << operands[2] << "\n\n";
    PluginOptions options;
    options.program = (work / "MDXZAF").string();
    options.currentDir = work.string();
    // The installed tree alone, as the mail server starts it.
    options.unsetPrefixes = {"LD_LIBRARY_PATH", "ZAF_STANDIN_"};
    options.records = false;
    PluginRun run(options);
    run.Send("i INTF 3");
    for (size_t i = 0; i < samples.size(); ++i) run.Send("m" + std::to_string(i) + " FILE " + queued[i]);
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
    PrintKeptFiles(work, threads);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return RunDemo(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "mdxzaf_demo: " << error.what() << "\n";
        return 1;
    }
}
