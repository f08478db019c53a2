// The description of the host that an engine writes into its trace when it starts.
#pragma once

#include "orx/filesystem.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace qd_sdk {

// Where the lines take the values that the process cannot fix for a test.
struct HostInfoSources {
    orx::result_t (*read_current_directory)(orx::string_t& out) = &orx::GetCurrentDirectory;
    // The C library's version function, looked up in the running program by this name.
    const char* glibc_version_symbol = "gnu_get_libc_version";
};

// One record per line, each written only when the tracer takes its level:
//   700 "HOST INFO: OS: <name> <architecture>"
//   700 "HOST INFO: glibc version: <version>" ("can't determine" when not found)
//   800 "LD_LIBRARY_PATH: <value>" and "TMPDIR: <value>" (empty when unset)
//   800 "current locale: '<LC_CTYPE locale>'"
//   800 "current directory: '<path>'"
// The OS description and the library version are taken before their level test; the values of
// the 800 lines only for a record that was taken. A current directory that cannot be read is
// written as "<unavailable: 0x...>" with its result code: the start-up goes on.
void TraceHostInfo(const orx::objptr_t<orx::ITracer>& tracer, const HostInfoSources& sources = {});

}  // namespace qd_sdk
