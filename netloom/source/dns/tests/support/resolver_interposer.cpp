/*
 * Answers getaddrinfo, freeaddrinfo and getnameinfo from scripted maps and records what each call
 * asked. Tests fill the maps through SetLookup and SetPointer; resolvers reach the static
 * functions through the table from Calls, and those find the maps through Instance. Address lists
 * are real heap chains that the caller must hand back to FreeAddressInfo, and a counter tracks the
 * ones still out. One mutex guards all of this state.
 */
#include "resolver_interposer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dns_test {

namespace {

// One record with its socket address and canonical name in the same block, freed at once.
struct RecordBlock {
    // This has to stay the first member: FreeAddressInfo passes the addrinfo pointer to free, so
    // it must equal the start of the block.
    addrinfo record;
    sockaddr_storage address;
    char canonical[256];
};

addrinfo* NewRecord(const ScriptedAddress& scripted, const std::string& canonical)
{
    // The zeroed memory matters: ai_next is null and ends the list, ai_canonname is null unless
    // set below, and the name buffer is already terminated.
    auto* block = static_cast<RecordBlock*>(std::calloc(1, sizeof(RecordBlock)));
    block->record.ai_family = scripted.family;
    block->record.ai_socktype = SOCK_STREAM;
    block->record.ai_addr = reinterpret_cast<sockaddr*>(&block->address);
    if (scripted.family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&block->address);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, scripted.text.c_str(), &v6->sin6_addr);
        block->record.ai_addrlen = sizeof(sockaddr_in6);
    } else {
        // Every family but AF_INET6 comes here, so a record of some other family keeps its
        // scripted number over an IPv4 layout.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&block->address);
        v4->sin_family = static_cast<sa_family_t>(scripted.family);
        inet_pton(AF_INET, scripted.text.c_str(), &v4->sin_addr);
        block->record.ai_addrlen = sizeof(sockaddr_in);
    }
    if (!canonical.empty()) {
        // At most 255 characters are copied, which leaves the zero in the last byte as the
        // terminator.
        std::strncpy(block->canonical, canonical.c_str(), sizeof block->canonical - 1);
        block->record.ai_canonname = block->canonical;
    }
    return &block->record;
}

}  // namespace

ResolverInterposer& ResolverInterposer::Instance()
{
    // The C signatures have no context argument, so the static functions need one object they can
    // find by themselves.
    static ResolverInterposer interposer;
    return interposer;
}

const netloom::SystemResolverCalls& ResolverInterposer::Calls()
{
    static const netloom::SystemResolverCalls calls{&GetAddressInfo, &FreeAddressInfo,
                                                    &GetNameInfo};
    return calls;
}

void ResolverInterposer::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_.clear();
    pointers_.clear();
    asked_names_.clear();
    pointer_queries_.clear();
    last_hints_ = addrinfo{};
    last_call_had_service_ = false;
    // Lists still out are forgotten, not freed; freeing one after this takes the count to -1.
    open_lists_ = 0;
}

void ResolverInterposer::SetLookup(const std::string& name, ScriptedLookup lookup)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_[name] = std::move(lookup);
}

void ResolverInterposer::SetPointer(const std::string& address, ScriptedPointer pointer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pointers_[address] = std::move(pointer);
}

std::vector<std::string> ResolverInterposer::asked_names() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_names_;
}

std::vector<PointerQuery> ResolverInterposer::pointer_queries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pointer_queries_;
}

addrinfo ResolverInterposer::last_hints() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_hints_;
}

bool ResolverInterposer::last_call_had_service() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return last_call_had_service_;
}

int ResolverInterposer::open_lists() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_lists_;
}

int ResolverInterposer::GetAddressInfo(const char* node, const char* service,
                                       const addrinfo* hints, addrinfo** list)
{
    ResolverInterposer& self = Instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    // Recorded before the table is searched, so names that fail are listed too.
    self.asked_names_.emplace_back(node);
    self.last_hints_ = *hints;
    self.last_call_had_service_ = service != nullptr;
    const auto found = self.lookups_.find(node);
    if (found == self.lookups_.end())
        return EAI_NONAME;
    const ScriptedLookup& lookup = found->second;
    if (lookup.error != 0) {
        // Callers read errno after EAI_SYSTEM, so it is set together with the error.
        errno = lookup.error_number;
        return lookup.error;
    }
    addrinfo* head = nullptr;
    // tail points at the link to fill next: first head itself, then the ai_next of the newest
    // record. This keeps the scripted order, and head is null only while the first record is made,
    // so that one alone gets the canonical name.
    addrinfo** tail = &head;
    for (const ScriptedAddress& address : lookup.addresses) {
        *tail = NewRecord(address, head ? std::string() : lookup.canonical);
        tail = &(*tail)->ai_next;
    }
    *list = head;
    // A success without records hands out a null list, which is not counted. FreeAddressInfo
    // counts down whatever it is given, so the two balance only if a null list is not freed.
    if (head)
        ++self.open_lists_;
    return 0;
}

void ResolverInterposer::FreeAddressInfo(addrinfo* list)
{
    ResolverInterposer& self = Instance();
    {
        // The lock covers only the counter; the records belong to the caller and are in no shared
        // table.
        std::lock_guard<std::mutex> lock(self.mutex_);
        --self.open_lists_;
    }
    while (list) {
        // Read before the block that holds it is freed.
        addrinfo* next = list->ai_next;
        std::free(list);
        list = next;
    }
}

int ResolverInterposer::GetNameInfo(const sockaddr* address, socklen_t length, char* host,
                                    socklen_t host_room, char* service, socklen_t, int flags)
{
    ResolverInterposer& self = Instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    char text[INET6_ADDRSTRLEN] = {};
    // The address is turned back into text to serve as the key, so SetPointer has to use the
    // spelling of inet_ntop, such as "2001:db8::10" and not a longer form.
    if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    self.pointer_queries_.push_back(
        PointerQuery{address->sa_family, text, length, host_room, service != nullptr, flags});
    const auto found = self.pointers_.find(text);
    if (found == self.pointers_.end())
        return EAI_NONAME;
    const ScriptedPointer& pointer = found->second;
    if (pointer.error != 0) {
        errno = pointer.error_number;
        return pointer.error;
    }
    // The terminator needs room as well: with 256 bytes a name of 255 characters fits and one of
    // 256 overflows.
    if (pointer.name.size() >= host_room)
        return EAI_OVERFLOW;
    std::memcpy(host, pointer.name.c_str(), pointer.name.size() + 1);
    return 0;
}

}  // namespace dns_test
