// The stand-in of "hvn_facade", the cloud client facade. It serves the thirteen classes that the
// SDK's cloud reputation engine creates and registers, and answers URL-reputation and general
// requests from a local table (see hvn_facade_control.h) instead of the cloud service, as a
// careful facade would: a request never outlives its time-out, a request running when the
// client is shut down ends at once, every answer goes into the caller's containers with the
// caller's conventions (no allocator: malloc and free), and the SDK's object cache and on/off
// state are used when the registry offers them.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "hvn_facade/hvn_facade_control.h"
#include "hvn_facade/hvn_permissions.h"
#include "orx/class_table.h"
#include "orx/generic_object_factory.h"
#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "standins/control_link.h"
#include "standins/own_time.h"

namespace {

using namespace hvn_facade;
using orx::result_t;
using standins::IHvnFacadeControl;

// One link for the whole module: objects and the entry function look the control up through it
// with their own locator. The first control it finds is also kept, so that "unloaded hvn_facade"
// can be recorded when this global is destroyed.
standins::ControlLinkOf<IHvnFacadeControl> control_link("hvn_facade");
// The time of the requests of the scans, for the benchmarks.
standins::OwnTime own_time(standins::kHvnFacadeTimeFileVariable);

std::string HexId(std::uint32_t id)
{
    // Two characters for "0x", eight digits and the terminating zero make exactly 11.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
    return text;
}

// Writes two lower-case digits per byte with nothing between them, so the bytes 0x0a 0xff become
// "0aff". Two null pointers make an empty range and give an empty string.
std::string HexBytes(const std::uint8_t* first, const std::uint8_t* last)
{
    std::string text;
    char digits[3];
    for (; first != last; ++first) {
        std::snprintf(digits, sizeof digits, "%02x", *first);
        text += digits;
    }
    return text;
}

// Accepts a null control, so callers can record events without first asking whether a test is
// listening.
void Record(IHvnFacadeControl* control, const std::string& event)
{
    if (control)
        control->Record(event.c_str());
}

// ---- the answer table ----

// The delay of "delay forever".
constexpr std::uint32_t kNeverAnswers = 0xFFFFFFFF;

// One row of the table. A default-made Answer doubles as the reply for a URL that the table does
// not list.
struct Answer {
    std::uint8_t verdict = kUrlUnknown;
    std::uint8_t is_phishing = 0;
    std::uint8_t is_malware = 0;
    std::uint8_t skip = 0;
    std::uint32_t ttl = 0;
};

// The script for the module's replies. Its defaults mean no delay, orx::sOk from each call and no
// listed URLs, so an empty table text still gives a working facade.
struct Table {
    std::map<std::string, Answer> urls;
    // Appended after the answers to the queries, so a caller can receive more answers than it
    // asked for.
    std::vector<Answer> extras;
    std::uint32_t delay_ms = 0;
    // Returned by Request after the answers have been filled in, so even with a failure code here
    // the caller's container holds them.
    result_t result = orx::sOk;
    result_t configure = orx::sOk;
    result_t apply = orx::sOk;
    result_t shutdown = orx::sOk;
    result_t sync_result = orx::sOk;
    std::vector<std::uint8_t> sync;
};

// Takes the next word as a hexadecimal number, with or without "0x": "80000042" gives 0x80000042.
// A missing word gives 0.
result_t ParseCode(std::istream& in)
{
    std::string text;
    in >> text;
    return static_cast<result_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Reads "verdict phishing malware ttl" and an optional "skip", as in "3 1 0 300 skip". A missing
// or malformed number leaves it and the numbers after it at 0, and since the stream has then
// failed, "skip" is not read either.
Answer ParseAnswer(std::istream& in)
{
    unsigned verdict = 0, phishing = 0, malware = 0, ttl = 0;
    in >> verdict >> phishing >> malware >> ttl;
    std::string skip;
    in >> skip;
    Answer answer;
    // Narrowing keeps the low eight bits, so a verdict of 256 in the table would become 0.
    answer.verdict = static_cast<std::uint8_t>(verdict);
    answer.is_phishing = static_cast<std::uint8_t>(phishing);
    answer.is_malware = static_cast<std::uint8_t>(malware);
    answer.ttl = ttl;
    answer.skip = skip == "skip" ? 1 : 0;
    return answer;
}

// Reads one directive per line and ignores lines whose first word it does not know. For a repeated
// directive the last line wins, except that "extra" and "sync" lines accumulate.
Table ParseTable(const std::string& text)
{
    Table table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        // The extraction fails on a blank line, so word[0] is looked at only when there is a word.
        if (!(in >> word) || word[0] == '#')
            continue;
        if (word == "url") {
            std::string url;
            in >> url;
            // The URL is stored exactly as written, up to the next white space; the lookup in
            // Answered compares it byte for byte.
            table.urls[url] = ParseAnswer(in);
        } else if (word == "extra") {
            table.extras.push_back(ParseAnswer(in));
        } else if (word == "delay") {
            std::string delay;
            in >> delay;
            // "delay 250" waits 250 ms. The largest 32-bit number means the same as "forever",
            // because kNeverAnswers has that value.
            table.delay_ms = delay == "forever" ? kNeverAnswers
                                                : static_cast<std::uint32_t>(
                                                      std::strtoul(delay.c_str(), nullptr, 10));
        } else if (word == "result") {
            table.result = ParseCode(in);
        } else if (word == "configure") {
            table.configure = ParseCode(in);
        } else if (word == "apply") {
            table.apply = ParseCode(in);
        } else if (word == "shutdown") {
            table.shutdown = ParseCode(in);
        } else if (word == "sync-result") {
            table.sync_result = ParseCode(in);
        } else if (word == "sync") {
            std::string hex;
            in >> hex;
            // Takes the digits in pairs, so "0aff1" adds the bytes 0x0a and 0xff and drops the
            // unpaired last digit.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                table.sync.push_back(
                    static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        }
    }
    return table;
}

// The control's table, else the file's, else an empty one.
Table ReadTable(IHvnFacadeControl* control)
{
    // The text is fetched and parsed anew for each call that needs it, so a test can change the
    // table between two requests. The file is consulted only when there is no control.
    std::string text;
    if (control) {
        control->GetTable(&text);
    } else if (const char* file = std::getenv(standins::kHvnFacadeTableVariable)) {
        // A file that cannot be opened leaves the text empty, which gives the default table.
        std::ifstream in(file);
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    return ParseTable(text);
}

// ---- requests end at their time-out or at the client's shut-down, whichever comes first ----

std::mutex stop_mutex;
// Wakes the requests waiting in WaitFor; Client::Shutdown notifies it after setting `stopped`.
std::condition_variable stop_signal;
// Guarded by stop_mutex and shared by the whole module: a shut-down ends the waits of
// UrlReputation and ClientFacade alike, and making a new Client clears it.
bool stopped = false;

// False when the wait was cut short by the time-out (none for kNoTimeLimit) or the shut-down.
bool WaitFor(std::uint32_t delay_ms, std::uint32_t timeout_ms)
{
    const bool answers = delay_ms != kNeverAnswers;
    const bool limited = timeout_ms != kNoTimeLimit;
    // An answer due exactly at the limit counts as too late. A delay of 200 with a limit of 500
    // waits 200 ms and succeeds; a delay of 500 with a limit of 200 waits 200 ms and fails.
    const bool times_out = limited && (!answers || delay_ms >= timeout_ms);
    const auto shut_down = [] { return stopped; };
    std::unique_lock<std::mutex> lock(stop_mutex);
    // With neither an answer nor a limit there is no duration to wait for, so only the shut-down
    // can end this wait.
    if (!answers && !limited) {
        stop_signal.wait(lock, shut_down);
        return false;
    }
    // When times_out is false here, delay_ms is a real delay: the endless case without a limit has
    // returned above, and with a limit it sets times_out.
    const auto wait = std::chrono::milliseconds(times_out ? timeout_ms : delay_ms);
    // Gives the predicate's value at the end, so a spurious wake-up does not end the wait, and a
    // client already shut down ends it at once.
    const bool ended = stop_signal.wait_for(lock, wait, shut_down);
    return !times_out && !ended;
}

// ---- objects ----

using LocatorStrategy =
    orx::CompositeServiceStrategyHelper<orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>;

// The service `iid` of the locator, or null.
template <class I>
orx::objptr_t<I> FindService(orx::IServiceLocator* locator)
{
    // Stays null when the lookup fails, and also when it succeeds without giving a pointer.
    orx::objptr_t<I> service;
    void* found = nullptr;
    // The pointer arrives as void*, so the cast must name the same interface whose id was asked
    // for.
    if (orx::Succeeded(locator->GetInterface(I::interface_id, 0, &found)) && found)
        *service.Ref() = static_cast<I*>(found);
    return service;
}

// The base of every object of the module: its class id is reported when it is made.
template <orx::clsid_t ClassId>
class Reported : public orx::ObjectRootEx<LocatorStrategy> {
protected:
    // Uses the locator it is given to find the control, which also lets control_link keep that
    // control for the report at unloading.
    explicit Reported(orx::IServiceLocator* locator) : ObjectRootEx(locator)
    {
        Record(control_link.Find(locator).get(), "object " + HexId(ClassId));
    }
    ~Reported() = default;
    // Looks in the object's own locator each time instead of using the control kept by the link,
    // so objects made with different locators report to their own controls. Null when none is
    // registered.
    orx::objptr_t<IHvnFacadeControl> control() const
    {
        return control_link.Find(GetServiceLocator());
    }
};

// A service whose work no part of the system uses; it answers the ids it is registered under.
template <orx::clsid_t ClassId, orx::iid_t... Ids>
class OpaqueService : public IOpaqueService<Ids>..., public Reported<ClassId> {
public:
    using Interfaces = orx::InterfaceList<IOpaqueService<Ids>...>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit OpaqueService(orx::IServiceLocator* locator) : Reported<ClassId>(locator) {}

protected:
    ~OpaqueService() = default;
};

// The client also answers the ids it is registered under, which no part of the system uses.
class Client : public IHvnClientConfiguration,
               public orx::IShutdown,
               public IOpaqueService<0xAAC11FE1>,
               public IOpaqueService<0xC439CE7A>,
               public IOpaqueService<0xD5505930>,
               public IOpaqueService<0xA4F12C26>,
               public IOpaqueService<0x32DE8FE2>,
               public IOpaqueService<0x3B2D210D>,
               public Reported<kHvnClientClassId> {
public:
    using Interfaces = orx::InterfaceList<IHvnClientConfiguration, orx::IShutdown,
                                          IOpaqueService<0xAAC11FE1>, IOpaqueService<0xC439CE7A>,
                                          IOpaqueService<0xD5505930>, IOpaqueService<0xA4F12C26>,
                                          IOpaqueService<0x32DE8FE2>, IOpaqueService<0x3B2D210D>>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // Making a client opens the module for requests again after an earlier shut-down. Without
    // this, each later request with a delay would end in a time-out at once.
    explicit Client(orx::IServiceLocator* locator) : Reported(locator)
    {
        std::lock_guard<std::mutex> guard(stop_mutex);
        stopped = false;
    }

    result_t Configure(const HvnClientSettings* settings) override
    {
        // Refused before anything is recorded, so a test sees no "Configure" event for a null
        // argument.
        if (!settings)
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            const auto control = this->control();
            Record(control.get(), "Configure");
            if (control)
                control->RecordClientSettings(*settings);
            // The settings do not influence the result, which comes from the table's "configure"
            // line.
            return ReadTable(control.get()).configure;
        });
    }

    result_t Shutdown() override
    {
        // Waiting requests are released first, before the control and the table are consulted, so
        // they do not have to wait for either.
        return orx::CallGuarded([&] {
            {
                // The flag changes under the mutex that WaitFor holds while it tests it. Otherwise
                // a request could test the flag, miss the notification and then sleep on for its
                // full delay.
                std::lock_guard<std::mutex> guard(stop_mutex);
                stopped = true;
            }
            // Notifies all waiters, since several requests may be waiting on different threads;
            // the mutex is already released, so they can take it straight away.
            stop_signal.notify_all();
            const auto control = this->control();
            Record(control.get(), "Shutdown");
            return ReadTable(control.get()).shutdown;
        });
    }

protected:
    ~Client() = default;
};

class UrlReputation : public IHvnUrlReputation,
                      public IHvnUrlReputationSettings,
                      public Reported<kHvnUrlReputationClassId> {
public:
    using Interfaces = orx::InterfaceList<IHvnUrlReputation, IHvnUrlReputationSettings>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit UrlReputation(orx::IServiceLocator* locator) : Reported(locator) {}

    result_t Apply(const UrlReputationSettings* settings) override
    {
        if (!settings)
            return orx::eInvalidArg;
        // Works as Client::Configure does: the call and its settings are recorded, and the result
        // is the table's "apply" code.
        return orx::CallGuarded([&] {
            const auto control = this->control();
            Record(control.get(), "Apply");
            if (control)
                control->RecordUrlSettings(*settings);
            return ReadTable(control.get()).apply;
        });
    }

    // Gives one answer per query in the order of the queries, then the table's extras. `empty`
    // must not be null but is not otherwise used. Answers are added behind whatever the container
    // already holds, and when the SDK is disabled or the wait is cut short none are added.
    result_t Request(const UrlReputationQuery* empty,
                     const orx::vector_t<UrlReputationQuery>* queries, std::uint32_t timeout_ms,
                     orx::vector_t<UrlReputationAnswer>* answers) override
    {
        // Starts timing before the argument checks. Each Outside below pauses it, so one request
        // adds several stretches to own_time.
        standins::OwnStretch own(own_time);
        if (!empty || !queries || !answers)
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            // The SDK's registry and state, the control and the table (the cloud's answers)
            // and the wait for the answer are not the stand-in's own time.
            using standins::Outside;
            const auto control = Outside(own, [&] { return this->control(); });
            const std::string event =
                "Request " + std::to_string(queries->size()) + " " + std::to_string(timeout_ms);
            Outside(own, [&] { Record(control.get(), event); });
            // The state service is optional: when the registry has none, the request goes on as if
            // enabled. The event is recorded before this test, so a control also sees the requests
            // refused here.
            const bool disabled = Outside(own, [&] {
                const auto state = FindService<IHvnState>(GetServiceLocator());
                return state && state->IsDisabled();
            });
            if (disabled)
                return orx::eInvalidState;
            const Table table = Outside(own, [&] { return ReadTable(control.get()); });
            // Without a delay WaitFor is not called, so neither the time-out nor `stopped` plays a
            // part and the request is answered immediately.
            if (table.delay_ms &&
                !Outside(own, [&] { return WaitFor(table.delay_ms, timeout_ms); }))
                return orx::eOperationTimeout;
            // May be null, in which case Answered uses the table alone.
            auto cache =
                Outside(own, [&] { return FindService<CacheIface>(GetServiceLocator()); });
            for (const UrlReputationQuery& query : *queries)
                answers->push_back(Answered(table, cache.get(), query.url, own));
            for (const Answer& extra : table.extras)
                answers->push_back(Made(extra));
            Outside(own, [&] { cache = nullptr; });
            return table.result;
        });
    }

protected:
    ~UrlReputation() = default;

private:
    static UrlReputationAnswer Made(const Answer& answer)
    {
        UrlReputationAnswer made;
        made.verdict = answer.verdict;
        made.ttl = answer.ttl;
        made.skip = answer.skip;
        made.is_phishing = answer.is_phishing;
        made.is_malware = answer.is_malware;
        // The answer's own bytes, which the caller frees.
        made.data.push_back(answer.verdict);
        return made;
    }

    // From the cache when it holds the URL, else from the table (and then into the cache). The
    // cache's time is not the stand-in's own.
    static UrlReputationAnswer Answered(const Table& table, CacheIface* cache,
                                        const orx::string8_t& url, standins::OwnStretch& own)
    {
        // The key is the URL's bytes without a terminating zero and without any normalising, so
        // two spellings of one address are two entries.
        orx::vector_t<std::uint8_t> key;
        key.append(reinterpret_cast<const std::uint8_t*>(url.data()),
                   reinterpret_cast<const std::uint8_t*>(url.data()) + url.size());
        orx::vector_t<std::uint8_t> value;
        Answer answer;
        // Only orx::sOk counts as a hit; another success code is treated as a miss.
        const bool cached =
            standins::Outside(own, [&] { return cache && cache->Get(&key, &value) == orx::sOk; });
        // The value must have the eight-byte layout written below. An entry of another size is
        // treated as a miss and replaced by Put. A hit wins over the table, even if the table has
        // changed since the entry was stored.
        if (cached && value.size() == 8) {
            answer.verdict = value[0];
            answer.is_phishing = value[1];
            answer.is_malware = value[2];
            answer.skip = value[3];
            // The time to live is stored with its lowest byte first: 0x2c 0x01 0x00 0x00 is 44 +
            // 256 = 300. The top byte is widened to unsigned before the shift, because shifting it
            // as an int could reach the sign bit.
            answer.ttl = static_cast<std::uint32_t>(value[4] | value[5] << 8 | value[6] << 16 |
                                                    static_cast<std::uint32_t>(value[7]) << 24);
            return Made(answer);
        }
        // An unlisted URL keeps the default Answer, and that is stored in the cache too, just like
        // a listed one.
        const auto found = table.urls.find(std::string(url.data(), url.size()));
        if (found != table.urls.end())
            answer = found->second;
        if (cache) {
            // Get may have left bytes of another size in `value`; appending to them would break
            // the eight-byte layout.
            value.clear();
            // The order must match the reading above: four one-byte fields, then the time to live
            // from its lowest byte, so 300 is written as 0x2c 0x01 0x00 0x00.
            const std::uint8_t bytes[8] = {answer.verdict,
                                           answer.is_phishing,
                                           answer.is_malware,
                                           answer.skip,
                                           static_cast<std::uint8_t>(answer.ttl),
                                           static_cast<std::uint8_t>(answer.ttl >> 8),
                                           static_cast<std::uint8_t>(answer.ttl >> 16),
                                           static_cast<std::uint8_t>(answer.ttl >> 24)};
            value.append(bytes, bytes + 8);
            standins::Outside(own, [&] { cache->Put(&key, &value, &answer.ttl); });
        }
        return Made(answer);
    }
};

class PermissionProvider : public IHvnPermissionSettings,
                           public IOpaqueService<kHvnPermissionProviderServiceId>,
                           public Reported<kHvnPermissionProviderClassId> {
public:
    using Interfaces = orx::InterfaceList<IHvnPermissionSettings,
                                          IOpaqueService<kHvnPermissionProviderServiceId>>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit PermissionProvider(orx::IServiceLocator* locator) : Reported(locator) {}

    result_t SetPermissions(const orx::vector_t<std::uint32_t>& permissions) override
    {
        // Only records the list, as in "SetPermissions 3 7", and succeeds without reading the
        // table; an empty list records the bare name.
        return orx::CallGuarded([&] {
            std::string event = "SetPermissions";
            for (const std::uint32_t permission : permissions)
                event += " " + std::to_string(permission);
            Record(control().get(), event);
            return orx::sOk;
        });
    }

protected:
    ~PermissionProvider() = default;
};

class ClientFacade : public IHvnClientFacade, public Reported<kHvnClientFacadeClassId> {
public:
    using Interfaces = orx::InterfaceList<IHvnClientFacade>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit ClientFacade(orx::IServiceLocator* locator) : Reported(locator) {}

    // Answers with the table's "sync" bytes, appended behind anything `response` already holds. On
    // a refusal, a time-out or a failing "sync-result" the response is left as it was.
    result_t MakeSyncRequest(const orx::string8_t& service, const orx::ConstByteRange& request,
                             std::uint32_t timeout, orx::vector_t<std::uint8_t>* response) override
    {
        standins::OwnStretch own(own_time);
        // A range with both pointers null is a valid empty request; a null start with a non-null
        // end would make HexBytes read from null.
        if (!response || (!request.begin && request.end))
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            // As for a URL request: the control, the table and the wait are not its own time.
            using standins::Outside;
            const auto control = Outside(own, [&] { return this->control(); });
            // For example "MakeSyncRequest zaf 0aff 1000" for a request of two bytes and a
            // time-out of 1000.
            const std::string event = "MakeSyncRequest " +
                                      std::string(service.data(), service.size()) + " " +
                                      HexBytes(request.begin, request.end) + " " +
                                      std::to_string(timeout);
            Outside(own, [&] { Record(control.get(), event); });
            // Tested after the event is recorded, so a control also sees requests for services
            // that are refused.
            if (std::string(service.data(), service.size()) != "zaf")
                return orx::eInvalidArg;
            const Table table = Outside(own, [&] { return ReadTable(control.get()); });
            if (table.delay_ms && !Outside(own, [&] { return WaitFor(table.delay_ms, timeout); }))
                return orx::eOperationTimeout;
            if (orx::Failed(table.sync_result))
                return table.sync_result;
            response->append(table.sync.data(), table.sync.data() + table.sync.size());
            // Returned as it stands, so a success code other than orx::sOk reaches the caller
            // together with the bytes.
            return table.sync_result;
        });
    }

protected:
    ~ClientFacade() = default;
};

// Passes one class id both to the object, which reports it when made, and to the row it is found
// under, so the two cannot differ.
template <orx::clsid_t ClassId, orx::iid_t... Ids>
constexpr orx::ClassRow OpaqueRow()
{
    return orx::ClassRowOf<OpaqueService<ClassId, Ids...>>(ClassId);
}

// The two transport factories share an interface id and are told apart by class id alone. In the
// rows written with ClassRowOf the id is given by hand and must equal the one in the class's
// Reported base, or the "object" events would name another class than the one asked for.
constexpr orx::ClassRow kClasses[] = {
    OpaqueRow<kHvnService1ClassId, kHvnService1Iid>(),
    OpaqueRow<kHvnService2ClassId, kHvnService2Iid>(),
    OpaqueRow<kHvnService3ClassId, kHvnService3Iid>(),
    OpaqueRow<kHvnService4ClassId, kHvnService4Iid>(),
    OpaqueRow<kHvnTransportFactoryAClassId, kHvnTransportFactoryIid>(),
    OpaqueRow<kHvnTransportFactoryBClassId, kHvnTransportFactoryIid>(),
    orx::ClassRowOf<Client>(kHvnClientClassId),
    orx::ClassRowOf<UrlReputation>(kHvnUrlReputationClassId),
    orx::ClassRowOf<PermissionProvider>(kHvnPermissionProviderClassId),
    OpaqueRow<kHvnService10ClassId, 0xA791CE78, 0x87E475AB, 0x4C28270D, 0xCCB43873, 0x6B8F57FD>(),
    OpaqueRow<kHvnService11ClassId, 0x2702A491, 0x2BE8AB19, 0x7A28F295, 0x4093CB38>(),
    OpaqueRow<kHvnService12ClassId, 0x850E5478>(),
    orx::ClassRowOf<ClientFacade>(kHvnClientFacadeClassId),
};

// Records the class id before the table is searched, so requests for ids that are not in the table
// are reported as well.
orx::result_t FacadeGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                     orx::IObjectFactory** out) noexcept
{
    Record(control_link.Find(locator).get(), "factory " + HexId(class_id));
    return orx::AskClassTable(kClasses, locator, class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(FacadeGetObjectFactory)
