// The stand-in scanning-engine plugin library: the engine with its databases, lists and check
// contexts, the update compiler and Lemnis, each a class its factory makes by class id.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "classifier.h"
#include "plugin_info/zaf_dll_info.h"
#include "section_file.h"
#include "orx/generic_object_factory.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"
#include "standin_probe.h"

namespace zaf_standin {

namespace {

using orx::result_t;
using orx::sOk;

Probe own_probe;

Probe& SharedProbe()
{
    static Probe* const shared = [] {
        const auto entry = reinterpret_cast<ProbeEntry>(dlsym(RTLD_DEFAULT, kProbeExport));
        return entry ? entry() : &own_probe;
    }();
    return *shared;
}

// Counts one live object of a kind in the probe from construction to destruction.
template <class Count>
class LiveCount {
public:
    explicit LiveCount(Count Probe::*count) : count_(count) { ++(SharedProbe().*count_); }
    LiveCount(const LiveCount&) = delete;
    LiveCount& operator=(const LiveCount&) = delete;
    ~LiveCount() { --(SharedProbe().*count_); }

private:
    Count Probe::*count_;
};

// Appends the probe's check times to the file that kCheckTimeFileVariable names when this copy
// of the library is unloaded, if the probe is its own (a copy that checked nothing, such as the
// compiler's, writes nothing); a shared probe is read by whoever shares it.
class CheckTimeFile {
public:
    CheckTimeFile()
    {
        if (const char* path = std::getenv(kCheckTimeFileVariable))
            path_ = path;
    }
    CheckTimeFile(const CheckTimeFile&) = delete;
    CheckTimeFile& operator=(const CheckTimeFile&) = delete;
    ~CheckTimeFile()
    {
        if (path_.empty() || &SharedProbe() != &own_probe || own_probe.timed_checks == 0)
            return;
        std::ofstream file(path_, std::ios::app);
        file << own_probe.timed_checks.load() << " " << own_probe.check_nanoseconds.load() << "\n";
    }

    bool named() const { return !path_.empty(); }

private:
    std::string path_;
};

CheckTimeFile check_time_file;

std::uint64_t ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// Adds the processor time of the calling thread from its construction to its destruction to the
// probe's check times, while they are kept. A check runs on one thread, so what it waited for
// (a processor on a loaded machine, a lock) is not counted, at any number of threads.
class TimedCheck {
public:
    TimedCheck()
        : timed_(check_time_file.named() || SharedProbe().time_checks),
          start_(timed_ ? ThreadNanoseconds() : 0)
    {
    }
    TimedCheck(const TimedCheck&) = delete;
    TimedCheck& operator=(const TimedCheck&) = delete;
    ~TimedCheck()
    {
        if (!timed_)
            return;
        Probe& probe = SharedProbe();
        probe.timed_checks.fetch_add(1, std::memory_order_relaxed);
        probe.check_nanoseconds.fetch_add(ThreadNanoseconds() - start_, std::memory_order_relaxed);
    }

private:
    const bool timed_;
    const std::uint64_t start_;
};

// A path the SDK handed over in UTF-16, as the file system takes it: the SDK's paths are UTF-8.
// Empty (a path that opens nothing) when it cannot be converted.
std::string Utf8Path(const char16_t* text)
{
    std::string path;
    if (!text ||
        orx::Failed(orx::text::Utf16ToUtf8StdString(
            text, text + std::char_traits<char16_t>::length(text), path)))
        path.clear();
    return path;
}

std::u16string Wide(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// ---- Lists ---------------------------------------------------------------------------------

template <class I>
class List : public I {
public:
    using Interfaces = orx::InterfaceList<I>;

    result_t Unused3() override { return orx::eNotImplemented; }
    result_t Unused4() override { return orx::eNotImplemented; }

    const std::string& kind() const { return kind_; }
    const std::vector<CapturedItem>& items() const { return items_; }

protected:
    explicit List(const char* kind) : kind_(kind), live_(&Probe::live_lists) {}
    ~List() = default;

    // An empty item or one that spans lines is refused.
    result_t Store(const char* item, std::int64_t weight)
    {
        if (!item || !*item || std::strpbrk(item, "\r\n"))
            return orx::eInvalidArg;
        items_.push_back({item, weight});
        return sOk;
    }

private:
    std::string kind_;
    std::vector<CapturedItem> items_;
    LiveCount<SpreadCount> live_;
};

class PlainList : public List<zaf_engine::IZAFList> {
public:
    result_t Add(const char* item) override
    {
        return orx::CallGuarded([&] { return Store(item, -1); });
    }

protected:
    explicit PlainList(const char* kind) : List(kind) {}
    ~PlainList() = default;
};

class WeightedList : public List<zaf_engine::IZAFWeightedList> {
public:
    result_t Add(const char* item, std::uint32_t weight) override
    {
        return orx::CallGuarded([&] { return Store(item, weight); });
    }

protected:
    explicit WeightedList(const char* kind) : List(kind) {}
    ~WeightedList() = default;
};

template <class L, class I>
result_t CreateList(const char* kind, I** out)
{
    if (!out)
        return orx::eInvalidArg;
    *out = orx::SimpleObjectFactory::New<L>(kind);
    return sOk;
}

// A check only reads lists this library made; another implementation of the interface is
// passed over.
const PlainList* Known(const zaf_engine::IZAFList* list) { return dynamic_cast<const PlainList*>(list); }

const WeightedList* Known(const zaf_engine::IZAFWeightedList* list)
{
    return dynamic_cast<const WeightedList*>(list);
}

// The texts of a list this library made into `items`, and the list into `captured` if given.
template <class I>
void CollectList(const I* list, std::vector<std::string>& items, CapturedList* captured)
{
    const auto* known = Known(list);
    if (!known)
        return;
    for (const CapturedItem& item : known->items())
        items.push_back(item.text);
    if (captured) {
        captured->kind = known->kind();
        captured->items = known->items();
    }
}

// Every list of a check into `items`, and into `captured` (eight lists) if given.
void CollectLists(const zaf_engine::CheckLists& lists, ListItems& items,
                  std::vector<CapturedList>* captured)
{
    if (captured)
        captured->resize(8);
    const auto slot = [&](std::size_t index) { return captured ? &(*captured)[index] : nullptr; };
    CollectList(lists.black_dns, items.black_dns, slot(0));
    CollectList(lists.black_sur, items.black_sur, slot(1));
    CollectList(lists.black_ip, items.black_ip, slot(2));
    CollectList(lists.white_ip, items.white_ip, slot(3));
    CollectList(lists.black_email, items.black_email, slot(4));
    CollectList(lists.white_email, items.white_email, slot(5));
    CollectList(lists.black_phrase, items.black_phrase, slot(6));
    CollectList(lists.white_phrase, items.white_phrase, slot(7));
}

// ---- Database and check contexts -------------------------------------------------------------

// The rules of a database file as they were read, and when the file was as read.
struct RulesSnapshot {
    struct timespec modified {};
    struct timespec changed {};
    off_t size = -1;
    std::shared_ptr<const RuleSet> rules;

    bool SameFile(const struct stat& status) const
    {
        return rules && size == status.st_size && Same(modified, status.st_mtim) &&
               Same(changed, status.st_ctim);
    }

private:
    static bool Same(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

// The opened database keeps its file open and its rules follow the file, as an engine that maps
// its database does: a compiler that rewrote the file in place would change what an older
// generation sees. The rules are read again only when the file changed since they were read.
class DatabaseFile {
public:
    explicit DatabaseFile(int descriptor) : descriptor_(descriptor) {}
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;
    ~DatabaseFile() { ::close(descriptor_); }

    // Brings `snapshot` up to the file as it is now; false when the file is no database (then
    // `snapshot` holds no rules).
    bool Refresh(RulesSnapshot& snapshot) const
    {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0) {
            snapshot = RulesSnapshot{};
            return false;
        }
        if (snapshot.SameFile(status))
            return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!latest_.SameFile(status))
            latest_ = Read(status);
        snapshot = latest_;
        return snapshot.rules != nullptr;
    }

private:
    // The snapshot taken before reading: a change while reading is seen at the next refresh.
    RulesSnapshot Read(const struct stat& status) const
    {
        RulesSnapshot read;
        std::string file;
        std::string text;
        auto rules = std::make_shared<RuleSet>();
        if (!ReadAll(status, file) || !ReadSection(file, kRulesSectionId, text) ||
            !ParseDatabase(text, *rules))
            return read;
        read.modified = status.st_mtim;
        read.changed = status.st_ctim;
        read.size = status.st_size;
        read.rules = std::move(rules);
        return read;
    }

    bool ReadAll(const struct stat& status, std::string& text) const
    {
        text.assign(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got =
                ::pread(descriptor_, &text[done], text.size() - done, static_cast<off_t>(done));
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int descriptor_;
    mutable std::mutex mutex_;
    mutable RulesSnapshot latest_;
};

// The test markers among a message's header lines (see CheckContext), read in one pass that
// stops at the first empty line, so that a body is never searched for them.
struct TestMarkers {
    // A part of the message as the engine reports it: "X-Standin-Part: <kind> <attribute 1>
    // <attribute 2> <content>", "-" for an empty attribute.
    struct Part {
        std::int32_t kind = 0;
        std::string attribute1;
        std::string attribute2;
        std::string content;
    };

    bool hold = false;
    bool timeout = false;
    bool recheck = false;
    std::string delay;
    std::vector<Part> parts;

    explicit TestMarkers(std::string_view message)
    {
        constexpr std::string_view kPrefix = "X-Standin-";
        for (std::size_t line = 0; line < message.size();) {
            const std::size_t end = std::min(message.find('\n', line), message.size());
            std::string_view text = message.substr(line, end - line);
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            if (text.empty())
                break;
            if (text.compare(0, kPrefix.size(), kPrefix) == 0)
                Take(text.substr(kPrefix.size()));
            line = end + 1;
        }
    }

private:
    // The first of each marker counts.
    void Take(std::string_view marker)
    {
        const std::size_t colon = marker.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view name = marker.substr(0, colon);
        if (name == "Hold")
            hold = true;
        else if (name == "Timeout")
            timeout = true;
        else if (name == "Recheck")
            recheck = true;
        else if (name == "Part")
            TakePart(std::string(marker.substr(colon + 1)));
        else if (name == "Delay" && !delayed_) {
            std::string_view value = marker.substr(colon + 1);
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            delay.assign(value);
            delayed_ = true;
        }
    }

    void TakePart(const std::string& value)
    {
        std::istringstream fields(value);
        Part part;
        if (!(fields >> part.kind >> part.attribute1 >> part.attribute2))
            return;
        for (std::string* attribute : {&part.attribute1, &part.attribute2})
            if (*attribute == "-")
                attribute->clear();
        std::getline(fields >> std::ws, part.content);
        parts.push_back(std::move(part));
    }

    bool delayed_ = false;
};

// The analysis text: the message after its header lines.
std::string_view BodyOf(std::string_view message)
{
    for (std::size_t line = 0; line < message.size();) {
        const std::size_t end = std::min(message.find('\n', line), message.size());
        if (end == line || (end == line + 1 && message[line] == '\r'))
            return message.substr(std::min(end + 1, message.size()));
        line = end + 1;
    }
    return {};
}

std::string AddressText(const zaf_engine::CheckEnvelope& envelope)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (envelope.address_length == 4)
        inet_ntop(AF_INET, envelope.address, text, sizeof text);
    else if (envelope.address_length == 16)
        inet_ntop(AF_INET6, envelope.address, text, sizeof text);
    return text;
}

// Markers of test messages: "X-Standin-Timeout:" makes the engine run out of time,
// "X-Standin-Delay: <ms>" makes it take that long, "X-Standin-Hold:" makes it wait inside Check
// until the test releases it, "X-Standin-Recheck:" asks for a clean message to be checked again
// later (its reputation is not known yet), as a real engine does for new senders, and each
// "X-Standin-Part:" adds a part to the message's details. The details' text is the message after
// its header lines.
class CheckContext : public zaf_engine::IZAFCheckContext {
public:
    using Interfaces = orx::InterfaceList<zaf_engine::IZAFCheckContext>;

    result_t Unused3() override { return orx::eNotImplemented; }
    result_t Unused4() override { return orx::eNotImplemented; }
    result_t Unused5() override { return orx::eNotImplemented; }
    result_t Unused6() override { return orx::eNotImplemented; }
    result_t Unused8() override { return orx::eNotImplemented; }
    result_t Unused9() override { return orx::eNotImplemented; }
    result_t Unused10() override { return orx::eNotImplemented; }
    result_t Unused12() override { return orx::eNotImplemented; }
    result_t Unused13() override { return orx::eNotImplemented; }

    result_t Check(const zaf_engine::CheckEnvelope* envelope,
                   const zaf_engine::CheckMessageBuffer* message,
                   const zaf_engine::CheckOptions* options) override
    {
        const TimedCheck timed;
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!envelope || !message || !options || !options->lists)
                return orx::eInvalidArg;
            const MessageFacts facts{
                message->data
                    ? std::string(reinterpret_cast<const char*>(message->data), message->length)
                    : std::string(),
                AddressText(*envelope), envelope->helo_name ? envelope->helo_name : "",
                envelope->client_name ? envelope->client_name : "",
                envelope->mail_from ? envelope->mail_from : ""};
            ListItems items;
            if (SharedProbe().record_checks)
                Record(*envelope, *message, *options, items);
            else
                CollectLists(*options->lists, items, nullptr);
            const TestMarkers markers(facts.text);
            if (markers.hold)
                WaitForRelease();
            if (markers.timeout)
                return zaf_engine::kEngineTimedOut;
            if (!markers.delay.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(markers.delay)));

            if (!file_->Refresh(rules_))
                return kCorruptDatabase;
            verdict_ = Classify(*rules_.rules, items, facts);
            if (markers.recheck && verdict_.status == 0)
                verdict_.hold_mark = 1;
            // The details are made here, in the timed check, and only handed over later.
            const std::string_view body = BodyOf(facts.text);
            details_text_.clear();
            details_text_.insert(details_text_.end(), body.begin(), body.end());
            details_parts_.clear();
            for (const TestMarkers::Part& part : markers.parts) {
                zaf_engine::DetailPart entry;
                entry.kind = part.kind;
                entry.attribute1.assign(part.attribute1.data(),
                                        static_cast<std::uint32_t>(part.attribute1.size()));
                entry.attribute2.assign(part.attribute2.data(),
                                        static_cast<std::uint32_t>(part.attribute2.size()));
                entry.content.insert(entry.content.end(), part.content.begin(),
                                     part.content.end());
                details_parts_.push_back(std::move(entry));
            }
            checked_ = true;
            return sOk;
        });
    }

    result_t GetVerdict(zaf_engine::CheckVerdict* verdict) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!verdict || !checked_)
                return orx::eInvalidArg;
            verdict->status = verdict_.status;
            verdict->rating = verdict_.rating;
            verdict->method.assign(verdict_.method.data(),
                                   static_cast<std::uint32_t>(verdict_.method.size()));
            verdict->service_headers.clear();
            for (const std::string& header : verdict_.headers)
                verdict->service_headers.emplace_back(header.data(),
                                                      static_cast<std::uint32_t>(header.size()));
            verdict->hold_mark = verdict_.hold_mark;
            return sOk;
        });
    }

    result_t GetMessageDetails(zaf_engine::CheckDetails* details) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!details || !checked_)
                return orx::eInvalidArg;
            details->urls.clear();
            for (const std::string& url : verdict_.urls)
                details->urls.emplace_back(url.data(), static_cast<std::uint32_t>(url.size()));
            details->text.clear();
            details->text.swap(details_text_);
            details->parts.clear();
            details->parts.swap(details_parts_);
            // The details are the last the caller reads of a check. The context goes back to a
            // pool and on to other threads: the verdict is freed here, by the thread that made
            // it, rather than by whichever thread checks with the context next.
            verdict_ = Verdict();
            checked_ = false;
            return sOk;
        });
    }

protected:
    CheckContext(std::shared_ptr<const DatabaseFile> file, RulesSnapshot rules)
        : file_(std::move(file)), rules_(std::move(rules)), live_(&Probe::live_contexts)
    {
    }
    ~CheckContext() = default;

private:
    void Record(const zaf_engine::CheckEnvelope& envelope,
                 const zaf_engine::CheckMessageBuffer& message,
                 const zaf_engine::CheckOptions& options, ListItems& items)
    {
        CapturedCheck check;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&envelope);
        check.envelope_bytes.assign(bytes, bytes + sizeof envelope);
        check.client_name = envelope.client_name ? envelope.client_name : "(null)";
        check.helo_name = envelope.helo_name ? envelope.helo_name : "(null)";
        check.mail_from = envelope.mail_from ? envelope.mail_from : "(null)";
        check.recipients_null = envelope.recipients == nullptr;
        check.recipient_count = envelope.recipient_count;
        for (std::size_t i = 0; envelope.recipients && i < envelope.recipient_count; ++i)
            check.recipients.push_back(envelope.recipients[i]);
        check.message_null = message.data == nullptr;
        check.message_length = message.length;
        check.message_kind = message.kind;
        const auto* option_bytes = reinterpret_cast<const std::uint8_t*>(&options);
        check.option_bytes.assign(option_bytes,
                                  option_bytes + offsetof(zaf_engine::CheckOptions, extra_options));
        check.extra_options.assign(options.extra_options.begin(), options.extra_options.end());
        CollectLists(*options.lists, items, &check.lists);
        check.context = static_cast<const zaf_engine::IZAFCheckContext*>(this);
        std::lock_guard<std::mutex> lock(SharedProbe().mutex);
        SharedProbe().checks.push_back(std::move(check));
    }

    static void WaitForRelease()
    {
        std::unique_lock<std::mutex> lock(SharedProbe().mutex);
        ++SharedProbe().held_checks;
        SharedProbe().changed.notify_all();
        SharedProbe().changed.wait(lock, [] { return SharedProbe().released_checks > 0; });
        --SharedProbe().released_checks;
    }

    std::shared_ptr<const DatabaseFile> file_;
    // The rules this context last read; a context runs one check at a time.
    RulesSnapshot rules_;
    Verdict verdict_;
    orx::vector_t<std::uint8_t> details_text_;
    orx::vector_t<zaf_engine::DetailPart> details_parts_;
    bool checked_ = false;
    LiveCount<std::atomic<int>> live_;
};

class Database : public zaf_engine::IZAFDatabase {
public:
    using Interfaces = orx::InterfaceList<zaf_engine::IZAFDatabase>;

    result_t Unused3() override { return orx::eNotImplemented; }
    result_t Unused4() override { return orx::eNotImplemented; }
    result_t Unused5() override { return orx::eNotImplemented; }
    result_t Unused6() override { return orx::eNotImplemented; }
    result_t Unused7() override { return orx::eNotImplemented; }
    result_t Unused8() override { return orx::eNotImplemented; }
    result_t Unused9() override { return orx::eNotImplemented; }
    result_t Unused14() override { return orx::eNotImplemented; }
    result_t Unused16() override { return orx::eNotImplemented; }
    result_t Unused17() override { return orx::eNotImplemented; }

    result_t CreateEmailList(void*, zaf_engine::IZAFList** out) override
    {
        return orx::CallGuarded(
            [&]() -> orx::result_t { return CreateList<PlainList>("email", out); });
    }
    result_t CreateIpList(void*, zaf_engine::IZAFList** out) override
    {
        return orx::CallGuarded(
            [&]() -> orx::result_t { return CreateList<PlainList>("ip", out); });
    }
    result_t CreateDnsList(void*, zaf_engine::IZAFWeightedList** out) override
    {
        return orx::CallGuarded(
            [&]() -> orx::result_t { return CreateList<WeightedList>("dns", out); });
    }
    result_t CreatePhraseList(void*, zaf_engine::IZAFWeightedList** out) override
    {
        return orx::CallGuarded(
            [&]() -> orx::result_t { return CreateList<WeightedList>("phrase", out); });
    }

    result_t GetVersion(zaf_engine::EngineVersion* version) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!version)
                return orx::eInvalidArg;
            for (int i = 0; i < 3; ++i)
                version->numbers[i] = rules_.rules->version[i];
            version->text.assign(rules_.rules->version_text.data(),
                                 static_cast<std::uint32_t>(rules_.rules->version_text.size()));
            return sOk;
        });
    }

    result_t CreateCheckContext(void*, zaf_engine::IZAFCheckContext** out) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!out)
                return orx::eInvalidArg;
            *out = orx::SimpleObjectFactory::New<CheckContext>(file_, rules_);
            return sOk;
        });
    }

protected:
    Database(std::shared_ptr<const DatabaseFile> file, RulesSnapshot rules)
        : file_(std::move(file)), rules_(std::move(rules)), live_(&Probe::live_databases)
    {
    }
    ~Database() = default;

private:
    std::shared_ptr<const DatabaseFile> file_;
    // The rules as the database opened, which give its version.
    RulesSnapshot rules_;
    LiveCount<std::atomic<int>> live_;
};

// ---- Engine ----------------------------------------------------------------------------------

class Engine : public zaf_engine::zaf_engine550::IZAFEngineSlots {
public:
    using Interfaces = orx::InterfaceList<zaf_engine::zaf_engine550::IZAFEngineSlots>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t Unused4() override { return orx::eNotImplemented; }
    result_t Unused5() override { return orx::eNotImplemented; }
    result_t Unused7() override { return orx::eNotImplemented; }

    result_t SetServiceFolder(const char16_t* folder) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            SharedProbe().engine_service_folders.push_back(Wide(folder));
            return sOk;
        });
    }

    result_t SetLogLevel(std::uint32_t level) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            SharedProbe().engine_log_levels.push_back(level);
            return sOk;
        });
    }

    result_t OpenDatabase(void*, const zaf_engine::DatabaseArgs* args,
                          zaf_engine::IZAFDatabase** out) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!args || !args->database_path || !out)
                return orx::eInvalidArg;
            {
                std::lock_guard<std::mutex> lock(SharedProbe().mutex);
                SharedProbe().opened_databases.push_back(Wide(args->database_path));
            }
            const int descriptor =
                ::open(Utf8Path(args->database_path).c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0)
                return kDatabaseRefused;
            auto file = std::make_shared<const DatabaseFile>(descriptor);
            RulesSnapshot rules;
            if (!file->Refresh(rules))
                return kCorruptDatabase;
            if (rules.rules->fail_open)
                return kDatabaseRefused;
            *out = orx::SimpleObjectFactory::New<Database>(std::move(file), std::move(rules));
            return sOk;
        });
    }

protected:
    explicit Engine(orx::IServiceLocator*) : live_(&Probe::live_engines) {}
    ~Engine() = default;

private:
    LiveCount<std::atomic<int>> live_;
};

// ---- Compiler --------------------------------------------------------------------------------

// Compiles an update's core folder (its rules and its plugin list) into the database file: the
// new file is written beside it and renamed over it, so a generation that has the old file open
// keeps reading the old rules. A rules line "fail-compile" makes the compilation fail.
class Compiler : public zaf_engine::IZAFEngineCompilerSlots {
public:
    using Interfaces = orx::InterfaceList<zaf_engine::IZAFEngineCompilerSlots>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t SetServiceFolder(const char16_t* folder) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            service_folder_ = Wide(folder);
            return sOk;
        });
    }

    result_t SetLogLevel(std::uint32_t level) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            log_levels_.push_back(level);
            return sOk;
        });
    }

    result_t Compile(void*, const zaf_engine::CompileFolders* folders, std::uint8_t first_flag,
                     std::uint8_t second_flag) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!folders || !folders->core || !folders->database)
                return orx::eInvalidArg;
            Record(*folders, first_flag, second_flag);
            std::ifstream source(Utf8Path(folders->core) + "/" + kRulesFile);
            if (!source)
                return kCompileRefused;
            std::ostringstream compiled;
            compiled << kDatabaseMagic << "\n";
            RuleSet rules;
            std::string line;
            while (std::getline(source, line)) {
                if (line == "fail-compile" || !ParseRuleLine(line, rules))
                    return kCompileRefused;
                compiled << line << "\n";
            }
            std::string plugin_list;
            if (!ReadSectionOfFile(Utf8Path(folders->core) + "/" + kPluginListFile,
                                   kPluginInfoSectionId, plugin_list))
                return kCompileRefused;
            return WriteAndRename(Utf8Path(folders->database), plugin_list, compiled.str());
        });
    }

protected:
    explicit Compiler(orx::IServiceLocator*) : live_(&Probe::live_compilers) {}
    ~Compiler() = default;

private:
    // Into the probe, and held there while the probe holds compilations.
    void Record(const zaf_engine::CompileFolders& folders, std::uint8_t first_flag,
                std::uint8_t second_flag)
    {
        CapturedCompile compile;
        for (const char16_t* folder :
             {folders.core, folders.local, folders.tmp, folders.database, folders.plugins})
            compile.folders.push_back(Wide(folder));
        compile.first_flag = first_flag;
        compile.second_flag = second_flag;
        compile.service_folder = service_folder_;
        compile.log_levels = log_levels_;
        std::unique_lock<std::mutex> lock(SharedProbe().mutex);
        Probe& probe = SharedProbe();
        probe.compiles.push_back(std::move(compile));
        if (!probe.hold_compiles)
            return;
        const int held = ++probe.held_compiles;
        probe.changed.notify_all();
        probe.changed.wait(lock, [&] { return probe.released_compiles >= held; });
    }

    // The new database is written beside the old one and renamed over it.
    static result_t WriteAndRename(const std::string& database, const std::string& plugin_list,
                                   const std::string& rules)
    {
        const std::string fresh = database + ".new";
        const bool written =
            WriteSectionFile(fresh, kPluginInfoSectionId, plugin_list, kRulesSectionId, rules);
        const char* killing_rules = std::getenv(kKillInCompileVariable);
        if (written && killing_rules && *killing_rules &&
            rules.find(killing_rules) != std::string::npos)
            ::kill(::getpid(), SIGKILL);
        if (!written || ::rename(fresh.c_str(), database.c_str()) != 0) {
            ::unlink(fresh.c_str());
            return kWriteFailed;
        }
        return sOk;
    }

    std::u16string service_folder_;
    std::vector<std::uint32_t> log_levels_;
    LiveCount<std::atomic<int>> live_;
};

// ---- Lemnis ----------------------------------------------------------------------------------

// Does what the probe's script says and records how it was called.
class Lemnis : public zaf_engine::zaf_engine554::IZAFLemnisSlots {
public:
    using Interfaces = orx::InterfaceList<zaf_engine::zaf_engine554::IZAFLemnisSlots>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t Start(const zaf_engine::LemnisFolders* folders,
                   const zaf_engine::LemnisTransport* transport) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!folders || !transport)
                return orx::eInvalidArg;
            CapturedLemnisStart start;
            start.database = std::u16string(folders->database.data(), folders->database.size());
            start.service = std::u16string(folders->service.data(), folders->service.size());
            start.plugins = std::u16string(folders->plugins.data(), folders->plugins.size());
            start.reserved = transport->reserved;
            start.tcp_transport_factory = transport->tcp_transport_factory;
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            SharedProbe().lemnis_starts.push_back(std::move(start));
            return SharedProbe().lemnis_script.start_result;
        });
    }

    result_t Stop() override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            ++SharedProbe().lemnis_stops;
            return SharedProbe().lemnis_script.stop_result;
        });
    }

    result_t IsRestartNeeded(std::uint8_t* needed) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!needed)
                return orx::eInvalidArg;
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            ++SharedProbe().lemnis_restart_questions;
            *needed = SharedProbe().lemnis_script.restart_needed;
            return SharedProbe().lemnis_script.restart_result;
        });
    }

    result_t SetLogLevel(std::uint32_t level) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            std::lock_guard<std::mutex> lock(SharedProbe().mutex);
            SharedProbe().lemnis_log_levels.push_back(level);
            return sOk;
        });
    }

protected:
    explicit Lemnis(orx::IServiceLocator*) : live_(&Probe::live_lemnis) {}
    ~Lemnis() = default;

private:
    LiveCount<std::atomic<int>> live_;
};

result_t EngineSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                      orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<Engine>(kEngineClassId, locator, class_id, out);
}

result_t CompilerSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                        orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<Compiler>(kCompilerClassId, locator, class_id, out);
}

result_t LemnisSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                      orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<Lemnis>(kLemnisClassId, locator, class_id, out);
}

}  // namespace

}  // namespace zaf_standin

ORX_DEFINE_MODULE_ENTRY(zaf_standin::EngineSwitch, zaf_standin::CompilerSwitch,
                        zaf_standin::LemnisSwitch)

// Called by the loader with each object it made; the stand-in needs nothing of its parent.
extern "C" __attribute__((visibility("default"))) orx::result_t setParentObject(
    orx::IObject* object, orx::IObject*)
{
    return object ? orx::sOk : orx::eInvalidArg;
}

extern "C" __attribute__((visibility("default"))) zaf_standin::Probe* zafStandInEngineProbe()
{
    return &zaf_standin::own_probe;
}
