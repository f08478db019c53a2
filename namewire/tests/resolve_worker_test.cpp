// The resolve procedure over a scripted stand-in for the system resolver.
#include "resolve_worker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "address_texts.h"
#include "host_resolver.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/heap_failures.h"
#include "orx_test/scriptable_locator.h"

namespace {

using namewire::AddressTexts;
using namewire_test::Plain;
using namewire_test::Texts;
using namewire::ResolveWorker;

// One address record: the socket address as the resolver hands it out.
struct Record {
    // Goes only into ai_family. The family inside the socket address is set separately, so the two
    // can disagree.
    int family;
    sockaddr_storage address;
    // Becomes ai_addrlen, the one field by which the lookup tells IPv4 from IPv6.
    socklen_t length;
};

Record V4(const char* text, int family_field = AF_INET)
{
    Record record{family_field, {}, sizeof(sockaddr_in)};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&record.address);
    v4->sin_family = AF_INET;
    inet_pton(AF_INET, text, &v4->sin_addr);
    return record;
}

Record V6(const char* text)
{
    Record record{AF_INET6, {}, sizeof(sockaddr_in6)};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&record.address);
    v6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &v6->sin6_addr);
    return record;
}

// A sockaddr_un has neither the IPv4 nor the IPv6 length, so such a record yields an empty text.
Record UnixDomain()
{
    Record record{AF_UNIX, {}, sizeof(sockaddr_un)};
    record.address.ss_family = AF_UNIX;
    return record;
}

// What the stand-in answers and what it was asked.
struct Script {
    int result = 0;
    int error_number = 0;
    std::vector<Record> records;
    bool fail_next_malloc = false;

    std::string node;
    std::string service;
    addrinfo hints{};
    int lookups = 0;
    // Owns the entries handed out. Their ai_next links and the released pointer point into this
    // vector, so it must not be resized until the lookup has returned.
    std::vector<addrinfo> list;
    int releases = 0;
    bool released_the_list = false;
};

// Global because AddressLookup holds plain function pointers, which carry no context. Two lookups
// at once would overwrite each other's record.
Script script;

int ScriptedGet(const char* node, const char* service, const addrinfo* hints, addrinfo** out)
{
    ++script.lookups;
    script.node = node;
    script.service = service;
    script.hints = *hints;
    if (script.result != 0) {
        // Set right before returning, since ResolveWorker reads errno straight after the call.
        errno = script.error_number;
        return script.result;
    }
    // Sized in full before any linking: growing the vector entry by entry could move it and leave
    // earlier ai_next pointers dangling.
    script.list.assign(script.records.size(), addrinfo{});
    for (std::size_t i = 0; i < script.records.size(); ++i) {
        addrinfo& entry = script.list[i];
        entry.ai_family = script.records[i].family;
        entry.ai_addr = reinterpret_cast<sockaddr*>(&script.records[i].address);
        entry.ai_addrlen = script.records[i].length;
        entry.ai_next = i + 1 < script.records.size() ? &script.list[i + 1] : nullptr;
    }
    *out = script.list.empty() ? nullptr : script.list.data();
    if (script.fail_next_malloc)
        orx_test::FailNextMalloc();
    return 0;
}

void ScriptedRelease(addrinfo* list)
{
    ++script.releases;
    // The pointer must be the head of the list that was handed out. With no records the head is
    // null, and the unique_ptr in ResolveWorker then makes no release call at all.
    script.released_the_list = list == script.list.data();
}

const namewire::AddressLookup kScripted{&ScriptedGet, &ScriptedRelease};

class ResolveWorkerTest : public ::testing::Test {
protected:
    // Clears the answers and counters left by the previous test, so counts such as `releases`
    // start at 0.
    void SetUp() override { script = Script{}; }

    orx_test::CapturingTracer tracer;
};

TEST_F(ResolveWorkerTest, AsksForStreamSocketsOverTcpOfAnyFamily)
{
    script.records = {V4("192.0.2.7")};
    AddressTexts out;
    EXPECT_EQ(ResolveWorker(orx::string8_t("mail.example"), out, &tracer, kScripted), orx::sOk);
    EXPECT_EQ(script.node, "mail.example");
    EXPECT_EQ(script.service, "2121");
    // Neither the family nor the flags are set by the lookup; both expected values are what its
    // zeroed hints hold.
    EXPECT_EQ(script.hints.ai_family, AF_UNSPEC);
    EXPECT_EQ(script.hints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(script.hints.ai_protocol, 6);
    EXPECT_EQ(script.hints.ai_flags, 0);
    EXPECT_EQ(script.releases, 1);
    EXPECT_TRUE(script.released_the_list);
    EXPECT_EQ(Plain(out), std::vector<std::string>{"192.0.2.7"});
}

TEST_F(ResolveWorkerTest, TextsInListOrderWithoutRepeats)
{
    // The third record repeats the first. The three after it are each swapped one slot forward,
    // and the leftover at the end is erased: six records, five texts. The empty text of the
    // Unix-domain record counts as a distinct text and stays.
    script.records = {V4("10.0.0.1"), V6("2001:db8::1"), V4("10.0.0.1"), V6("::1"),
                      UnixDomain(), V4("10.0.0.2", AF_INET6)};
    AddressTexts out;
    EXPECT_EQ(ResolveWorker(orx::string8_t("h"), out, &tracer, kScripted), orx::sOk);
    // The kind of address goes by the socket address length, not the family field.
    EXPECT_EQ(Plain(out),
              (std::vector<std::string>{"10.0.0.1", "2001:db8::1", "::1", "", "10.0.0.2"}));
    // One trace per record, repeats included.
    std::vector<std::string> traced;
    for (const orx_test::TracedLine& line : tracer.lines()) {
        EXPECT_EQ(line.level, orx::kTraceInfo);
        traced.push_back(line.text);
    }
    // The Unix-domain record traces the bare prefix, because its text is empty.
    const std::string prefix = "nmwire\t+++ Resolved address is: ";
    EXPECT_EQ(traced, (std::vector<std::string>{prefix + "10.0.0.1", prefix + "2001:db8::1",
                                                prefix + "10.0.0.1", prefix + "::1", prefix,
                                                prefix + "10.0.0.2"}));
}

TEST_F(ResolveWorkerTest, RepeatsAreRemovedAcrossTheWholeVector)
{
    // Repeats go even when the caller put them there and the lookup adds nothing: "nothing_new"
    // gets no records and still shrinks A, A to A. In "one_entry_stays" the vector ends with one
    // text, below the two at which the removal runs.
    struct {
        const char* name;
        AddressTexts before;
        std::vector<Record> records;
        std::vector<std::string> after;
    } const table[] = {
        {"earlier_repeats_go", Texts({"A", "B", "A"}), {V4("10.1.1.1")}, {"A", "B", "10.1.1.1"}},
        {"new_text_already_present", Texts({"10.1.1.1", "B"}), {V4("10.1.1.1"), V4("10.1.1.2")},
         {"10.1.1.1", "B", "10.1.1.2"}},
        {"nothing_new", Texts({"A", "A"}), {}, {"A"}},
        {"one_entry_stays", Texts({}), {V4("10.1.1.1")}, {"10.1.1.1"}},
    };
    for (const auto& row : table) {
        // SetUp() runs once per test, not per row, so each row needs its own fresh script.
        script = Script{};
        script.records = row.records;
        AddressTexts out = row.before;
        // The tracer is null here, so these rows also show that a lookup works without one.
        EXPECT_EQ(ResolveWorker(orx::string8_t("h"), out, nullptr, kScripted), orx::sOk)
            << row.name;
        EXPECT_EQ(Plain(out), row.after) << row.name;
    }
}

struct FailureCase {
    const char* name;
    int result;
    int error_number;
    orx::result_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ResolveWorkerFailures : public ResolveWorkerTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ResolveWorkerFailures, TraceTheCodeAndLeaveTheVector)
{
    const FailureCase& c = GetParam();
    script.result = c.result;
    script.error_number = c.error_number;
    // Two equal texts on purpose: if the removal ran on the failure path, one of them would be
    // gone.
    AddressTexts out = Texts({"A", "A"});
    EXPECT_EQ(ResolveWorker(orx::string8_t("h"), out, &tracer, kScripted), c.expected);
    EXPECT_EQ(Plain(out), (std::vector<std::string>{"A", "A"}));
    // A failed lookup hands out no list, so there is nothing to release.
    EXPECT_EQ(script.releases, 0);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, "nmwire\tgetaddrinfo() failed: " + std::to_string(c.result));
}

// The name of each case becomes part of its test name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResolveWorkerFailures,
    ::testing::Values(
        FailureCase{"no_such_name", EAI_NONAME, 0, orx::eUnspecifiedError},
        FailureCase{"try_again", EAI_AGAIN, 0, orx::eUnspecifiedError},
        FailureCase{"no_such_name_errno_ignored", EAI_NONAME, ENOMEM, orx::eUnspecifiedError},
        // A system error is reported by its errno...
        FailureCase{"system_no_memory", EAI_SYSTEM, ENOMEM, orx::eOutOfMemory},
        FailureCase{"system_access", EAI_SYSTEM, EACCES, orx::eAccessDenied},
        FailureCase{"system_errno_beyond_the_table", EAI_SYSTEM, 200, orx::ePlatformError},
        // ... and one without an errno is still a failure, never a lookup without addresses.
        FailureCase{"system_errno_0", EAI_SYSTEM, 0, orx::eUnspecifiedError}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ResolveWorkerTest, ReleasesTheListWhenATextCannotBeStored)
{
    // Storing this 28-character text is where the armed allocation failure is expected to strike.
    script.records = {V6("2001:db8:85a3::8a2e:370:7334")};
    script.fail_next_malloc = true;
    AddressTexts out;
    EXPECT_THROW(ResolveWorker(orx::string8_t("h"), out, nullptr, kScripted), std::bad_alloc);
    // The exception leaves ResolveWorker through the unique_ptr that holds the list, whose deleter
    // makes this one release.
    EXPECT_EQ(script.releases, 1);
    EXPECT_TRUE(out.empty());
}

// A resolver over the scripted lookup, made as the module makes its resolvers.
class ScriptedResolver : public namewire::HostResolver {
protected:
    explicit ScriptedResolver(orx::IServiceLocator* locator) : HostResolver(locator) {}
    ~ScriptedResolver() = default;

    // Returning a reference is fine because kScripted lives as long as the program.
    const namewire::AddressLookup& Lookup() const override { return kScripted; }
};

TEST_F(ResolveWorkerTest, AResolverTurnsRunningOutOfMemoryIntoAResult)
{
    // Declared before the resolver and so destroyed after it: the resolver must be able to give
    // its memory back when its objptr_t goes.
    orx_test::CountingAllocator allocator;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    orx::objptr_t<namewire::IHostResolver> resolver =
        orx_test::CreateByFactory<ScriptedResolver, namewire::IHostResolver>(&locator);
    ASSERT_TRUE(resolver);
    script.records = {V6("2001:db8:85a3::8a2e:370:7334")};
    // Set only after the resolver exists. The flag acts inside ScriptedGet, so creating the
    // resolver is not affected.
    script.fail_next_malloc = true;
    AddressTexts out;
    // The same script makes ResolveWorker throw std::bad_alloc when called directly; here
    // CallGuarded catches it, so no exception crosses the interface.
    EXPECT_EQ(resolver->Resolve(orx::string8_t("h"), out), orx::eOutOfMemory);
    EXPECT_EQ(script.releases, 1);
}

}  // namespace
