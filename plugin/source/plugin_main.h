// The filter plugin's program: start-up, the helper protocol's request loop and shut-down.
#pragma once

#include <cstdio>
#include <string>

namespace mdxzaf {

// A request line holds at most this many characters; the rest of a longer line is dropped.
constexpr size_t kMaxRequestLine = 1043;

// The program's directory from its path as started ("./" when the path has no "/" after its
// first character; empty without a path).
std::string WorkPathFromProgram(const char* programPath);

// Reads one line from the stream's descriptor, which only this function reads: at most
// size - 1 characters are kept and the rest of a longer line is dropped; the line feed is not
// stored. Nothing at the end of the input, also after a last line without a line feed.
char* xfgets(char* buffer, size_t size, std::FILE* stream);

// Answers one request line. True when it was QUIT (its token is then in quitToken).
bool HandleRequest(char* line, std::string& quitToken);

int PluginMain(int argc, char** argv);

}  // namespace mdxzaf
