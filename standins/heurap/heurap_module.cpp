// The stand-in of the heuristic anti-phishing module "libheurap.so" that ships inside the
// databases (heurap_standin.h describes its database and its record of calls). It honours the
// module's interfaces as the SDK calls them: the loader of class kLoaderClassId reads the
// database through the stream it is given, the engine makes one session per message from any
// thread, and a session detects phishing when a URL, the second text or a part holds one of the
// database's texts. Every object counts in orxCanUnloadModule.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "heurap/heurap_interfaces.h"
#include "heurap_standin.h"
#include "orx/generic_object_factory.h"
#include "orx/interface_list.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "standins/own_time.h"

namespace heurap_standin {
namespace {

using heurap::HeurApSessionParams;
using heurap::HeurApVerdict;
using heurap::IHeurApEngine;
using heurap::IHeurApLoader;
using heurap::IHeurApSession;
using orx::result_t;

// The time of the sessions' calls, for the benchmarks.
standins::OwnTime own_time(standins::kHeurapTimeFileVariable);

// Keeps an argument within one field of one record line. The three characters a, tab, b come out
// as four, with a backslash and a t in the middle.
std::string Escaped(const char* text)
{
    if (!text)
        return "(null)";
    std::string out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Doubling the backslash keeps a backslash followed by t in the input distinct from an
        // escaped tab.
        case '\\': out += "\\\\"; break;
        default: out += *c;
        }
    }
    return out;
}

// Calls are numbered from 1, so the default call of 0 matches none.
struct Failure {
    std::uint32_t call = 0;
    result_t code = 0;
};

// What the database asks of the module.
struct Settings {
    // Parse fills these fields before the engine exists; afterwards they are shared as const, so
    // sessions on several threads read them without a lock.
    std::string record_path;
    std::vector<std::string> url_texts;
    std::vector<std::string> text_texts;
    std::vector<std::string> part_texts;
    bool silent = false;
    std::map<std::string, Failure> failures;

    // One line per call, each written with one call so that lines of several threads do not mix.
    void Record(const std::string& operation, const std::vector<std::string>& arguments) const
    {
        if (record_path.empty())
            return;
        std::string line = operation;
        for (const std::string& argument : arguments)
            line += "\t" + argument;
        line += "\n";
        // O_APPEND puts each write at the current end of the file, also when other threads have
        // opened it themselves. A file that cannot be opened loses the line but does not fail the
        // module's call.
        const int fd = ::open(record_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const ssize_t written = ::write(fd, line.data(), line.size());
        static_cast<void>(written);
        ::close(fd);
    }

    // The failure of the `call`-th call of `operation`, or 0.
    result_t FailureOf(const std::string& operation, std::uint32_t call) const
    {
        // Matches one call number exactly: with a failure set for AddUrl at call 2, the first and
        // third calls go on normally.
        const auto found = failures.find(operation);
        return found != failures.end() && found->second.call == call ? found->second.code : 0;
    }
};

// A plain, case-sensitive substring search. An empty listed text is found in any string, so a
// detect directive without a value matches everything it is compared with.
bool Holds(const std::vector<std::string>& texts, const std::string& where)
{
    for (const std::string& text : texts)
        if (where.find(text) != std::string::npos)
            return true;
    return false;
}

// The whole stream from its start; false when it cannot be read.
bool ReadAll(orx::IIO* stream, std::string& content)
{
    std::uint64_t size = 0;
    // The limit is 67108864 bytes (64 MiB), checked before allocating; it also keeps the remaining
    // length within the 32 bits that Read takes. The seek makes the result independent of earlier
    // reads.
    if (!stream || orx::Failed(stream->GetSize(&size)) || size > (64u << 20) ||
        orx::Failed(stream->Seek(orx::kSeekFromStart, 0, nullptr)))
        return false;
    content.assign(static_cast<std::size_t>(size), '\0');
    std::size_t at = 0;
    // Read may deliver less than was asked: for a size of 10, a first read of 6 leaves at on 6 and
    // the next asks for 4.
    while (at < content.size()) {
        std::uint32_t read = 0;
        if (orx::Failed(stream->Read(&content[at], static_cast<std::uint32_t>(content.size() - at),
                                     &read)))
            return false;
        // A successful read of nothing means the stream ended before its stated size; stopping
        // avoids an endless loop, and the resize below cuts off the unread zeros.
        if (read == 0)
            break;
        at += read;
    }
    content.resize(at);
    return true;
}

// The directives of a database text; false for one that is not a database of the stand-in.
bool Parse(const std::string& text, Settings& settings)
{
    std::istringstream lines(text);
    std::string line;
    // The comparison is exact and getline removes only the line feed, so a first line ending in a
    // carriage return is refused.
    if (!std::getline(lines, line) || line != kDatabaseMagic)
        return false;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        // Splits at the first space only, so values may hold spaces: "detect-text your account"
        // gives the value "your account". Without a space the whole line is the directive and the
        // value is empty.
        const std::size_t space = line.find(' ');
        const std::string directive = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (directive == "record")
            settings.record_path = value;
        else if (directive == "detect-url")
            settings.url_texts.push_back(value);
        else if (directive == "detect-text")
            settings.text_texts.push_back(value);
        else if (directive == "detect-part")
            settings.part_texts.push_back(value);
        else if (directive == "silent")
            settings.silent = true;
        else if (directive == "fail") {
            // The code is read as text because it is hexadecimal, whereas the call number is
            // decimal. A missing field refuses the whole database.
            std::istringstream fields(value);
            std::string operation;
            Failure failure;
            std::string code;
            if (!(fields >> operation >> failure.call >> code))
                return false;
            failure.code = static_cast<result_t>(std::strtoul(code.c_str(), nullptr, 16));
            // One failure is kept per operation, so a later line for the same operation replaces
            // the earlier one.
            settings.failures[operation] = failure;
        } else
            return false;
    }
    return true;
}

// Collects one message's data, with each method passing through Call for recording and planned
// failures. Once detected_ is true nothing resets it. It and calls_ have no lock, so calls on one
// session must not overlap.
class Session : public IHeurApSession {
public:
    using Interfaces = orx::InterfaceList<IHeurApSession>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t AddKind2Part(orx::IIO* content) override
    {
        standins::OwnStretch own(own_time);
        return Part(own, "AddKind2Part", {}, content);
    }
    result_t AddKind6Part(orx::IIO* content) override
    {
        standins::OwnStretch own(own_time);
        return Part(own, "AddKind6Part", {}, content);
    }
    result_t AddPart(const char* attribute1, const char* attribute2, orx::IIO* content) override
    {
        standins::OwnStretch own(own_time);
        return Part(own, "AddPart", {Escaped(attribute1), Escaped(attribute2)}, content);
    }
    result_t AddUrl(const char* url, bool* reserved) override
    {
        standins::OwnStretch own(own_time);
        return Call("AddUrl", {Escaped(url)}, [&] {
            // The flag must arrive as false; otherwise the call is refused before the URL is
            // compared, though it has already been recorded.
            if (!reserved || *reserved)
                return orx::eInvalidArg;
            if (url && Holds(settings_->url_texts, url))
                detected_ = true;
            return orx::sOk;
        });
    }
    result_t SetText1(const char* text) override
    {
        standins::OwnStretch own(own_time);
        // This text is recorded but never compared, so it cannot cause a detection.
        return Call("SetText1", {Escaped(text)}, [] { return orx::sOk; });
    }
    result_t SetText2(const char* text) override
    {
        standins::OwnStretch own(own_time);
        return Call("SetText2", {Escaped(text)}, [&] {
            if (text && Holds(settings_->text_texts, text))
                detected_ = true;
            return orx::sOk;
        });
    }
    result_t GetDetection(bool* detected) override
    {
        standins::OwnStretch own(own_time);
        // The answer is an argument of the record, so it is written even when the call is then
        // refused or made to fail.
        return Call("GetDetection", {detected_ ? "1" : "0"}, [&] {
            if (!detected || *detected)
                return orx::eInvalidArg;
            *detected = detected_;
            return orx::sOk;
        });
    }
    result_t GetVerdict(HeurApVerdict* verdict) override
    {
        standins::OwnStretch own(own_time);
        return Call("GetVerdict", {settings_->silent ? "1" : "0"}, [&] {
            // The SDK hands the record over as it initialises it.
            if (!verdict || verdict->silent || verdict->flag1 || verdict->score != 0.0 ||
                !verdict->text.empty() || verdict->value44 || verdict->value48)
                return orx::eInvalidArg;
            verdict->silent = settings_->silent;
            // The score follows detected_ at this moment, so text, URLs and parts have to be added
            // before the verdict is asked for.
            verdict->score = detected_ ? 1.0 : 0.0;
            // A text of more than the inline buffer, from the C heap, which the SDK frees.
            const char* const reason = detected_ ? "stand-in detection of a listed text"
                                                 : "stand-in found nothing listed";
            verdict->text.assign(reason, static_cast<std::uint32_t>(std::char_traits<char>::length(reason)));
            return orx::sOk;
        });
    }

protected:
    explicit Session(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}
    // Records directly rather than through Call, since a destructor has no result to return; a
    // failure set for ReleaseSession therefore has no effect. settings_ is still alive here
    // because members are destroyed after this body.
    ~Session()
    {
        standins::OwnStretch own(own_time);
        settings_->Record("ReleaseSession", {});
    }

private:
    // Records first, then counts, then either fails or runs body. A call made to fail thus still
    // appears in the record, but changes nothing in detected_ or the caller's output.
    template <class Body>
    result_t Call(const std::string& operation, std::vector<std::string> arguments, Body&& body)
    {
        settings_->Record(operation, arguments);
        // A missing counter starts at 0 and is raised before the comparison, so the first call is
        // number 1. Failed calls count too.
        if (const result_t failure = settings_->FailureOf(operation, ++calls_[operation]))
            return failure;
        return body();
    }

    // The stream is the SDK's: reading it is not the stand-in's time.
    result_t Part(standins::OwnStretch& own, const std::string& operation,
                  std::vector<std::string> attributes, orx::IIO* stream)
    {
        std::string content;
        // The content is part of the record line, so it is read before Call, even when a planned
        // failure will then skip the comparison.
        const bool read = standins::Outside(own, [&] { return ReadAll(stream, content); });
        // Passing a C string ends the recorded content at its first zero byte; the search below
        // covers the full content.
        attributes.push_back(read ? Escaped(content.c_str()) : "(unreadable)");
        return Call(operation, attributes, [&] {
            if (!read)
                return orx::eInvalidArg;
            if (Holds(settings_->part_texts, content))
                detected_ = true;
            return orx::sOk;
        });
    }

    // Shared ownership lets a session go on using the settings after its engine has been released.
    const std::shared_ptr<const Settings> settings_;
    std::map<std::string, std::uint32_t> calls_;
    bool detected_ = false;
};

// Holds just const settings and an atomic counter, which is why CreateSession can run on several
// threads at once.
class Engine : public IHeurApEngine {
public:
    using Interfaces = orx::InterfaceList<IHeurApEngine>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t CreateSession(const HeurApSessionParams* params, IHeurApSession** session) override
    {
        standins::OwnStretch own(own_time);
        return orx::CallGuarded([&]() -> result_t {
            settings_->Record("CreateSession",
                              {params ? std::to_string(params->version) : "(null)"});
            // The atomic increment gives each call its own number, so a planned failure hits
            // exactly one of several simultaneous calls. Refused calls are counted as well.
            if (const result_t failure = settings_->FailureOf("CreateSession", ++sessions_))
                return failure;
            if (!params || params->version != 1 || !session)
                return orx::eInvalidArg;
            *session = orx::SimpleObjectFactory::New<Session>(settings_);
            return orx::sOk;
        });
    }

protected:
    explicit Engine(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}
    ~Engine() = default;

private:
    const std::shared_ptr<const Settings> settings_;
    std::atomic<std::uint32_t> sessions_{0};
};

// Turns a database stream into an engine: read, parse, record, create. The settings built here are
// handed on to the engine, and the loader keeps nothing.
class Loader : public IHeurApLoader {
public:
    using Interfaces = orx::InterfaceList<IHeurApLoader>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t LoadDatabase(orx::IIO* database, orx::IObject** engine) override
    {
        return orx::CallGuarded([&]() -> result_t {
            if (!engine)
                return orx::eInvalidArg;
            std::string text;
            auto settings = std::make_shared<Settings>();
            // An unreadable stream and a malformed text give the same code. Nothing is recorded in
            // either case, as the record path is known only once parsing has succeeded.
            if (!ReadAll(database, text) || !Parse(text, *settings))
                return orx::eBasesCorrupted;
            settings->Record("LoadDatabase", {std::to_string(text.size())});
            // made holds the new engine while the output is set; the AddRef below gives the caller
            // a reference of its own.
            orx::objptr_t<IHeurApEngine> made;
            *made.Ref() = orx::SimpleObjectFactory::New<Engine>(std::move(settings));
            // The engine object as a plain object, whose engine interface the SDK asks for.
            *engine = made.get();
            (*engine)->AddRef();
            return orx::sOk;
        });
    }

protected:
    explicit Loader(orx::IServiceLocator*) {}
    ~Loader() = default;
};

// Ties the one class id this module offers to Loader; engines and sessions have no id here and are
// reached through LoadDatabase and CreateSession.
result_t LoaderSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                      orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<Loader>(heurap::kLoaderClassId, locator, class_id, out);
}

}  // namespace
}  // namespace heurap_standin

ORX_DEFINE_MODULE_ENTRY(heurap_standin::LoaderSwitch)
