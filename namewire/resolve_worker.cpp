#include "resolve_worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "orx/trace_message.h"

namespace namewire {

namespace {

// Only the port of the returned socket addresses comes from it, and nothing reads that.
constexpr const char* kService = "2121";
constexpr int kTcpProtocol = 6;

const AddressLookup kSystemLookup{&getaddrinfo, &freeaddrinfo};

// The address text of a record, told by the length of its socket address; empty for a length
// of neither an IPv4 nor an IPv6 socket address.
orx::string8_t AddressText(const addrinfo& record)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.ai_addr);
    if (record.ai_addrlen == sizeof(sockaddr_in)) {
        in_addr address;
        std::memcpy(&address, bytes + offsetof(sockaddr_in, sin_addr), sizeof address);
        char text[256] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        return orx::string8_t(text);
    }
    if (record.ai_addrlen == sizeof(sockaddr_in6)) {
        in6_addr address;
        std::memcpy(&address, bytes + offsetof(sockaddr_in6, sin6_addr), sizeof address);
        char text[512] = {};
        inet_ntop(AF_INET6, &address, text, sizeof text);
        return orx::string8_t(text);
    }
    return orx::string8_t();
}

// Keeps the first of each distinct text in order: every entry not found among the kept ones
// is swapped forward to the end of them.
void RemoveRepeatedTexts(AddressTexts& texts)
{
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        bool repeated = false;
        for (std::uint32_t j = 0; j < kept && !repeated; ++j)
            repeated = texts[j] == texts[i];
        if (repeated)
            continue;
        if (kept != i)
            texts[kept].swap(texts[i]);
        ++kept;
    }
    texts.erase(texts.begin() + kept, texts.end());
}

}  // namespace

const AddressLookup& SystemAddressLookup()
{
    return kSystemLookup;
}

orx::result_t ResolveWorker(const orx::string8_t& host, AddressTexts& out, orx::ITracer* tracer,
                            const AddressLookup& lookup)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = kTcpProtocol;
    addrinfo* records = nullptr;
    const int error = lookup.get(host.c_str(), kService, &hints, &records);
    if (error != 0) {
        // Read before the trace can change it.
        const int system_error = errno;
        ORX_TRACE(tracer, orx::kTraceError) << "nmwire\tgetaddrinfo() failed: " << error;
        if (error != EAI_SYSTEM)
            return orx::eUnspecifiedError;
        // A system error that errno does not name is still a failed lookup.
        const orx::result_t result = orx::ErrnoToResult(system_error);
        return orx::Failed(result) ? result : orx::eUnspecifiedError;
    }
    auto release = [&lookup](addrinfo* list) { lookup.release(list); };
    const std::unique_ptr<addrinfo, decltype(release)> list(records, release);

    for (const addrinfo* record = records; record; record = record->ai_next) {
        out.push_back(AddressText(*record));
        ORX_TRACE(tracer, orx::kTraceInfo) << "nmwire\t+++ Resolved address is: " << out.back();
    }
    if (out.size() >= 2)
        RemoveRepeatedTexts(out);
    return orx::sOk;
}

}  // namespace namewire
