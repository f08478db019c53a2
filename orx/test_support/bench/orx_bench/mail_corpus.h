// The public corpus of real mail that the benchmarks read: the folder named by ORX_MAIL_CORPUS
// (tools/mail-corpus installs it and prints it; tools/bench and the run-benchmark scripts set
// the variable), each of its .txt files as one text, in the order of their paths.
#pragma once

#include <string>
#include <vector>

namespace orx_bench {

// Read once; empty when ORX_MAIL_CORPUS is not set.
const std::vector<std::string>& MailCorpusMessages();

// What a benchmark says when the corpus is missing.
constexpr const char* kNoMailCorpus = "no mail: set ORX_MAIL_CORPUS to the folder tools/mail-corpus prints";

}  // namespace orx_bench
