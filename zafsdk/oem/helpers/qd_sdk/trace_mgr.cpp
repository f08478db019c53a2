/*
 * Directs the tracer's output to the console, syslog or log files, as a settings record asks.
 * Applying a record first builds or drops the destination sink, then puts a formatter in front of
 * it, installs that chain in the tracer and finally sets the level. The record applied last is
 * remembered, and comparing with it avoids rebuilding a destination that has not changed. Moving
 * to another log directory can also delete log files left there by other processes, which are told
 * apart by the process id in their names.
 */
#include "oem/helpers/qd_sdk/trace_mgr.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <utility>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/xml_config.h"
#include "orx/console_trace_sink.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/filesystem.h"
#include "orx/isyslog_trace_sink.h"
#include "orx/itrace_file_set_factory.h"
#include "orx/itrace_file_writer_factory.h"
#include "orx/itrace_formatter.h"
#include "orx/itracer_control.h"
#include "orx/query_interface_cast.h"
#include "orx/syslog_trace_sink.h"
#include "orx/text_conversion.h"
#include "orx/trace_file_set.h"
#include "orx/trace_file_writer.h"
#include "orx/trace_formatter.h"
#include "orx/trace_message.h"

namespace qd_sdk {
namespace {

constexpr const char* kTraceMgr = "trace_mgr";
constexpr std::int32_t kCreateLine = 61;
// Shared by the calls that configure a new sink or formatter.
constexpr std::int32_t kSettingLine = 75;
constexpr std::int32_t kTracerLine = 92;
constexpr std::int32_t kRemoveLine = 143;
constexpr std::uint64_t kMebibyte = 1048576;

void CheckResult(orx::result_t result, std::int32_t line)
{
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kTraceMgr, line, result);
}

// The sink and the level are changed through this second interface of the tracer.
orx::objptr_t<orx::ITracerControl> Control(orx::ITracer* tracer)
{
    return orx::query_interface_cast<orx::ITracerControl>(tracer);
}

// The extension after the last '.'; empty without one.
std::string_view Extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool IsDigits(std::string_view text, std::size_t count)
{
    // Checks just the first count characters; longer text passes whatever follows them, which lets
    // IsFileSetStamp test fields in the middle of a name.
    if (text.size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        // The cast matters for bytes above 127: isdigit is undefined for negative values other
        // than EOF.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// What follows the stem in a name of the file set: "YYYY-MM-DDTHHMMSS", optionally "_" and four
// or more digits.
bool IsFileSetStamp(std::string_view rest)
{
    // The length test comes first because the indexing and substr calls rely on it. Digits must
    // stand at 0-3, 5-6, 8-9 and 11-16, which makes 17 characters. Their values are not checked,
    // so a month of 99 passes.
    if (rest.size() < 17 || !IsDigits(rest, 4) || rest[4] != '-' || !IsDigits(rest.substr(5), 2) ||
        rest[7] != '-' || !IsDigits(rest.substr(8), 2) || rest[10] != 'T' ||
        !IsDigits(rest.substr(11), 6))
        return false;
    rest.remove_prefix(17);
    if (rest.empty())
        return true;
    // An underscore and four digits make 5 characters: "_0001" passes, "_001" is too short, and
    // "_00010" passes as well.
    if (rest[0] != '_' || rest.size() < 5)
        return false;
    return IsDigits(rest.substr(1), rest.size() - 1);
}

bool IsValidUtf8(std::string_view name)
{
    // The decoded text is thrown away; only the result counts. Unlike FromUtf8StdString, this does
    // not throw on malformed input.
    orx::string_t decoded;
    return orx::Succeeded(
        orx::text::Utf8ToUtf16(name.data(), name.data() + name.size(), decoded, 0));
}

std::string JoinToDirectory(const orx::string_t& directory, const std::string& name)
{
    return orx::filesystem::MakeAbsoluteToDirectory(ToUtf8String(directory), name);
}

}  // namespace

// Only stores its arguments; the tracer is left alone until ApplySettings is called.
TraceMgr::TraceMgr(orx::IServiceLocator* locator, const LoadedModule& services_module,
                   std::string suffix, std::string prefix)
    : services_(locator),
      services_module_(services_module),
      suffix_(std::move(suffix)),
      prefix_(std::move(prefix))
{
}

TraceMgr::~TraceMgr()
{
    try {
        // Takes the chain out of the tracer, which may outlive this object. Exceptions are caught
        // because one leaving a destructor would end the process.
        Control(services_.GetTracer())->SetSink(nullptr);
    } catch (...) {
        // Without a tracer there is no sink to remove.
    }
}

void TraceMgr::ApplySettings(const TraceOutputSettings& record)
{
    std::string format;
    // When this returns false the installed chain stays in place and format is not used.
    const bool changed = ApplyDestination(record, format);
    const orx::objptr_t<orx::ITracerControl> control = Control(services_.GetTracer());
    if (changed) {
        // The tracer gets the formatter as its sink, and the formatter passes records on to the
        // destination. With no destination the head is null, which removes the old chain.
        const orx::objptr_t<orx::ITraceSink> head =
            destination_sink_ ? CreateFormatter(format, destination_sink_.get()) : nullptr;
        CheckResult(control->SetSink(head.get()), kTracerLine);
    }
    // Without a destination nothing may be traced, whatever level the record asks for.
    const std::uint32_t level = destination_sink_ ? static_cast<std::uint32_t>(record.level) : 0;
    std::uint32_t current = 0;
    CheckResult(control->GetLevel(&current), kTracerLine);
    // A new destination gets the level message even when the level is the same. The chain is
    // already installed by now, so the message goes to the new output.
    if (changed || current != level) {
        CheckResult(control->SetLevel(level), kTracerLine);
        ORX_TRACE(services_.GetTracer(), orx::kTraceAlways)
            << "Trace level is now '" << LogLevelToString(static_cast<int>(level)).c_str() << "'";
    }
    // Stored at the end, so a record whose application threw does not count as applied.
    applied_ = record;
    // A record of level 0 builds nothing, so the next record with a level compares with none.
    if (record.level == 0)
        applied_.destination = kTraceToNone;
}

// Returns whether the tracer needs a new chain, leaving the new destination in destination_sink_,
// or null there for no output. It compares with applied_, so it has to run before ApplySettings
// overwrites that.
bool TraceMgr::ApplyDestination(const TraceOutputSettings& next, std::string& format)
{
    if (next.destination == kTraceToNone || next.level == 0) {
        // Nothing is traced: the chain goes, and the next destination is built anew.
        destination_sink_ = nullptr;
        // If the last record also had no output, there is no chain to take out of the tracer.
        return applied_.destination != kTraceToNone;
    }
    format = kTraceLineFormat;
    switch (next.destination) {
    case kTraceToConsole:
        // Directory, size limit and cleaning have no bearing on the console, so changes to them do
        // not rebuild the sink.
        if (applied_.destination == kTraceToConsole)
            return false;
        destination_sink_ = CreateConsoleSink();
        return true;
    case kTraceToSyslog:
        if (applied_.destination == kTraceToSyslog)
            return false;
        destination_sink_ = CreateSyslogSink();
        format = kSyslogLineFormat;
        return true;
    default:
        break;
    }
    // A new size limit in the same directory rebuilds the sink but skips the preparation, so old
    // files are not cleaned again. A change of clean_old alone does nothing.
    const bool same_directory = applied_.destination == kTraceToFile &&
                                applied_.log_directory.view() == next.log_directory.view();
    if (same_directory && applied_.size_limit == next.size_limit)
        return false;
    if (!same_directory && !PrepareLogDirectory(next.log_directory, next.clean_old)) {
        // With the destination null, ApplySettings removes the chain and sets the level to 0.
        destination_sink_ = nullptr;
        return true;
    }
    // A limit of 0 means one file of unlimited size here; any other limit selects the file set.
    destination_sink_ = next.size_limit != 0 ? CreateLogFileSet(next)
                                             : CreateFileWriter(next.log_directory);
    return true;
}

bool TraceMgr::PrepareLogDirectory(const orx::string_t& directory, bool clean_old)
{
    orx::filesystem::DirectoryIterator listing;
    const orx::result_t opened = listing.Open(directory);
    // A missing directory holds nothing to clean and does not count as a failure; other errors on
    // opening reject the directory.
    if (opened == orx::eNotFound)
        return true;
    if (orx::Failed(opened))
        return false;
    if (!clean_old)
        return true;
    // The iterator supplies the first entry and readdir the following ones from the same stream.
    // Null ends the loop. The entries "." and ".." need no special case, since their extension is
    // empty.
    for (const dirent* entry = listing.entry(); entry; entry = ::readdir(listing.stream())) {
        const std::string name = entry->d_name;
        if (!IsOldLogFileName(name))
            continue;
        try {
            CheckResult(orx::filesystem::RemoveFile(FromUtf8StdString(JoinToDirectory(directory, name))),
                        kRemoveLine);
        } catch (...) {
            // One file that cannot be removed does not stop the cleaning. The new sink is not
            // installed yet, so this message goes to the output in use before.
            const std::string prefix = "Failed to remove old log file " + name + ": ";
            orx::TraceCurrentException(services_.GetTracer(), orx::kTraceError, prefix.c_str());
        }
    }
    return true;
}

std::string TraceMgr::FileStem() const
{
    // With prefix "p", process id 12 and suffix "s" the stem is "p12s". Both the names of new
    // files and the test for the process's own files depend on it, so they have to change
    // together.
    return prefix_ + std::to_string(::getpid()) + suffix_;
}

bool TraceMgr::IsOldLogFileName(const std::string& name) const
{
    const std::string_view extension = Extension(name);
    // The extension is compared exactly, so "LOG" does not match, and neither does a rotated name
    // such as "p12.log.1".
    if ((extension != "log" && extension != "enc1") || name.compare(0, prefix_.size(), prefix_) != 0)
        return false;
    // A name that is not UTF-8 was never written by the SDK: it is left alone.
    if (!IsValidUtf8(name))
        return false;
    // The running process's own files, of an earlier destination, are kept.
    const std::string stem = FileStem();
    // Starting with the prefix but not with this process's stem, the file belongs to another
    // process.
    if (name.compare(0, stem.size(), stem) != 0)
        return true;
    // Process ids can share leading digits, so the stem alone is not enough. With stem "p12",
    // "p12.log" leaves nothing and is kept, while "p123.log" leaves "3", which is no stamp, and
    // counts as old.
    std::string_view rest(name);
    rest.remove_prefix(stem.size());
    // The extra 1 is the dot before the extension.
    rest.remove_suffix(extension.size() + 1);
    return !(rest.empty() || IsFileSetStamp(rest));
}

template <class I>
orx::objptr_t<I> TraceMgr::Create(orx::clsid_t class_id)
{
    orx::objptr_t<I> object;
    CheckResult(LoadedModule::CreateInstance(services_module_, services_.GetServiceLocator(),
                                             I::interface_id, class_id,
                                             reinterpret_cast<void**>(object.Ref())),
                kCreateLine);
    // Success with a null object is treated as a failure too, so callers can use the result
    // without testing it.
    if (!object)
        throw orx::CheckResultFailedException(kTraceMgr, kCreateLine, orx::eUnexpected);
    return object;
}

orx::objptr_t<orx::ITraceSink> TraceMgr::CreateConsoleSink()
{
    return Create<orx::ITraceSink>(orx::kConsoleTraceSinkClassId);
}

orx::objptr_t<orx::ITraceSink> TraceMgr::CreateSyslogSink()
{
    // Created through its syslog interface because the facility and identity are set there; the
    // chain then needs it as a plain ITraceSink.
    const auto sink = Create<orx::ISyslogTraceSink>(orx::kSyslogTraceSinkClassId);
    CheckResult(sink->SetFacility(kSyslogFacility), kSettingLine);
    CheckResult(sink->SetIdent(kSyslogIdentity), kSettingLine);
    return orx::query_interface_cast<orx::ITraceSink>(sink.get());
}

orx::objptr_t<orx::ITraceSink> TraceMgr::CreateLogFileSet(const TraceOutputSettings& next)
{
    const auto factory = Create<orx::ITraceFileSetFactory>(orx::kTraceFileSetFactoryClassId);
    orx::TraceFileSetConfig config;
    config.Prefix = FromUtf8StdString(FileStem());
    config.Folder = next.log_directory;
    // The limit is given in mebibytes: 5 becomes 5242880 bytes. The constant has 64 bits, so a
    // limit of 4096 does not wrap to 0.
    config.MaxFileSize = next.size_limit * kMebibyte;
    config.AppendToLast = 1;
    orx::objptr_t<orx::ITraceSink> set;
    const orx::result_t created = factory->Create(&config, set.Ref());
    if (orx::Failed(created))
        throw orx::CheckResultFailedException(kTraceMgr, kCreateLine, created)
            << "Cannot create a log file in '" << next.log_directory << "'";
    return set;
}

orx::objptr_t<orx::ITraceSink> TraceMgr::CreateFileWriter(const orx::string_t& directory)
{
    const auto factory =
        Create<orx::ITraceFileWriterFactory>(orx::kTraceFileWriterFactoryClassId);
    // The bare stem with ".log" is the name that IsOldLogFileName recognises by an empty rest.
    const orx::string_t path = FromUtf8StdString(JoinToDirectory(directory, FileStem() + ".log"));
    orx::objptr_t<orx::ITraceSink> writer;
    const orx::result_t created = factory->CreateWriter(path.c_str(), writer.Ref());
    if (orx::Failed(created))
        throw orx::CheckResultFailedException(kTraceMgr, kCreateLine, created)
            << "Cannot create the log file '" << path << "'";
    return writer;
}

orx::objptr_t<orx::ITraceSink> TraceMgr::CreateFormatter(const std::string& format,
                                                         orx::ITraceSink* next)
{
    const auto formatter = Create<orx::ITraceFormatter>(orx::kTraceFormatterClassId);
    CheckResult(formatter->SetFormat(format.c_str()), kSettingLine);
    // Links the formatter to the destination, so the formatter must be the one handed to the
    // tracer.
    CheckResult(formatter->SetNext(next), kSettingLine);
    return orx::query_interface_cast<orx::ITraceSink>(formatter.get());
}

}  // namespace qd_sdk
