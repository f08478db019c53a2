// A stand-in for the SDK's C interface, for programs that host the SDK (the filter plugin) and
// their tests. It keeps the handle rules of the real library (one engine per process, positive
// handles, settings refused after initialisation, a result handle from every scan) and is
// scripted from outside:
//
//   ZAF_STANDIN_RECORD_FD    a file descriptor that receives one line per call: the function's
//                            name, its arguments and "=" with the result, separated by tabs
//                            (tabs, line feeds and backslashes inside values are escaped).
//   ZAF_STANDIN_RESULTS      "Name=code,Name=code": calls of those functions return the code
//                            without doing anything else (ZAF_ScanMessage: a failed scan).
//   ZAF_STANDIN_DATABASE_DATE  seconds since 1970 that ZAF_GetDatabaseDate answers.
//   ZAF_STANDIN_AUTOUPDATE_EVENTS  "1,2,3": event codes that ZAF_AutoUpdate raises, in order, on
//                            a thread of its own through the event callback;
//   ZAF_STANDIN_EVENT_MESSAGE  the text of those events.
//
// A message's own header lines script its scan: "X-Standin-Rating: N" (the rating, -1 for a
// failed scan; 0 without the line), "X-Standin-Delay-Ms: N", "X-Standin-Gate: PATH" (a FIFO: the
// scan waits until a writer holds it open), "X-Standin-Signal: N" (the scanning thread raises
// signal N, as a crashing engine would) and "X-Standin-Tag: TEXT" (named in the scan's records). Only the header section is read for them, so the scan costs about what a quick look
// at the headers costs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zafsdk/zafsdk.h"

// Exports a C interface whose answers come from environment variables and from the scanned
// messages themselves. A typical call starts a Record with its arguments, returns a scripted code
// if there is one, checks its parameters, works on the engine or a handle table, and writes the
// record together with the result. The single engine sits behind engine_mutex, while messages,
// results and events live in tables with a lock each. Settings must come before initialisation and
// scans after it. Callbacks, thread joins and the waits of a scripted scan run outside these
// locks.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// --- Script --------------------------------------------------------------------------------

struct Script {
    // A negative descriptor turns recording off: Record::Write returns at once.
    int record_fd = -1;
    // std::less<> allows a lookup by a plain C string without building a std::string for it.
    std::map<std::string, int, std::less<>> results;
    time_t database_date = 1562630400;  // 2019-07-09 00:00:00 UTC
    std::vector<int> auto_update_events;
    std::string event_message = "stand-in update failure";
};

// Empty parts in the middle are kept, but a separator at the end adds none: "1,,3" gives "1", ""
// and "3", while "1," gives just "1". An empty text gives no parts.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    while (!text.empty()) {
        size_t end = text.find(separator);
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

Script ReadScript()
{
    Script script;
    if (const char* fd = std::getenv("ZAF_STANDIN_RECORD_FD")) script.record_fd = std::atoi(fd);
    if (const char* results = std::getenv("ZAF_STANDIN_RESULTS")) {
        for (const std::string& entry : Split(results, ',')) {
            size_t equals = entry.find('=');
            // Entries without "=" are skipped. In "ZAF_Update=7" the sign is at 10, so the name is
            // the first ten characters and the number is read from 11 on. If a name comes twice,
            // the later code wins.
            if (equals != std::string::npos)
                script.results[entry.substr(0, equals)] = std::atoi(entry.c_str() + equals + 1);
        }
    }
    if (const char* date = std::getenv("ZAF_STANDIN_DATABASE_DATE"))
        script.database_date = static_cast<time_t>(std::atoll(date));
    if (const char* events = std::getenv("ZAF_STANDIN_AUTOUPDATE_EVENTS")) {
        // atoi turns an empty or non-numeric part into 0, so such a part still raises an event,
        // with code 0.
        for (const std::string& code : Split(events, ',')) script.auto_update_events.push_back(std::atoi(code.c_str()));
    }
    if (const char* text = std::getenv("ZAF_STANDIN_EVENT_MESSAGE")) script.event_message = text;
    return script;
}

const Script& TheScript()
{
    // The environment is read once, at the first use, and changes made to it later have no effect.
    // The language makes this initialisation safe between threads, and the script is constant
    // afterwards, so readers need no lock.
    static const Script script = ReadScript();
    return script;
}

// The scripted result of a call, when there is one.
bool ScriptedResult(const char* function, int& result)
{
    // `result` is written only when true is returned. The callers rely on this order, as they pass
    // an uninitialised variable and read it only after true.
    const auto& results = TheScript().results;
    auto found = results.find(function);
    if (found == results.end()) return false;
    result = found->second;
    return true;
}

// --- Records -------------------------------------------------------------------------------

void AppendEscaped(std::string& line, std::string_view value)
{
    // Backslashes are escaped along with the separators, so that a reader can tell a real tab,
    // written as \t, from a backslash followed by the letter t, written as \\t. A value can
    // therefore never end a field or a record early.
    for (char c : value) {
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\\': line += "\\\\"; break;
        default: line += c;
        }
    }
}

std::string Hex(const unsigned char* bytes, size_t count)
{
    // The high half of a byte comes first: 0x7f gives 7 and then f. The bytes have to be unsigned,
    // or a value above 127 would produce a negative index.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// A std::string must not be built from a null pointer, so null is spelled out. A caller's literal
// text "(null)" looks the same in the record.
std::string Text(const char* value) { return value ? std::string(value) : std::string("(null)"); }

// One call record, written with a single write so that records of several threads never mix.
class Record {
public:
    // The name stands without a tab, since each value puts the separator in front of itself.
    explicit Record(const char* function) : line_(function) {}
    Record& operator<<(std::string_view value)
    {
        line_ += '\t';
        AppendEscaped(line_, value);
        return *this;
    }
    // Numbers are turned into text and share the path of the strings. Handles and enum values are
    // cast to long long by the callers to pick this overload.
    Record& operator<<(long long value) { return *this << std::string_view(std::to_string(value)); }
    // Writes the record with its result and hands the result back.
    template <class Result>
    Result Done(Result result)
    {
        // Destroying message 3 with the result 0 gives the name, a tab, "3", a tab and "=0". The
        // cast lets enum results through, which std::to_string would not take by themselves in
        // every case.
        line_ += "\t=" + std::to_string(static_cast<long long>(result)) + "\n";
        Write();
        return result;
    }
    // Writes the record without a result.
    void Note()
    {
        line_ += "\n";
        Write();
    }

private:
    void Write()
    {
        int fd = TheScript().record_fd;
        if (fd < 0) return;
        const char* data = line_.data();
        size_t left = line_.size();
        // The first write offers the whole line, and the loop goes round again only after a short
        // one. On an error the rest of the record is dropped, and the recorded call still returns
        // its normal result.
        while (left > 0) {
            ssize_t written = ::write(fd, data, left);
            if (written <= 0) return;
            data += written;
            left -= static_cast<size_t>(written);
        }
    }

    std::string line_;
};

// --- Objects -------------------------------------------------------------------------------

struct Engine {
    bool initialized = false;
    // Indexed by option code, 0 to 15. There is no initial value here, so ZAF_CreateEngine has to
    // fill the array before it releases the lock.
    bool option_enabled[16];
    zaf_event_callback_t callback = nullptr;
    void* user_data = nullptr;
    // Threads started by ZAF_AutoUpdate. They must be joined before the engine is deleted, because
    // destroying a joinable std::thread ends the process.
    std::vector<std::thread> event_threads;
};

struct Message {
    std::string data;
    // Set at the start of a scan, even one that then fails, and not cleared again; from then on
    // SetEnvelope refuses the message.
    bool scanned = false;
};

// Status and rating start out as those of a failed scan, so a path that fails has only `error` to
// fill in.
struct CheckResult {
    _zaf_status_t status = ERROR;
    _zaf_error_t error = ZAF_S_OK;
    int rating = -1;
};

struct Event {
    _zaf_event_code_t code = INVALID;
    std::string message;
};

// Handle tables. Handles count up from 1 and are never reused while the process runs.
template <class Object>
class Table {
public:
    uint32_t Add(Object object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised before use, so 0 never names an object and a zeroed handle variable is refused by
        // every lookup.
        uint32_t handle = ++last_;
        objects_.emplace(handle, std::move(object));
        return handle;
    }
    // Runs `use` on the object under the table's lock; false for an unknown handle.
    template <class Use>
    bool With(uint32_t handle, Use use)
    {
        // The lock is held while `use` runs, so `use` must not call back into the same table:
        // std::mutex is not recursive. References to the object must not be kept past the call, as
        // another thread may remove it.
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = objects_.find(handle);
        if (found == objects_.end()) return false;
        use(found->second);
        return true;
    }
    bool Remove(uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // erase returns the number of removed entries: 1 the first time and 0 for a second try,
        // which is how the callers refuse a handle that was already destroyed.
        return objects_.erase(handle) != 0;
    }

private:
    std::mutex mutex_;
    uint32_t last_ = 0;
    std::unordered_map<uint32_t, Object> objects_;
};

// Guards the two variables below and the contents of the engine they name.
std::mutex engine_mutex;
_zaf_engine_t engine_handle = 0;
// Owned here: made by ZAF_CreateEngine, deleted by ZAF_DestroyEngine, and null in between.
Engine* the_engine = nullptr;

Table<Message>& Messages()
{
    static Table<Message> table;
    return table;
}
Table<CheckResult>& Results()
{
    static Table<CheckResult> table;
    return table;
}
Table<Event>& Events()
{
    static Table<Event> table;
    return table;
}

// Runs `use` on the engine under the engine lock; ZAF_E_BAD_PARAMETER for another handle.
template <class Use>
_zaf_error_t WithEngine(_zaf_engine_t engine, Use use)
{
    std::lock_guard<std::mutex> lock(engine_mutex);
    // The null check is needed besides the comparison: without an engine engine_handle is 0, and a
    // caller's handle of 0 would match it. `use` runs with the lock held and must not take it
    // again.
    if (!the_engine || engine != engine_handle) return ZAF_E_BAD_PARAMETER;
    return use(*the_engine);
}

// A settings call: refused once the engine is initialised.
template <class Use>
_zaf_error_t WithSettings(_zaf_engine_t engine, Use use)
{
    // The check and the change happen under one hold of the lock, so an initialisation on another
    // thread cannot slip in between them.
    return WithEngine(engine, [&](Engine& e) {
        return e.initialized ? ZAF_E_ALREADY_INITIALIZED : use(e);
    });
}

void RaiseEvent(_zaf_engine_t engine, zaf_event_callback_t callback, void* user_data, int code,
                const std::string& text)
{
    Event event;
    event.code = static_cast<_zaf_event_code_t>(code);
    event.message = text;
    // The event enters the table before the callback runs, because the callback receives only the
    // handle and has to look code and text up through it.
    _zaf_event_t handle = Events().Add(std::move(event));
    (Record("event") << code << text << static_cast<long long>(handle)).Done(0);
    // No table lock is held here, so the callback is free to call ZAF_GetEventCode and its
    // siblings. Without a callback the event is still recorded.
    if (callback) callback(engine, handle, user_data);
    // Ends the life of the event and of any text pointer taken from it; a handle kept beyond the
    // callback is unknown afterwards.
    Events().Remove(handle);
}

// --- Scripted scans ------------------------------------------------------------------------

// The value of the header line `name` (with its colon) in the message's header section.
bool HeaderValue(std::string_view message, std::string_view name, std::string& value)
{
    // The section ends at the first empty line, with the CRLF form tried when there is no plain
    // one. If neither is found, substr receives npos and the whole message counts as headers.
    size_t header_end = message.find("\n\n");
    if (header_end == std::string_view::npos) header_end = message.find("\r\n\r\n");
    std::string_view headers = message.substr(0, header_end);
    for (size_t at = 0; (at = headers.find(name, at)) != std::string_view::npos; at += name.size()) {
        // A match counts only at the start of a line, so the name inside another header's value is
        // passed over. The comparison is case-sensitive, and the first matching line wins.
        if (at != 0 && headers[at - 1] != '\n') continue;
        size_t start = at + name.size();
        while (start < headers.size() && headers[start] == ' ') ++start;
        // In "X-Standin-Rating: 42\r\n" the name covers 0 to 16, the space is skipped and the
        // value starts at 18. The line feed is at 21 and the carriage return before it moves the
        // end to 20, which leaves "42".
        size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        if (end > start && headers[end - 1] == '\r') --end;
        value.assign(headers.substr(start, end - start));
        return true;
    }
    // `value` keeps its old content here, so callers must look at the return value before they use
    // it.
    return false;
}

// Blocks until a writer holds the FIFO open: opening it for reading waits for one.
void PassGate(const std::string& path)
{
    int fd;
    do {
        // A signal can interrupt the wait, and then the open is tried again. Any other failure,
        // such as a missing file, ends the loop and lets the scan go on without waiting.
        fd = ::open(path.c_str(), O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) ::close(fd);
}

}  // namespace

// --- Engine --------------------------------------------------------------------------------

STANDIN_EXPORT _zaf_error_t ZAF_CreateEngine(_zaf_engine_t* engine, int apiVersion,
                                            const char* workingDir, const char* updateDir)
{
    Record record("ZAF_CreateEngine");
    record << apiVersion << Text(workingDir) << Text(updateDir);
    int scripted;
    // A scripted code comes before the parameter checks and before any change, so no engine is
    // made and *engine stays as it was.
    if (ScriptedResult("ZAF_CreateEngine", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    if (!engine || apiVersion != 1 || !workingDir || !*workingDir || !updateDir || !*updateDir)
        return record.Done(ZAF_E_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(engine_mutex);
    if (the_engine) return record.Done(ZAF_E_ALREADY_INITIALIZED);
    the_engine = new Engine;
    // All options start switched on except the two language filters.
    for (int option = 0; option < 16; ++option)
        the_engine->option_enabled[option] =
            option != EASTERN_LANGUAGES_FILTRATION && option != CYRILLIC_FILTRATION;
    // The counter outlives the engines: after a destroy the next engine gets 2, and a stale handle
    // 1 is refused. It is changed only under engine_mutex.
    static uint32_t engines_made = 0;
    engine_handle = ++engines_made;
    *engine = engine_handle;
    return record.Done(ZAF_S_OK);
}

STANDIN_EXPORT _zaf_error_t ZAF_DestroyEngine(_zaf_engine_t engine)
{
    Record record("ZAF_DestroyEngine");
    record << static_cast<long long>(engine);
    int scripted;
    if (ScriptedResult("ZAF_DestroyEngine", scripted)) {
        // A scripted failure also leaves a line on standard output, and the engine stays alive
        // with its threads.
        std::string line = "FATAL:  ZAF_DestroyEngine failed (stand-in)\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) {
        }
        return record.Done(static_cast<_zaf_error_t>(scripted));
    }
    std::vector<std::thread> event_threads;
    {
        std::lock_guard<std::mutex> lock(engine_mutex);
        if (!the_engine || engine != engine_handle) return record.Done(ZAF_E_BAD_PARAMETER);
        // The threads are taken out under the lock but joined without it. An event callback may
        // call a function that needs engine_mutex, and joining with the lock held would then wait
        // forever.
        event_threads.swap(the_engine->event_threads);
    }
    // Events in flight end before the engine goes.
    for (std::thread& thread : event_threads) thread.join();
    std::lock_guard<std::mutex> lock(engine_mutex);
    delete the_engine;
    the_engine = nullptr;
    // Back to the state before creation, so ZAF_CreateEngine can succeed again.
    engine_handle = 0;
    return record.Done(ZAF_S_OK);
}

STANDIN_EXPORT _zaf_error_t ZAF_GetDatabaseDate(_zaf_engine_t engine, time_t* databaseDate)
{
    Record record("ZAF_GetDatabaseDate");
    record << static_cast<long long>(engine);
    int scripted;
    if (ScriptedResult("ZAF_GetDatabaseDate", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // A null output is refused before the engine is looked at, so the lambda below can write
    // without a check.
    if (!databaseDate) return record.Done(ZAF_E_BAD_PARAMETER);
    return record.Done(WithEngine(engine, [&](Engine&) {
        *databaseDate = TheScript().database_date;
        return ZAF_S_OK;
    }));
}

STANDIN_EXPORT _zaf_error_t ZAF_InitializeInprocMode(_zaf_engine_t engine)
{
    Record record("ZAF_InitializeInprocMode");
    record << static_cast<long long>(engine);
    int scripted;
    if (ScriptedResult("ZAF_InitializeInprocMode", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // Going through WithSettings makes a second initialisation answer ZAF_E_ALREADY_INITIALIZED.
    return record.Done(WithSettings(engine, [](Engine& e) {
        e.initialized = true;
        return ZAF_S_OK;
    }));
}

STANDIN_EXPORT _zaf_error_t ZAF_Update(_zaf_engine_t engine, const char* updateSource,
                                      int updateFromQDServers)
{
    Record record("ZAF_Update");
    record << static_cast<long long>(engine) << Text(updateSource) << updateFromQDServers;
    int scripted;
    if (ScriptedResult("ZAF_Update", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // At least one origin is needed: a source text, which may be empty, or a nonzero server flag.
    if (!updateSource && !updateFromQDServers) return record.Done(ZAF_E_BAD_PARAMETER);
    // Only the handle is checked; nothing is fetched, and the database date stays as scripted.
    return record.Done(WithEngine(engine, [](Engine&) { return ZAF_S_NOTHING_TO_UPDATE; }));
}

STANDIN_EXPORT _zaf_error_t ZAF_AutoUpdate(_zaf_engine_t engine, unsigned updateInterval,
                                          const char* updateSource, int updateFromQDServers)
{
    Record record("ZAF_AutoUpdate");
    record << static_cast<long long>(engine) << static_cast<long long>(updateInterval)
           << Text(updateSource) << updateFromQDServers;
    int scripted;
    if (ScriptedResult("ZAF_AutoUpdate", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    if (!updateSource && !updateFromQDServers) return record.Done(ZAF_E_BAD_PARAMETER);
    return record.Done(WithEngine(engine, [&](Engine& e) {
        // Without scripted events no thread is started, and the call succeeds all the same.
        if (!TheScript().auto_update_events.empty()) {
            // Callback and user data are copied while the lock is held, so the thread needs
            // neither the lock nor the engine object. The events are raised once per call,
            // straight after each other; the interval is only recorded.
            e.event_threads.emplace_back([engine, callback = e.callback, user_data = e.user_data] {
                for (int code : TheScript().auto_update_events)
                    RaiseEvent(engine, callback, user_data, code, TheScript().event_message);
            });
        }
        return ZAF_S_OK;
    }));
}

// --- Settings ------------------------------------------------------------------------------

namespace {

// `function` is both the name in the record and the key into the scripted results, so enabling and
// disabling can be scripted apart.
_zaf_error_t SwitchOption(const char* function, _zaf_engine_t engine, _zaf_option_t option, bool on)
{
    Record record(function);
    record << static_cast<long long>(engine) << static_cast<long long>(option);
    int scripted;
    if (ScriptedResult(function, scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // The cast turns a negative option into a large number, so one comparison guards both ends of
    // the 16-entry array.
    if (static_cast<unsigned>(option) > 15) return record.Done(ZAF_E_BAD_PARAMETER);
    return record.Done(WithSettings(engine, [&](Engine& e) {
        // Tells a call that changed nothing from one that did: disabling an enabled option gives
        // ZAF_S_OK, and repeating it gives ZAF_S_FALSE.
        if (e.option_enabled[option] == on) return ZAF_S_FALSE;
        e.option_enabled[option] = on;
        return ZAF_S_OK;
    }));
}

// A call that the stand-in takes note of and does nothing more for.
_zaf_error_t NotSupported(Record& record) { return record.Done(ZAF_E_NOT_SUPPORTED); }

}  // namespace

STANDIN_EXPORT _zaf_error_t ZAF_IsOptionEnabled(_zaf_engine_t engine, _zaf_option_t option)
{
    Record record("ZAF_IsOptionEnabled");
    record << static_cast<long long>(engine) << static_cast<long long>(option);
    if (static_cast<unsigned>(option) > 15) return record.Done(ZAF_E_BAD_PARAMETER);
    // Reading goes through WithEngine and so still works after initialisation, when SwitchOption
    // is refused. This call takes no scripted result.
    return record.Done(WithEngine(engine, [&](Engine& e) {
        return e.option_enabled[option] ? ZAF_S_TRUE : ZAF_S_FALSE;
    }));
}

STANDIN_EXPORT _zaf_error_t ZAF_EnableOption(_zaf_engine_t engine, _zaf_option_t option)
{
    return SwitchOption("ZAF_EnableOption", engine, option, true);
}

STANDIN_EXPORT _zaf_error_t ZAF_DisableOption(_zaf_engine_t engine, _zaf_option_t option)
{
    return SwitchOption("ZAF_DisableOption", engine, option, false);
}

STANDIN_EXPORT _zaf_error_t ZAF_SetTimeout(_zaf_engine_t engine, unsigned timeout_ms)
{
    Record record("ZAF_SetTimeout");
    record << static_cast<long long>(engine) << static_cast<long long>(timeout_ms);
    // The engine handle is not checked on this path, so an unknown one gets the same answer as a
    // valid one.
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_ConfigureReputationFiltering(_zaf_engine_t engine, unsigned messageTTL,
                                                            unsigned storageSize)
{
    Record record("ZAF_ConfigureReputationFiltering");
    record << static_cast<long long>(engine) << static_cast<long long>(messageTTL)
           << static_cast<long long>(storageSize);
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_SetMaxAsyncCheckThreads(_zaf_engine_t engine, unsigned threadCount)
{
    Record record("ZAF_SetMaxAsyncCheckThreads");
    record << static_cast<long long>(engine) << static_cast<long long>(threadCount);
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_SetCloudCacheSize(_zaf_engine_t engine, unsigned cacheSize)
{
    Record record("ZAF_SetCloudCacheSize");
    record << static_cast<long long>(engine) << static_cast<long long>(cacheSize);
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_AddToList(_zaf_engine_t engine, _zaf_list_type_t list_type, const char* item)
{
    Record record("ZAF_AddToList");
    record << static_cast<long long>(engine) << static_cast<long long>(list_type) << Text(item);
    // The item is not stored, so it has no influence on later scans.
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_SetProxySettings(_zaf_engine_t engine, const char* host, int port,
                                                const char* login, const char* password,
                                                _zaf_proxy_auth_t authType)
{
    // The record holds the password so that a test can check what reached the SDK.
    Record record("ZAF_SetProxySettings");
    record << static_cast<long long>(engine) << Text(host) << port << Text(login) << Text(password)
           << static_cast<long long>(authType);
    int scripted;
    if (ScriptedResult("ZAF_SetProxySettings", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    if (!host || !*host) return record.Done(ZAF_E_BAD_PARAMETER);
    // Unlike the option switches this is accepted after initialisation too. Only the record keeps
    // the values; the engine does not store them.
    return record.Done(WithEngine(engine, [](Engine&) { return ZAF_S_OK; }));
}

STANDIN_EXPORT _zaf_error_t ZAF_GetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t* enable,
                                                          const char** pBackupFolder)
{
    Record record("ZAF_GetDatabasesBackupSettings");
    record << static_cast<long long>(engine);
    (void)enable;
    (void)pBackupFolder;
    // Both outputs stay unwritten, so a caller must not read them after this answer.
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_SetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t enable,
                                                          const char* backupFolder)
{
    Record record("ZAF_SetDatabasesBackupSettings");
    record << static_cast<long long>(engine) << static_cast<long long>(enable) << Text(backupFolder);
    return NotSupported(record);
}

// --- Messages ------------------------------------------------------------------------------

STANDIN_EXPORT _zaf_error_t ZAF_PrepareMessage(_zaf_message_t* message, const char* data, uint32_t size)
{
    Record record("ZAF_PrepareMessage");
    // Null data becomes an empty view, whatever size was passed, so that the record can be built
    // before the parameter check. The record still shows the size the caller gave.
    std::string_view text(data ? data : "", data ? size : 0);
    // Shows the first line, cut at 80 characters. Without a line feed find returns npos, and the
    // minimum is then 80; substr itself stops at the end of shorter text.
    record << static_cast<long long>(size) << text.substr(0, std::min(text.find('\n'), size_t{80}));
    int scripted;
    if (ScriptedResult("ZAF_PrepareMessage", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    if (!message || !data) return record.Done(ZAF_E_BAD_PARAMETER);
    Message made;
    made.data.assign(data, size);  // the SDK keeps its own copy
    *message = Messages().Add(std::move(made));
    // Added once the handle exists, so the record of a success has one more field than that of a
    // refusal.
    record << static_cast<long long>(*message);
    return record.Done(ZAF_S_OK);
}

STANDIN_EXPORT _zaf_error_t ZAF_PrepareFile(_zaf_message_t* message, const char* messagePath,
                                           const char* smtpDataPath)
{
    Record record("ZAF_PrepareFile");
    record << Text(messagePath) << Text(smtpDataPath);
    (void)message;
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_DestroyMessage(_zaf_message_t message)
{
    Record record("ZAF_DestroyMessage");
    record << static_cast<long long>(message);
    // Scans work on their own copy of the data, so a message can be destroyed while one is still
    // running.
    return record.Done(Messages().Remove(message) ? ZAF_S_OK : ZAF_E_BAD_PARAMETER);
}

namespace {

// An envelope setter: refused for an unknown message and once the message has been scanned.
template <class Check>
_zaf_error_t SetEnvelope(Record& record, const char* function, _zaf_message_t message, Check valid)
{
    int scripted;
    if (ScriptedResult(function, scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // The value is judged before the message, but both refusals give the same code; the record's
    // arguments show which of them applied.
    if (!valid()) return record.Done(ZAF_E_BAD_PARAMETER);
    // This stays in place when With does not find the handle, so an unknown message needs no
    // branch of its own. The envelope value is not stored in the message, only recorded.
    _zaf_error_t result = ZAF_E_BAD_PARAMETER;
    Messages().With(message, [&](Message& m) { result = m.scanned ? ZAF_E_BAD_PARAMETER : ZAF_S_OK; });
    return record.Done(result);
}

_zaf_error_t SetAddress(const char* function, _zaf_message_t message, const unsigned char* address,
                        size_t size)
{
    Record record(function);
    // Hex reads `size` bytes, so null has to be caught before it is called.
    record << static_cast<long long>(message) << (address ? Hex(address, size) : std::string("(null)"));
    return SetEnvelope(record, function, message, [&] { return address != nullptr; });
}

_zaf_error_t SetText(const char* function, _zaf_message_t message, const char* text)
{
    Record record(function);
    record << static_cast<long long>(message) << Text(text);
    // Empty text is refused just like null; the pointer is tested first because the second test
    // reads through it.
    return SetEnvelope(record, function, message, [&] { return text && *text; });
}

}  // namespace

STANDIN_EXPORT _zaf_error_t ZAF_MessageSetIp4Address(_zaf_message_t message, const unsigned char* address)
{
    // The caller must supply four readable bytes, in the order they are to be shown: 127, 0, 0, 1
    // is recorded as 7f000001.
    return SetAddress("ZAF_MessageSetIp4Address", message, address, 4);
}

STANDIN_EXPORT _zaf_error_t ZAF_MessageSetIp6Address(_zaf_message_t message, const unsigned char* address)
{
    // Sixteen bytes are read, which gives 32 hex digits in the record.
    return SetAddress("ZAF_MessageSetIp6Address", message, address, 16);
}

STANDIN_EXPORT _zaf_error_t ZAF_MessageSetHeloName(_zaf_message_t message, const char* heloName)
{
    return SetText("ZAF_MessageSetHeloName", message, heloName);
}

STANDIN_EXPORT _zaf_error_t ZAF_MessageSetClientName(_zaf_message_t message, const char* clientName)
{
    return SetText("ZAF_MessageSetClientName", message, clientName);
}

STANDIN_EXPORT _zaf_error_t ZAF_MessageSetMailFrom(_zaf_message_t message, const char* mailFrom)
{
    return SetText("ZAF_MessageSetMailFrom", message, mailFrom);
}

STANDIN_EXPORT _zaf_error_t ZAF_MessageAddRecipient(_zaf_message_t message, const char* recipient)
{
    return SetText("ZAF_MessageAddRecipient", message, recipient);
}

// --- Check results -------------------------------------------------------------------------

STANDIN_EXPORT const char* ZAF_GetResultMethod(_zaf_check_result_t result)
{
    (Record("ZAF_GetResultMethod") << static_cast<long long>(result)).Done(0);
    // No method name is offered for any handle, so callers have to cope with null.
    return nullptr;
}

STANDIN_EXPORT int ZAF_GetResultRating(_zaf_check_result_t result)
{
    Record record("ZAF_GetResultRating");
    record << static_cast<long long>(result);
    int rating = -1;
    // -1 stands for both an unknown handle and a failed scan; ZAF_GetResultError helps to tell
    // them apart.
    Results().With(result, [&](CheckResult& r) { rating = r.error == ZAF_S_OK ? r.rating : -1; });
    return record.Done(rating);
}

STANDIN_EXPORT _zaf_error_t ZAF_GetResultError(_zaf_check_result_t result)
{
    Record record("ZAF_GetResultError");
    record << static_cast<long long>(result);
    // Kept for an unknown handle, but a scan of an unknown message stores the same code, so this
    // answer alone does not prove that the handle is bad.
    _zaf_error_t error = ZAF_E_BAD_PARAMETER;
    Results().With(result, [&](CheckResult& r) { error = r.error; });
    return record.Done(error);
}

STANDIN_EXPORT const char** ZAF_GetResultServiceHeaders(_zaf_check_result_t result, int* count)
{
    (Record("ZAF_GetResultServiceHeaders") << static_cast<long long>(result)).Done(0);
    // With a count of 0, a caller that loops over the headers never touches the null array.
    if (count) *count = 0;
    return nullptr;
}

STANDIN_EXPORT _zaf_error_t ZAF_GetMessageUrls(_zaf_check_result_t result, const char*** urls, int* count)
{
    Record record("ZAF_GetMessageUrls");
    record << static_cast<long long>(result);
    (void)urls;
    (void)count;
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_DestroyCheckResult(_zaf_check_result_t result)
{
    Record record("ZAF_DestroyCheckResult");
    record << static_cast<long long>(result);
    int scripted;
    // A scripted code leaves the result in its table, where it can still be read.
    if (ScriptedResult("ZAF_DestroyCheckResult", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    return record.Done(Results().Remove(result) ? ZAF_S_OK : ZAF_E_BAD_PARAMETER);
}

STANDIN_EXPORT _zaf_status_t ZAF_CheckIpReputation(_zaf_engine_t engine, const char* ip,
                                                  _zaf_check_result_t* result)
{
    Record record("ZAF_CheckIpReputation");
    record << static_cast<long long>(engine) << Text(ip);
    // The call always fails, but a caller who asked for a result gets a handle that carries the
    // reason and has to be destroyed. With a null pointer nothing is stored.
    if (result) {
        CheckResult failed;
        failed.error = ZAF_E_NOT_SUPPORTED;
        *result = Results().Add(failed);
    }
    return record.Done(ERROR);
}

// --- Events --------------------------------------------------------------------------------

STANDIN_EXPORT _zaf_error_t ZAF_SetEventCallback(_zaf_engine_t engine, zaf_event_callback_t callback,
                                                void* userData)
{
    Record record("ZAF_SetEventCallback");
    // The record holds a word and not the address, which could differ from run to run.
    record << static_cast<long long>(engine) << std::string_view(callback ? "callback" : "(null)");
    int scripted;
    if (ScriptedResult("ZAF_SetEventCallback", scripted)) return record.Done(static_cast<_zaf_error_t>(scripted));
    // The callback has to be set before initialisation, and before ZAF_AutoUpdate, which copies it
    // when called. Null is accepted and removes an earlier one.
    return record.Done(WithSettings(engine, [&](Engine& e) {
        e.callback = callback;
        e.user_data = userData;
        return ZAF_S_OK;
    }));
}

STANDIN_EXPORT _zaf_event_code_t ZAF_GetEventCode(_zaf_event_t event)
{
    // The answer for an unknown handle, including one whose callback has already returned. The
    // event getters write no records.
    _zaf_event_code_t code = INVALID;
    Events().With(event, [&](Event& e) { code = e.code; });
    return code;
}

STANDIN_EXPORT const char* ZAF_GetEventMessage(_zaf_event_t event)
{
    // Stays null for an unknown handle.
    const char* text = nullptr;
    // The text lives in the table until the callback has returned.
    Events().With(event, [&](Event& e) { text = e.message.c_str(); });
    return text;
}

STANDIN_EXPORT _zaf_event_severity_t ZAF_GetEventSeverity(_zaf_event_t event)
{
    _zaf_event_severity_t severity = SEVERITY_INVALID;
    Events().With(event, [&](Event& e) {
        // Failed updates and the two proxy failures count as errors, and other codes as
        // information. An unknown handle keeps SEVERITY_INVALID.
        severity = e.code == DATABASES_UPDATE_FAILED || e.code == PROXY_CONNECTION_FAILED ||
                           e.code == PROXY_AUTHORIZATION_FAILED
                       ? SEVERITY_ERROR
                       : SEVERITY_INFO;
    });
    return severity;
}

// --- Scans ---------------------------------------------------------------------------------

STANDIN_EXPORT _zaf_status_t ZAF_ScanMessage(_zaf_engine_t engine, _zaf_message_t message,
                                            _zaf_check_result_t* result)
{
    CheckResult outcome;
    std::string data;
    // The text is copied out under the table's lock, so a scan that waits or sleeps below does not
    // hold up other threads' messages. For an unknown message the copy stays empty, and so does
    // the tag.
    bool known_message = Messages().With(message, [&](Message& m) {
        m.scanned = true;
        data = m.data;
    });
    std::string tag;
    // The tag is read before the begin record is written, and that record comes before the gate. A
    // test can therefore see which scan has started while it is still blocked.
    HeaderValue(data, "X-Standin-Tag:", tag);
    (Record("ZAF_ScanMessage.begin") << static_cast<long long>(message) << tag).Note();

    bool engine_ready = false;
    // The returned code is not used: for an unknown engine the lambda does not run, engine_ready
    // stays false, and the scan reports ZAF_E_NOT_INITIALIZED.
    WithEngine(engine, [&](Engine& e) {
        engine_ready = e.initialized;
        return ZAF_S_OK;
    });
    int scripted;
    // The order decides which error is reported: a scripted code wins over an unknown message, and
    // that over an engine that is not ready. In these cases the message's own script is not run.
    if (ScriptedResult("ZAF_ScanMessage", scripted)) {
        outcome.error = static_cast<_zaf_error_t>(scripted);
    } else if (!known_message) {
        outcome.error = ZAF_E_BAD_PARAMETER;
    } else if (!engine_ready) {
        outcome.error = ZAF_E_NOT_INITIALIZED;
    } else {
        std::string value;
        // The gate comes first, so a writer can choose the moment at which the signal, the delay
        // and the rating take effect.
        if (HeaderValue(data, "X-Standin-Gate:", value)) PassGate(value);
        // raise delivers the signal to the calling thread. If a handler returns, or the signal is
        // ignored, the scan carries on.
        if (HeaderValue(data, "X-Standin-Signal:", value)) ::raise(std::atoi(value.c_str()));
        if (HeaderValue(data, "X-Standin-Delay-Ms:", value))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
        // Without the line the message rates 0, and so does text that is no number.
        outcome.rating = HeaderValue(data, "X-Standin-Rating:", value) ? std::atoi(value.c_str()) : 0;
        if (outcome.rating < 0) {
            outcome.error = ZAF_E_FAILED;
        } else {
            // The limits belong to the higher class: 90 is SPAM, 89 and 50 are PROBABLE, and 49 is
            // NOT_SPAM.
            outcome.status = outcome.rating >= 90 ? SPAM : outcome.rating >= 50 ? PROBABLE : NOT_SPAM;
        }
    }
    if (outcome.error != ZAF_S_OK) outcome.status = ERROR;
    Record record("ZAF_ScanMessage");
    record << static_cast<long long>(engine) << static_cast<long long>(message) << tag;
    // The result is stored for failed scans too, so the caller has a handle to destroy in either
    // case. Without a place for it, only the status tells how the scan went.
    if (result) {
        *result = Results().Add(outcome);
        record << static_cast<long long>(*result);
    }
    return record.Done(outcome.status);
}

STANDIN_EXPORT _zaf_error_t ZAF_ScanMessageAsync(_zaf_engine_t engine, _zaf_message_t message,
                                                zaf_async_callback_t callback, _zaf_scan_id_t* scanId,
                                                void* context)
{
    Record record("ZAF_ScanMessageAsync");
    record << static_cast<long long>(engine) << static_cast<long long>(message);
    (void)callback;
    (void)scanId;
    (void)context;
    // The callback is not called and no scan id is written, so a caller must not wait for either
    // after this answer.
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_CancelAsyncScan(_zaf_scan_id_t scanId)
{
    Record record("ZAF_CancelAsyncScan");
    record << static_cast<long long>(scanId);
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_WaitAsyncScan(_zaf_scan_id_t scanId)
{
    Record record("ZAF_WaitAsyncScan");
    record << static_cast<long long>(scanId);
    // Returns at once; no asynchronous scan is ever started that it could wait for.
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_CancelAllAsyncScans(_zaf_engine_t engine)
{
    Record record("ZAF_CancelAllAsyncScans");
    record << static_cast<long long>(engine);
    return NotSupported(record);
}

STANDIN_EXPORT _zaf_error_t ZAF_WaitAllAsyncScans(_zaf_engine_t engine)
{
    Record record("ZAF_WaitAllAsyncScans");
    record << static_cast<long long>(engine);
    // Like the single wait it does not block, and the engine handle is recorded without being
    // checked.
    return NotSupported(record);
}
