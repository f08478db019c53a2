// The in-process initialisation and the database update calls of the C interface.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "orx/exception.h"
#include "orx/trace_message.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kUpdateCallsSource = "update_calls";

// Only the low byte of the flag counts: 1 and -1 read as set, 0 and 256 as not set, since 256 &
// 0xFF is 0.
bool FlagSet(int flag)
{
    return (flag & 0xFF) != 0;
}

bool IsEmptyText(const char* text)
{
    return !text || !*text;
}

// A URL's user-info part (a login and maybe a password before '@') stays out of the trace.
std::string WithoutUserInfo(const char* source)
{
    std::string text = source;
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos)
        return text;
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = text.find_first_of("/?#", authority);
    // Searching backwards takes the last '@' of the authority, so a password that itself contains
    // '@' is masked whole. With an empty authority the search starts before it, and the test below
    // rejects whatever it finds there.
    const std::size_t at = text.rfind('@', authority_end == std::string::npos ? std::string::npos
                                                                              : authority_end - 1);
    if (at == std::string::npos || at < authority)
        return text;
    return text.replace(authority, at - authority, "***");
}

// The source operand of an entry line, masked; NULL stays NULL.
struct SourceArgument {
    // Constructing a std::string from null is undefined, so a null source leaves the text empty
    // and argument() has to be told about the null separately.
    explicit SourceArgument(const char* source) : text(source ? WithoutUserInfo(source) : "") {}
    TextArgument argument(const char* source) const
    {
        // The pointer leads into this object's own text, so the object must outlive the use of the
        // result. The parameter only decides between null and the masked text; pass the same
        // source as to the constructor.
        return TextArgument{"updateSource", source ? text.c_str() : nullptr};
    }
    std::string text;
};

// The scheme of a source that is a URL, or null for a path: the whole text matches
// ^(http|ftp|https):.*$ (case-sensitive; '.' takes no line break).
const char* UrlScheme(const std::string& source)
{
    if (source.find_first_of("\r\n") != std::string::npos)
        return nullptr;
    for (const char* scheme : {"http", "ftp", "https"})
        if (source.compare(0, std::strlen(scheme) + 1, std::string(scheme) + ":") == 0)
            return scheme;
    return nullptr;
}

void RefuseMissingSource()
{
    throw orx::ResultCodeException(kUpdateCallsSource, __LINE__, orx::eInvalidArg)
        << "At least one argument of updateSource or updateFromQDServers must be set";
}

// ZAF_E_FAILED from an update is reported as the failed update.
CallResult AsUpdateFailure(CallResult result)
{
    // Other codes pass through unchanged, so applying this to a result that has already been
    // converted does no harm.
    if (result.error == ZAF_E_FAILED)
        result.error = ZAF_E_UPDATE_FAILED;
    return result;
}

}  // namespace
}  // namespace zafsdk

using zafsdk::CallResult;
using zafsdk::Engine;

// Takes the table's write lock, whereas the two update calls below take the read lock.
ZAF_EXPORT _zaf_error_t ZAF_InitializeInprocMode(_zaf_engine_t engine)
{
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(
        engine, zafsdk::TableLock::kWrite, "ZAF_InitializeInprocMode",
        zafsdk::InnerForm::kFrameworkErrorsDescribingRefusals,
        [](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_InitializeInprocMode";
        },
        [](Engine& found) -> CallResult {
            found.InitializeInprocMode();
            return ZAF_S_OK;
        }));
}

// An engine update that reports false still succeeds, with ZAF_S_NOTHING_TO_UPDATE. Failures are
// converted in two places: the inner handler converts what is thrown while the engine is in use,
// and the last line converts what RunEngineCall itself returns.
ZAF_EXPORT _zaf_error_t ZAF_Update(_zaf_engine_t engine, const char* updateSource,
                                   int updateFromQDServers)
{
    const bool from_servers = zafsdk::FlagSet(updateFromQDServers);
    const zafsdk::SourceArgument traced(updateSource);
    const std::int32_t result = zafsdk::RunEngineCall(
        engine, zafsdk::TableLock::kRead, "ZAF_Update", zafsdk::InnerForm::kAllErrors,
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_Update, " << traced.argument(updateSource)
                << ", updateFromQDServers=" << (from_servers ? "yes" : "no");
        },
        [&](Engine& found) -> CallResult {
            try {
                // An empty source counts as missing, like null, but is accepted when the servers
                // are to be used. The refusal is thrown inside the try block, so it takes the same
                // route as a failed update.
                if (zafsdk::IsEmptyText(updateSource) && !from_servers)
                    zafsdk::RefuseMissingSource();
                const std::string source = updateSource ? updateSource : "";
                return found.Update(source, from_servers) ? ZAF_S_OK : ZAF_S_NOTHING_TO_UPDATE;
            } catch (...) {
                return zafsdk::AsUpdateFailure(zafsdk::detail::InnerFailure(
                    zafsdk::InnerForm::kAllErrors, found, "ZAF_Update"));
            }
        });
    return static_cast<_zaf_error_t>(zafsdk::AsUpdateFailure(result).error);
}

// Checks the source and the interval before handing them to the engine, so a refused call leaves
// the engine's automatic update untouched. Unlike ZAF_Update, it does not turn ZAF_E_FAILED into
// ZAF_E_UPDATE_FAILED.
ZAF_EXPORT _zaf_error_t ZAF_AutoUpdate(_zaf_engine_t engine, unsigned updateInterval,
                                       const char* updateSource, int updateFromQDServers)
{
    const bool from_servers = zafsdk::FlagSet(updateFromQDServers);
    const zafsdk::SourceArgument traced(updateSource);
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(
        engine, zafsdk::TableLock::kRead, "ZAF_AutoUpdate", zafsdk::InnerForm::kAllErrors,
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_AutoUpdate, updateInterval=" << updateInterval << " sec, "
                << traced.argument(updateSource)
                << ", updateFromQDServers=" << (from_servers ? "yes" : "no");
        },
        [&](Engine& found) -> CallResult {
            orx::ITracer* tracer = zafsdk::detail::TracerOf(found);
            if (zafsdk::IsEmptyText(updateSource) && !from_servers)
                zafsdk::RefuseMissingSource();
            const std::string source = updateSource ? updateSource : "";
            // Only a null source skips this block. A recognised URL is merely traced, without
            // being contacted; anything else must name an existing directory.
            if (updateSource) {
                const char* scheme = zafsdk::UrlScheme(source);
                if (scheme) {
                    ORX_TRACE(tracer, orx::kTraceInfo)
                        << "API CALL: ZAF_AutoUpdate" << "Update source recognized as a "
                        << scheme << " url";
                } else {
                    ORX_TRACE(tracer, orx::kTraceInfo)
                        << "API CALL: ZAF_AutoUpdate"
                        << "Update source recognized as a filesystem path";
                    struct stat status;
                    // lstat does not follow a symbolic link in the last path component, so a link
                    // to a directory is judged as a link and fails the directory test below. Any
                    // lstat failure, not just a missing entry, ends in ZAF_E_FILE_NOT_FOUND.
                    if (::lstat(source.c_str(), &status) != 0) {
                        ORX_TRACE(tracer, orx::kTraceError)
                            << "ZAF_AutoUpdate: directory not exists: " << source.c_str();
                        return CallResult::WithoutExitLine(ZAF_E_FILE_NOT_FOUND);
                    }
                    if (!S_ISDIR(status.st_mode)) {
                        ORX_TRACE(tracer, orx::kTraceError)
                            << "ZAF_AutoUpdate: is not directory: " << source.c_str();
                        return CallResult::WithoutExitLine(ZAF_E_BAD_PARAMETER);
                    }
                }
            }
            // The timer counts 32-bit milliseconds: a longer period would wrap to a short one.
            const std::uint64_t period_ms = std::uint64_t{updateInterval} * 1000;
            if (period_ms > std::numeric_limits<orx::duration_t>::max())
                throw orx::ResultCodeException(zafsdk::kUpdateCallsSource, __LINE__, orx::eInvalidArg)
                    << "updateInterval exceeds " << std::int32_t{4294967} << " sec";
            // The cast loses nothing after the range check. There is no lower bound here: an
            // interval of 0 is passed on as 0.
            found.AutoUpdate(static_cast<orx::duration_t>(period_ms), source, from_servers);
            return ZAF_S_OK;
        }));
}
