/*
 * Works out the kind of operating system, its release numbers and the processor architecture from
 * uname. The two getters go through an InfoProvider, which runs the query under a mutex on first
 * use and afterwards hands out the stored record without locking. The query's result code is kept
 * inside the record, so a failure that was returned is remembered too and not tried again.
 * DescribeOs turns both records into text and passes on the failure of either.
 */
#include "orx/sys_info.h"

#include <pthread.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "orx/exception.h"
#include "orx/exception_mapping.h"

namespace orx::sys_info {
namespace {

constexpr const char* kSysInfo = "sys_info";
constexpr std::int32_t kCannotLockLine = 71;
constexpr std::int32_t kDestroyedLine = 115;

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

template <std::size_t N>
bool IsAnyOf(std::string_view text, const std::string_view (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [text](std::string_view name) {
        return EqualsIgnoringAsciiCase(text, name);
    });
}

// One process-wide record behind a plain mutex that is usable before any constructor has run
// (constant-initialised), so a record can be asked for from other static constructors. The
// record lives in a function-local static whose destructor marks the provider destroyed.
template <class Record, result_t (*Query)(Record&)>
class InfoProvider {
public:
    const Record& Get()
    {
        // The acquire load pairs with the release store below: a thread that sees the pointer also
        // sees the finished record.
        if (const Record* record = record_.load(std::memory_order_acquire))
            return *record;
        // The clean-up destroyed the mutex as well: it is not touched again.
        if (destroyed_.load())
            throw SystemException(kSysInfo, kDestroyedLine, eUnspecifiedError)
                << "Destroyed information provider is used";
        if (::pthread_mutex_lock(&mutex_) != 0)
            throw SystemException(kSysInfo, kCannotLockLine, eUnspecifiedError)
                << "Cannot lock mutex";
        // The guard releases the mutex on each way out, including an exception thrown by the
        // query.
        struct Unlock {
            pthread_mutex_t* mutex;
            ~Unlock() { ::pthread_mutex_unlock(mutex); }
        } unlock{&mutex_};

        // Another thread may have filled the record while this one waited for the mutex.
        if (const Record* record = record_.load(std::memory_order_acquire))
            return *record;
        // The static belongs to the template instance, not to the object, so two providers with
        // the same arguments would share one record. If the query throws, the static counts as not
        // initialised and the next caller runs it again.
        static Filled filled(*this);
        record_.store(&filled.record, std::memory_order_release);
        return filled.record;
    }

private:
    struct Filled {
        explicit Filled(InfoProvider& owner) : provider(owner) { record.result = Query(record); }
        ~Filled()
        {
            // With the pointer cleared, a later Get no longer returns early and comes to the
            // destroyed_ test, which throws.
            provider.record_.store(nullptr);
            provider.destroyed_.store(true);
            ::pthread_mutex_destroy(&provider.mutex_);
        }

        Record record;
        InfoProvider& provider;
    };

    // Null both before the first query and after the clean-up; destroyed_ tells the two apart.
    std::atomic<const Record*> record_{nullptr};
    std::atomic<bool> destroyed_{false};
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

InfoProvider<OsInfo, QueryOsInfo> os_provider;
InfoProvider<CpuInfo, QueryCpuInfo> cpu_provider;

void Assign(string_t& out, std::u16string_view text)
{
    out.assign(text.data(), static_cast<std::uint32_t>(text.size()));
}

void AppendDecimal(std::int32_t value, string_t& out)
{
    // std::to_string gives ASCII digits and perhaps a minus sign, so widening each char yields the
    // right UTF-16 unit.
    for (char digit : std::to_string(value))
        out.push_back(static_cast<char16_t>(digit));
}

std::u16string_view ArchitectureText(std::int32_t architecture)
{
    switch (architecture) {
    case kX86: return u"x86";
    case kX64: return u"x64";
    case kIa64: return u"ia64";
    default: return u"unknown";
    }
}

}  // namespace

OsKind OsKindFromSystemName(const char* system_name)
{
    if (EqualsIgnoringAsciiCase(system_name, "linux"))
        return kLinux;
    if (EqualsIgnoringAsciiCase(system_name, "freebsd"))
        return kFreeBsd;
    if (EqualsIgnoringAsciiCase(system_name, "openbsd"))
        return kOpenBsd;
    // Darwin is the system name that uname reports on macOS.
    if (EqualsIgnoringAsciiCase(system_name, "darwin"))
        return kMacOsX;
    return kOtherOs;
}

ArchitectureKind ArchitectureFromMachine(const char* machine)
{
    static constexpr std::string_view kX64Names[] = {"AMD64", "x64", "Intel64", "EM64T",
                                                     "x86_64", "x86-64"};
    static constexpr std::string_view kIa64Names[] = {"IA64", "Itanium"};

    const std::string_view name(machine);
    // Matches i386 to i686 by the first four characters: a letter i, a digit, then "86". The
    // length test comes first so that name[1] and substr(2, 2) are in range. "x86_64" starts with
    // another letter and goes on to the name lists.
    const bool intel_x86 = name.size() > 3 && (name[0] == 'I' || name[0] == 'i') &&
                           name[1] >= '0' && name[1] <= '9' && name.substr(2, 2) == "86";
    if (intel_x86)
        return kX86;
    if (IsAnyOf(name, kX64Names))
        return kX64;
    if (IsAnyOf(name, kIa64Names))
        return kIa64;
    return kOtherArchitecture;
}

void ParseRelease(const char* release, OsInfo& info)
{
    // These values stay where the release has too few parts: "6.1" gives 6, 1, 0 and an empty text
    // gives -1, 0, 0.
    std::int32_t numbers[3] = {-1, 0, 0};
    // strtok_r writes zeros into the text it splits, so it works on a copy.
    std::string copy(release);
    char* state = nullptr;
    char* token = ::strtok_r(copy.data(), " \t\r.-:", &state);
    for (std::int32_t& number : numbers) {
        if (!token)
            break;
        // A part that does not start with a number gives 0. "5.15.0-91-generic" is read as 5, 15,
        // 0, and the rest is ignored.
        const long value = std::strtol(token, nullptr, 10);
        // Where long has 64 bits, a plain cast would wrap; 5000000000 becomes 2147483647 instead.
        number = static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
        token = ::strtok_r(nullptr, " \t\r.-:", &state);
    }
    info.major = numbers[0];
    info.minor = numbers[1];
    info.third = numbers[2];
}

result_t QueryOsInfo(OsInfo& info)
{
    struct utsname names;
    if (::uname(&names) != 0)
        return eUnspecifiedError;
    ParseRelease(names.release, info);
    info.kind = OsKindFromSystemName(names.sysname);
    return sOk;
}

result_t QueryCpuInfo(CpuInfo& info)
{
    struct utsname names;
    if (::uname(&names) != 0)
        return eUnspecifiedError;
    info.architecture = ArchitectureFromMachine(names.machine);
    return sOk;
}

const OsInfo& GetOsInfo() { return os_provider.Get(); }

const CpuInfo& GetCpuInfo() { return cpu_provider.Get(); }

result_t DescribeOs(const OsInfo& os, const CpuInfo& cpu, string_t& vendor, string_t& name,
                    string_t& version, string_t& architecture)
{
    if (os.result != sOk)
        return os.result;
    if (cpu.result != sOk)
        return cpu.result;
    // The outputs are cleared once both records are known to be good, so a failed query leaves the
    // caller's strings as they were. An unknown system returns eUnexpected with all four empty.
    vendor.clear();
    name.clear();
    version.clear();
    architecture.clear();
    return CallGuarded([&] {
        switch (os.kind) {
        case kLinux: Assign(name, u"Linux"); break;
        case kFreeBsd: Assign(name, u"FreeBSD"); break;
        case kOpenBsd: Assign(name, u"OpenBSD"); break;
        case kMacOsX:
            Assign(vendor, u"Apple");
            Assign(name, u"Mac OS X");
            break;
        default: return eUnexpected;
        }
        AppendDecimal(os.major, version);
        version.push_back(u'.');
        AppendDecimal(os.minor, version);
        version.push_back(u'.');
        AppendDecimal(os.third, version);
        Assign(architecture, ArchitectureText(cpu.architecture));
        return sOk;
    });
}

result_t GetOsDescription(string_t& vendor, string_t& name, string_t& version,
                          string_t& architecture)
{
    return DescribeOs(GetOsInfo(), GetCpuInfo(), vendor, name, version, architecture);
}

}  // namespace orx::sys_info
