// The corpus of real mail that the benchmarks read: every .txt file below the folder that
// tools/mail-corpus installs and prints (ORX_MAIL_CORPUS, which tools/bench sets).
#pragma once

#include <string>
#include <vector>

namespace orx_bench {

// Each message's text, in the order of the files' paths; none when ORX_MAIL_CORPUS is not set.
std::vector<std::string> MailCorpusMessages();

// What a benchmark says when the corpus is missing.
constexpr const char* kNoMailCorpus = "no mail: set ORX_MAIL_CORPUS to the folder tools/mail-corpus prints";

}  // namespace orx_bench
