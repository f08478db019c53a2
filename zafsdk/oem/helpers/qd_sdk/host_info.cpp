/*
 * Writes a description of the host to a tracer: system, glibc version, two environment variables,
 * locale and current directory. TraceHostInfo runs one helper per topic, in a fixed order, on the
 * same tracer. Values that cannot be obtained are mostly replaced by a text, so their lines still
 * appear. The glibc symbol name and the directory reader come from the caller's HostInfoSources.
 */
#include "oem/helpers/qd_sdk/host_info.h"

#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/sys_info.h"
#include "orx/trace_message.h"

namespace qd_sdk {
namespace {

constexpr const char* kCannotDetermine = "can't determine";

void TraceOsInfo(orx::ITracer* tracer)
{
    orx::string_t vendor;
    orx::string_t name;
    orx::string_t version;
    orx::string_t architecture;
    // An unknown or unreadable system leaves the texts empty; the line is written all the same.
    orx::sys_info::GetOsDescription(vendor, name, version, architecture);
    // The converted strings are temporaries that live until the end of the whole statement, so
    // their c_str() pointers stay valid while the line is put together.
    ORX_TRACE(tracer, orx::kTraceInfo) << "HOST INFO: OS: " << ToUtf8String(name).c_str() << " "
                                       << ToUtf8String(architecture).c_str();
}

// Looks the version function up by name at run time, so a C library without that symbol yields the
// fallback text instead of a link failure.
std::string GlibcVersion(const char* symbol)
{
    // A null file name opens the running program itself, with the libraries loaded along with it.
    void* program = ::dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return kCannotDetermine;
    ::dlerror();
    void* function = ::dlsym(program, symbol);
    // The error state was emptied just before dlsym, so an error reported now belongs to this
    // lookup. A null function is refused as well, because it is about to be called.
    const bool failed = ::dlerror() != nullptr || !function;
    const char* version = failed ? nullptr : reinterpret_cast<const char* (*)()>(function)();
    // The text is copied before the handle is closed, so the result does not depend on it.
    std::string text = version ? version : kCannotDetermine;
    ::dlclose(program);
    return text;
}

void TraceGlibcVersion(orx::ITracer* tracer, const char* symbol)
{
    const std::string version = GlibcVersion(symbol);
    ORX_TRACE(tracer, orx::kTraceInfo) << "HOST INFO: glibc version: " << version.c_str();
}

const char* EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads the same as an empty one in the trace.
    return value ? value : "";
}

void TraceEnvironment(orx::ITracer* tracer)
{
    ORX_TRACE(tracer, orx::kTraceDebug)
        << "LD_LIBRARY_PATH: " << EnvironmentValue("LD_LIBRARY_PATH");
    ORX_TRACE(tracer, orx::kTraceDebug) << "TMPDIR: " << EnvironmentValue("TMPDIR");
}

void TraceLocale(orx::ITracer* tracer)
{
    // A null locale name is written as "(null)".
    ORX_TRACE(tracer, orx::kTraceDebug) << "current locale: '" << std::setlocale(LC_CTYPE, nullptr)
                                        << "'";
}

std::string Unavailable(orx::result_t result)
{
    // The text takes 25 characters and a terminator: 16 up to and including "0x", 8 digits and the
    // closing bracket.
    char text[32];
    std::snprintf(text, sizeof text, "<unavailable: 0x%08x>", static_cast<unsigned>(result));
    return text;
}

// A removed or unreadable current directory is no reason to stop an engine from starting: it
// is written as unavailable.
std::string CurrentDirectoryText(const HostInfoSources& sources)
{
    orx::string_t path;
    const orx::result_t result = sources.read_current_directory(path);
    if (orx::Failed(result))
        return Unavailable(result);
    // The path may be read and still not convert to UTF-8; that failure arrives as an exception
    // and is turned into the same kind of text as a failed read.
    try {
        return ToUtf8String(path);
    } catch (const orx::CheckResultFailedException& e) {
        return Unavailable(e.GetResult());
    }
}

void TraceCurrentDirectory(orx::ITracer* tracer, const HostInfoSources& sources)
{
    ORX_TRACE(tracer, orx::kTraceDebug) << "current directory: '"
                                        << CurrentDirectoryText(sources).c_str() << "'";
}

}  // namespace

void TraceHostInfo(const orx::objptr_t<orx::ITracer>& tracer, const HostInfoSources& sources)
{
    orx::ITracer* const target = tracer.get();
    TraceOsInfo(target);
    TraceGlibcVersion(target, sources.glibc_version_symbol);
    TraceEnvironment(target);
    TraceLocale(target);
    TraceCurrentDirectory(target, sources);
}

}  // namespace qd_sdk
