/*
 * Loads the benchmark texts into memory on the first call and returns the same vector afterwards;
 * the static initialisation lets threads call it at once.
 */
#include "orx_bench/mail_corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orx_bench {

const std::vector<std::string>& MailCorpusMessages()
{
    static const std::vector<std::string> messages = [] {
        std::vector<std::string> texts;
        const char* const folder = std::getenv("ORX_MAIL_CORPUS");
        if (folder == nullptr || *folder == '\0')
            return texts;
        std::vector<std::filesystem::path> files;
        // An unreadable folder throws, and the next call then tries again.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".txt")
                files.push_back(entry.path());
        }
        // Directory order is unspecified; sorting gives each run the same sequence.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // Binary mode keeps line ends as they are stored.
            std::ifstream in(file, std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
        return texts;
    }();
    return messages;
}

}  // namespace orx_bench
