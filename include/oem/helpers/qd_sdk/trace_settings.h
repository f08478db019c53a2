// The SDK's trace settings and the trace configuration file "zaflog.conf" that fills them: an
// XML file whose root element holds the keys Dir, Level, SizeLimit, CleanOld, WriteToSyslog and,
// optionally, OutputToConsole and SaveMIMEs (with Enable and MIMEFolder).
#pragma once

#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/xml_config.h"
#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"

namespace qd_sdk {

enum TraceDestination : std::int32_t {
    kTraceToNone = 0,
    kTraceToFile = 1,
    kTraceToSyslog = 2,
    kTraceToConsole = 3,
};

// "none", "file", "syslog", "console"; "[unknown]" for any other value.
const char* TraceDestinationName(std::int32_t destination);

// What the trace manager builds its output from. The defaults trace nothing.
struct TraceOutputSettings {
    std::int32_t destination = kTraceToNone;
    // Absolute once read from the file.
    orx::string_t log_directory;
    std::int32_t level = 1000;
    // MiB; 0 is one log file without a limit.
    std::uint32_t size_limit = 0;
    // Remove earlier log files when the log directory is taken into use.
    bool clean_old = false;
};

class TraceSettings : public TraceOutputSettings {
public:
    TraceSettings() = default;
    TraceSettings(const TraceSettings&) = default;
    TraceSettings& operator=(const TraceSettings&) = default;
    virtual ~TraceSettings() = default;

    // Reads the keys below `node`, in the order of the file's table. A failure throws at once;
    // the fields read before it keep their new values.
    virtual void Read(const XmlConfig& node);

    // Seven records at level 750, "LOGGING: <key>: <value>", each only when the tracer takes
    // that level. The texts are converted to UTF-8 before the first line, so a conversion that
    // throws leaves no part of the dump behind.
    static void Dump(const TraceSettings& settings, orx::ITracer* tracer);

    // SaveMIMEs/Enable.
    bool save_messages = false;
    // SaveMIMEs/MIMEFolder, as written.
    orx::string_t messages_folder;
};

// False, and `settings` unchanged, when `file` or its directory does not exist; true when it was
// read into `settings`. A file that cannot be opened or parsed throws as XmlConfig::OpenIfExists
// does; a failure inside the keys throws CheckFailedException "Error in configuration file
// '<file>': <message>".
bool LoadTraceConfiguration(TraceSettings& settings, orx::IServiceLocator* locator,
                            const std::string& file);

// The value of Level: "non" 0, "err" 300, "wrn" 500, "inf" 700, "dbg" 800, in any case and with
// blanks around it; anything else throws orx::RuntimeError "Invalid WriteLog value".
int ParseTraceLevel(const std::string& text);

// `directory` as the log directory: one beginning with '/' as it is, any other below the
// executable's directory (empty: that directory), freed of empty, "." and ".." elements.
orx::string_t MakeLogDirectoryAbsolute(const orx::string_t& directory);

}  // namespace qd_sdk
