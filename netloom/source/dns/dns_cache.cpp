/*
 * Answers DNS queries from two stores, one for host names and one for address texts, and lets one
 * caller query a name while the others wait. A query enters through OnForwardStarted or
 * OnReverseStarted, which share InternalResolve; eNotMatched tells the caller to query itself and
 * then report through one of the Succeeded or Failed methods. A report is stored first and
 * signalled second, and the one signal serves both directions, so a woken caller looks its name up
 * again. The settings have a mutex of their own, which is released before a store takes its mutex.
 */
#include "dns_cache.h"


#include "caching_dns_resolver.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace netloom {

namespace {

// Lifetimes are counted in 100-ns ticks: 24 * 3600 s * 10000000 ticks make 864000000000.
constexpr std::int64_t kDefaultPositiveTtl = 864000000000;  // 24 h
constexpr std::int64_t kDefaultNegativeTtl = 36000000000;   // 1 h
// How long a query holds its name: callers of the name that come meanwhile wait for its answer
// rather than query themselves, whatever their time-outs. A query that has not reported by
// then is taken for lost (its caller hangs or died) and the next caller of the name queries.
// Ten minutes are far more than the system resolver takes for one name.
constexpr std::int64_t kQueryHold = 6000000000;  // 600 s
constexpr std::int64_t kTicksPerMillisecond = 10000;

// How long a caller waits for another caller's query of its name: its resolver's time-out in
// milliseconds, where 0 sets no limit, and never longer than that query may hold the name.
std::int64_t WaitWindow(std::uint32_t timeout)
{
    // Widened to 64 bits before the multiplication, as 32 bits would overflow from 429497 ms on. A
    // time-out of 30000 ms gives 300000000 ticks; one of 700000 ms gives 7000000000, which is cut
    // to kQueryHold.
    const std::int64_t window = std::int64_t{timeout} * kTicksPerMillisecond;
    return timeout == 0 || window > kQueryHold ? kQueryHold : window;
}

// A store's bound for the maximum that the settings give.
std::uint32_t MaxEntriesOf(std::uint32_t setting)
{
    // A store needs a bound of at least 1, so the 0 that stands for the default must not reach it.
    return setting != 0 ? setting : kDefaultMaxDnsEntries;
}

// A name in a trace record: UTF-16 names in UTF-8, address texts as they are.
struct TracedName {
    // The Traced overloads set exactly one of these two pointers. Neither is owned: the name has
    // to outlive the trace statement that the record is used in.
    const orx::string_t* utf16 = nullptr;
    const orx::string8_t* text = nullptr;
};

TracedName Traced(const orx::string_t& name)
{
    return TracedName{&name, nullptr};
}
TracedName Traced(const orx::string8_t& name)
{
    return TracedName{nullptr, &name};
}

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TracedName& name)
{
    if (name.text)
        return stream << *name.text;
    orx::string8_t utf8;
    orx::text::Utf16ToUtf8(name.utf16->begin(), name.utf16->end(), utf8, 0);
    return stream << utf8;
}

// The remaining wait, rounded up to whole milliseconds so that it never ends early.
std::uint32_t WaitMilliseconds(std::int64_t ticks)
{
    // For example 10001 ticks give (10001 + 9999) / 10000 = 2 ms, and 10000 ticks give 1 ms. A
    // full window of 6000000000 ticks is 600000 ms, well within 32 bits.
    return static_cast<std::uint32_t>((ticks + kTicksPerMillisecond - 1) / kTicksPerMillisecond);
}

}  // namespace

DnsCache::DnsCache(orx::IServiceLocator* locator)
    : ObjectRootEx(locator),
      forward_(kDefaultMaxDnsEntries),
      reverse_(kDefaultMaxDnsEntries),
      settings_{kDefaultPositiveTtl, kDefaultNegativeTtl, 0, 0}
{
}

DnsCache::~DnsCache()
{
    pthread_mutex_destroy(&settings_mutex_);
}

orx::result_t DnsCache::Initialize()
{
    return completion_.Create();
}

orx::result_t DnsCache::WrapForwardResolver(IDnsForwardResolver* resolver,
                                            IDnsForwardResolver** out)
{
    return WrapDnsForwardResolver(GetServiceLocator(), this, resolver, out);
}

orx::result_t DnsCache::WrapReverseResolver(IDnsReverseResolver* resolver,
                                            IDnsReverseResolver** out)
{
    return WrapDnsReverseResolver(GetServiceLocator(), this, resolver, out);
}

orx::result_t DnsCache::Clear()
{
    // Entries in progress go too. The report of a query that still runs then finds no entry and is
    // dropped, unless its name was asked for again meanwhile, and a caller that waits for it gets
    // eNotFound from its next Find.
    return orx::CallGuarded([&] {
        forward_.Clear();
        reverse_.Clear();
        return orx::sOk;
    });
}

orx::result_t DnsCache::Construct(const DnsCacheSettings* settings)
{
    return SetSettings(settings);
}

orx::result_t DnsCache::SetSettings(const DnsCacheSettings* settings)
{
    if (!settings)
        return orx::eInvalidArg;
    // Copied once, so that the kept settings and the bounds of the stores come from the same
    // values.
    const DnsCacheSettings given = *settings;
    return orx::CallGuarded([&] {
        {
            orx::MutexGuard guard(&settings_mutex_);
            settings_ = given;
        }
        // Outside the block of the settings mutex, so no thread holds it while it waits for a
        // store's mutex. A lower bound evicts at once, but new lifetimes apply only to reports
        // that are stored later.
        forward_.SetMaxEntries(MaxEntriesOf(given.MaxForwardEntries));
        reverse_.SetMaxEntries(MaxEntriesOf(given.MaxReverseEntries));
        return orx::sOk;
    });
}

orx::result_t DnsCache::GetSettings(DnsCacheSettings* settings)
{
    if (!settings)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        // Gives the settings back as they were set: a lifetime or maximum of 0 stays 0 here and is
        // replaced by its default only where it is used.
        orx::MutexGuard guard(&settings_mutex_);
        *settings = settings_;
        return orx::sOk;
    });
}

orx::result_t DnsCache::OnForwardStarted(const orx::string_t& host, const DnsRequestInfo* info,
                                         DnsAddressTexts& addresses)
{
    if (!info)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\tforward resolution of " << Traced(host);
        // After eNotMatched the caller has to query and report the outcome, success or failure.
        // Until it does, other callers of the name wait, at most until the temporary entry
        // expires.
        return InternalResolve(forward_, host, *info, addresses);
    });
}

orx::result_t DnsCache::OnReverseStarted(const orx::string8_t& address,
                                         const DnsRequestInfo* info, DnsHostNames& names)
{
    if (!info)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\treverse lookup of " << Traced(address);
        return InternalResolve(reverse_, address, *info, names);
    });
}

orx::result_t DnsCache::OnForwardFailed(const orx::string_t& host, const DnsRequestInfo* info)
{
    if (!info)
        return orx::eInvalidArg;
    return Report([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\tfailed forward resolution of " << Traced(host);
        forward_.StoreNotResolved(host, *info, Now(), NegativeLifetime());
    });
}

orx::result_t DnsCache::OnReverseFailed(const orx::string8_t& address,
                                        const DnsRequestInfo* info)
{
    if (!info)
        return orx::eInvalidArg;
    return Report([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\tfailed reverse lookup of " << Traced(address);
        reverse_.StoreNotResolved(address, *info, Now(), NegativeLifetime());
    });
}

orx::result_t DnsCache::OnForwardSucceeded(const orx::string_t& host, const DnsRequestInfo* info,
                                           const DnsAddressTexts& addresses)
{
    if (!info)
        return orx::eInvalidArg;
    return Report([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\tsucceeded forward resolution of " << Traced(host);
        forward_.StoreResolved(host, *info, Now(), PositiveLifetime(), addresses);
    });
}

orx::result_t DnsCache::OnReverseSucceeded(const orx::string8_t& address,
                                           const DnsRequestInfo* info, const DnsHostNames& names)
{
    if (!info)
        return orx::eInvalidArg;
    return Report([&] {
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "dnscache\tsucceeded reverse lookup of " << Traced(address);
        reverse_.StoreResolved(address, *info, Now(), PositiveLifetime(), names);
    });
}

template <class Step>
orx::result_t DnsCache::Report(Step step)
{
    // Storing and signalling are guarded apart, so an exception while storing, such as a failed
    // allocation, cannot skip the signal and leave waiters asleep until their time-outs.
    const orx::result_t stored = orx::CallGuarded([&] {
        step();
        return orx::sOk;
    });
    const orx::result_t signalled = orx::CallGuarded([&] {
        completion_.Signal();
        return orx::sOk;
    });
    // The storing error comes first; an error of the signal shows only when the outcome was
    // stored.
    return orx::Failed(stored) ? stored : signalled;
}

template <class Store, class Name, class Results>
orx::result_t DnsCache::InternalResolve(Store& store, const Name& name,
                                        const DnsRequestInfo& info, Results& out)
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "dnscache\tInternalResolve FindEntryOrInsertTemporary with temporary TTL="
        << orx::Decimal64(static_cast<std::uint64_t>(kQueryHold));
    const std::int64_t window = WaitWindow(info.timeout);
    // The count is read before the lookup on purpose. A report that arrives between the lookup and
    // the wait then already differs from this count, and the wait does not sleep through it.
    std::uint64_t reports = completion_.Reports();
    orx::result_t result = store.FindOrInsertTemporary(name, info, Now(), kQueryHold, out);
    TraceResult(result);
    if (result != orx::eLocked)
        return result;

    // The deadline is fixed once, so wake-ups for other names do not lengthen the wait. Both sides
    // of the subtraction use ticks(), while the store gets the UTC time stamps of Now().
    const std::int64_t deadline = CurrentTime().ticks() + window;
    for (;;) {
        const std::int64_t remaining = deadline - CurrentTime().ticks();
        if (remaining <= 0) {
            result = orx::eOperationTimeout;
            break;
        }
        // A wake-up may belong to another name or direction, hence the new lookup: eLocked means
        // the awaited query still runs, and the loop goes on with the newer count. After a wait
        // that timed out, the name is looked up once more before the deadline ends the loop.
        reports = completion_.WaitForReportAfter(reports, WaitMilliseconds(remaining));
        result = store.Find(name, info, Now(), out);
        if (result != orx::eLocked)
            break;
    }
    TraceResult(result);
    return result;
}

std::int64_t DnsCache::PositiveLifetime()
{
    // Locked because SetSettings may write the settings at the same time. The lock ends with this
    // call, before the store that receives the lifetime takes its own.
    orx::MutexGuard guard(&settings_mutex_);
    return settings_.PositiveTtl != 0 ? settings_.PositiveTtl : kDefaultPositiveTtl;
}

std::int64_t DnsCache::NegativeLifetime()
{
    orx::MutexGuard guard(&settings_mutex_);
    return settings_.NegativeTtl != 0 ? settings_.NegativeTtl : kDefaultNegativeTtl;
}

void DnsCache::TraceResult(orx::result_t result)
{
    orx::ITracer* tracer = GetTracer();
    switch (result) {
    case orx::sOk:
        ORX_TRACE(tracer, orx::kTraceInfo) << "dnscache\tfound in cache";
        break;
    case orx::eNotMatched:
        ORX_TRACE(tracer, orx::kTraceInfo) << "dnscache\tnot found in cache - query resolver";
        break;
    case orx::eNotFound:
        ORX_TRACE(tracer, orx::kTraceInfo) << "dnscache\tfound in cache - wasn`t resolved";
        break;
    case orx::eLocked:
        ORX_TRACE(tracer, orx::kTraceInfo)
            << "dnscache\tfound in cache - query is in progress - waiting";
        break;
    // A wait that ran out ends up here too, as eOperationTimeout has no case of its own.
    default:
        ORX_TRACE(tracer, orx::kTraceInfo) << "dnscache\tunspecified result " << result;
        break;
    }
}

}  // namespace netloom
