// The messages of the public mail corpus that tools/mail-corpus installs, for the URL
// normaliser's benchmarks: the folder named by ORX_MAIL_CORPUS (tools/bench and run-benchmark
// set it), each of its .txt files as one text, in the order of their paths.
#pragma once

#include <string>
#include <vector>

namespace urlnorm_bench {

// Empty when ORX_MAIL_CORPUS is not set.
const std::vector<std::string>& MailCorpusMessages();

}  // namespace urlnorm_bench
