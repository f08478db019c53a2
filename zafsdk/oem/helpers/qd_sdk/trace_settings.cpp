/*
 * Turns the logging nodes of an XML configuration into TraceSettings and writes such settings to a
 * tracer. LoadTraceConfiguration is the way in: it opens the file, lets Read fill the settings
 * node by node and adds the file's name to a failure. Read settles one destination out of several
 * switches and the level, so the order of its steps matters. Dump goes the other way and turns
 * levels and destinations back into words.
 */
#include "oem/helpers/qd_sdk/trace_settings.h"

#include <locale>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/filesystem.h"
#include "orx/trace_message.h"

namespace qd_sdk {
namespace {

constexpr const char* kTraceSettings = "trace_settings";
constexpr std::int32_t kTraceLevelLine = 52;
// Between information (700) and debug (800).
constexpr std::uint32_t kDumpLevel = 750;

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

const char* TraceDestinationName(std::int32_t destination)
{
    switch (destination) {
    case kTraceToNone:
        return "none";
    case kTraceToFile:
        return "file";
    case kTraceToSyslog:
        return "syslog";
    case kTraceToConsole:
        return "console";
    default:
        return "[unknown]";
    }
}

// Trims white space at both ends and lower-cases the rest by the global C++ locale, so " Wrn "
// becomes "wrn" and gives 500. The whole word has to match: "warning", "any" and a blank text
// throw.
int ParseTraceLevel(const std::string& text)
{
    static constexpr std::pair<const char*, int> kLevels[] = {
        {"dbg", 800}, {"err", 300}, {"wrn", 500}, {"inf", 700}, {"non", 0},
    };
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && ctype.is(std::ctype_base::space, text[begin]))
        ++begin;
    while (end > begin && ctype.is(std::ctype_base::space, text[end - 1]))
        --end;
    std::string word = text.substr(begin, end - begin);
    for (char& c : word)
        c = ctype.tolower(c);
    for (const auto& [name, level] : kLevels) {
        if (word == name)
            return level;
    }
    throw orx::RuntimeError(kTraceSettings, kTraceLevelLine) << "Invalid WriteLog value";
}

orx::string_t MakeLogDirectoryAbsolute(const orx::string_t& directory)
{
    return FromUtf8StdString(orx::filesystem::MakeAbsoluteToExecutable(ToUtf8String(directory)));
}

void TraceSettings::Read(const XmlConfig& node)
{
    log_directory = node.GetSection("Dir").GetValue<orx::string_t>("");
    level = node.GetSection("Level").ParseValue(ParseTraceLevel);
    size_limit = node.GetSection("SizeLimit").GetValue<std::uint32_t>("");
    clean_old = node.GetSection("CleanOld").ParseValue(ParseBool);
    const bool to_syslog = node.GetSection("WriteToSyslog").ParseValue(ParseBool);
    // This switch may be absent and then counts as off, whereas the sections fetched above with
    // GetSection throw when they are missing.
    XmlConfig console;
    const bool to_console =
        node.FindNode("OutputToConsole", console) && console.ParseValue(ParseBool);

    // Console wins over syslog, and file is what remains when both are off. Level 0 then overrides
    // the choice, so "non" gives kTraceToNone even with the console switched on.
    destination = to_console ? kTraceToConsole : to_syslog ? kTraceToSyslog : kTraceToFile;
    log_directory = MakeLogDirectoryAbsolute(log_directory);
    if (level == 0)
        destination = kTraceToNone;

    XmlConfig saving;
    // Without a SaveMIMEs node both fields keep the values they had before Read; with one, a
    // missing Enable means false and a missing MIMEFolder an empty folder.
    if (node.FindNode("SaveMIMEs", saving)) {
        XmlConfig key;
        save_messages = saving.FindNode("Enable", key) && key.ParseValue(ParseBool);
        messages_folder = saving.FindNode("MIMEFolder", key)
                              ? key.GetValue<orx::string_t>("")
                              : orx::string_t();
    }
}

void TraceSettings::Dump(const TraceSettings& settings, orx::ITracer* tracer)
{
    const std::string directory = ToUtf8String(settings.log_directory);
    const std::string folder = ToUtf8String(settings.messages_folder);
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: Dir: " << directory.c_str();
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: WriteLog: "
                                  << LogLevelToString(settings.level).c_str();
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: SizeLimit: " << settings.size_limit << " MiB";
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: CleanOld: " << YesNo(settings.clean_old);
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: Destination: "
                                  << TraceDestinationName(settings.destination);
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: SaveMIMEs/Enabled: "
                                  << YesNo(settings.save_messages);
    ORX_TRACE(tracer, kDumpLevel) << "LOGGING: SaveMIMEs/MIMEFolder: " << folder.c_str();
}

// Returns false for a missing file and leaves `settings` alone. Read assigns field by field, so
// after an exception some fields may already hold new values.
bool LoadTraceConfiguration(TraceSettings& settings, orx::IServiceLocator* locator,
                            const std::string& file)
{
    XmlConfig config;
    if (!config.OpenIfExists(locator, file))
        return false;
    try {
        settings.Read(config);
    } catch (const orx::Exception& e) {
        // The new exception keeps the source file and line of the first throw.
        throw orx::CheckFailedException(e.GetFile(), e.GetLine())
            << "Error in configuration file '" << file.c_str() << "': " << e.GetMessage();
    }
    return true;
}

}  // namespace qd_sdk
