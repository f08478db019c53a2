// This process's SDK log, as the trace configuration beside the host-test program writes it.
#pragma once

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace host_log {

inline std::string ReadLog()
{
    std::ifstream file(std::string(HOST_LOG_DIR) + "/zaf_" + std::to_string(getpid()) + ".log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether a line of the log ends with `text` (the record's own text, after its prefix).
inline bool LogHasLine(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0)
            return true;
    return false;
}

}  // namespace host_log
