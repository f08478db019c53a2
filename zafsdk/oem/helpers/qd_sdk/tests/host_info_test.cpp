/*
 * Checks the trace lines that describe the host: system, glibc version, two environment variables,
 * locale and current directory. Tests hand TraceHostInfo a capturing tracer and compare the texts
 * and levels it received. HostInfoSources lets a test replace the directory reader or the name of
 * the version function, to count reads or force a failure. The environment, the current directory
 * and the read counter belong to the whole process, so each test sets up the ones it depends on.
 */
#include "oem/helpers/qd_sdk/host_info.h"

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/sys_info.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scoped_environment.h"

namespace {

using orx_test::CapturingTracer;
using orx_test::ScopedEnvironment;

// A fresh folder that the test makes the current directory; the old one comes back at the end.
class InTemporaryDirectory {
public:
    // The old directory is kept as an open descriptor, so the way back does not depend on a path.
    // A unique root is made first and the named folder inside it, so the test can choose the exact
    // name without clashing.
    explicit InTemporaryDirectory(const std::string& name)
        : saved_(::open(".", O_RDONLY | O_DIRECTORY))
    {
        // An unset TMPDIR and an empty one both fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/host_info_XXXXXX";
        // mkdtemp overwrites the six X characters in place, so the pattern needs writable storage
        // and is a real path only after this call.
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        path_ = root_ + "/" + name;
        EXPECT_EQ(::mkdir(path_.c_str(), 0700), 0);
        EXPECT_EQ(::chdir(path_.c_str()), 0);
    }
    // The process leaves the folder before it is deleted. Deleting from the root down also works
    // when the test has already removed the inner folder.
    ~InTemporaryDirectory()
    {
        EXPECT_EQ(::fchdir(saved_), 0);
        ::close(saved_);
        std::filesystem::remove_all(root_);
    }
    const std::string& path() const { return path_; }

private:
    // Owned descriptor of the directory to return to, closed in the destructor.
    int saved_;
    std::string root_;
    std::string path_;
};

// Builds the expected first line from the running host, so the test holds no fixed system name.
// Vendor and version are fetched by the same call but do not appear in the line.
std::string OsLine()
{
    orx::string_t vendor, name, version, architecture;
    orx::sys_info::GetOsDescription(vendor, name, version, architecture);
    return "HOST INFO: OS: " + qd_sdk::ToUtf8String(name) + " " +
           qd_sdk::ToUtf8String(architecture);
}

std::vector<std::string> Texts(const CapturingTracer& tracer)
{
    std::vector<std::string> texts;
    for (const auto& line : tracer.lines())
        texts.push_back(line.text);
    return texts;
}

// The readers are plain functions that carry no state, so the count lives here. A test that uses
// it sets it to zero first.
int directory_reads = 0;

orx::result_t CountingDirectoryReader(orx::string_t& out)
{
    ++directory_reads;
    return orx::GetCurrentDirectory(out);
}

// Fails without touching the output, as a directory name that cannot be decoded would.
orx::result_t NotUtf8DirectoryReader(orx::string_t&) { return orx::eInvalidArg; }

TEST(HostInfo, WritesTheSixLinesInOrder)
{
    ScopedEnvironment library_path("LD_LIBRARY_PATH", "/opt/zaf/lib:/usr/local/lib");
    ScopedEnvironment tmpdir("TMPDIR", "/var/tmp");
    CapturingTracer tracer;
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer));

    char directory[4096];
    ASSERT_NE(::getcwd(directory, sizeof directory), nullptr);
    // A null locale argument only asks for the current setting and changes nothing.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    const std::vector<std::string> expected = {
        OsLine(),
        std::string("HOST INFO: glibc version: ") + ::gnu_get_libc_version(),
        "LD_LIBRARY_PATH: /opt/zaf/lib:/usr/local/lib",
        "TMPDIR: /var/tmp",
        std::string("current locale: '") + (locale ? locale : "(null)") + "'",
        std::string("current directory: '") + directory + "'",
    };
    EXPECT_EQ(Texts(tracer), expected);
    std::vector<std::uint32_t> levels;
    for (const auto& line : tracer.lines())
        levels.push_back(line.level);
    // The two host lines are at 700 and the four others at 800, so a tracer set to 700 gets just
    // the first two.
    EXPECT_EQ(levels, (std::vector<std::uint32_t>{700, 700, 800, 800, 800, 800}));
    // The tracer lives on the stack, so no reference to it may outlast the call.
    EXPECT_EQ(tracer.refs(), 0u);
}

TEST(HostInfo, TheOsLineNamesALinuxHost)
{
    CapturingTracer tracer(orx::kTraceInfo);
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer));
    ASSERT_FALSE(tracer.lines().empty());
    EXPECT_EQ(tracer.lines()[0].text.rfind("HOST INFO: OS: Linux ", 0), 0u)
        << tracer.lines()[0].text;
}

TEST(HostInfo, AtLevel700OnlyTheHostLinesAreWrittenAndNothingElseIsRead)
{
    directory_reads = 0;
    CapturingTracer tracer(orx::kTraceInfo);
    qd_sdk::HostInfoSources sources;
    sources.read_current_directory = &CountingDirectoryReader;
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer), sources);
    const auto texts = Texts(tracer);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("HOST INFO: OS: ", 0), 0u);
    EXPECT_EQ(texts[1].rfind("HOST INFO: glibc version: ", 0), 0u);
    EXPECT_EQ(directory_reads, 0);

    // The same sources at debug level do call the reader, once. This shows that the zero above
    // came from the level and not from a replacement that was ignored.
    tracer.SetLevel(orx::kTraceDebug);
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer), sources);
    EXPECT_EQ(directory_reads, 1);
}

TEST(HostInfo, AnUnsetVariableLeavesTheValueEmpty)
{
    ScopedEnvironment library_path("LD_LIBRARY_PATH", nullptr);
    ScopedEnvironment tmpdir("TMPDIR", nullptr);
    CapturingTracer tracer;
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer));
    const auto texts = Texts(tracer);
    ASSERT_EQ(texts.size(), 6u);
    // The label and its trailing space stay, so an unset variable still has its line.
    EXPECT_EQ(texts[2], "LD_LIBRARY_PATH: ");
    EXPECT_EQ(texts[3], "TMPDIR: ");
}

TEST(HostInfo, AVersionFunctionThatCannotBeFoundIsSaidSo)
{
    CapturingTracer tracer(orx::kTraceInfo);
    qd_sdk::HostInfoSources sources;
    // No library exports this name, so the lookup fails and the fallback text takes the place of
    // the version.
    sources.glibc_version_symbol = "no_such_version_function";
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer), sources);
    ASSERT_EQ(tracer.lines().size(), 2u);
    EXPECT_EQ(tracer.lines()[1].text, "HOST INFO: glibc version: can't determine");
}

TEST(HostInfo, ANonAsciiDirectoryIsWrittenUnchanged)
{
    // The name mixes two-byte UTF-8 sequences (C3 A9 and C3 B4), a space and a three-byte one (E2
    // 82 AC).
    const InTemporaryDirectory in("d\xC3\xA9p\xC3\xB4t \xE2\x82\xAC");
    CapturingTracer tracer;
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer));
    char directory[4096];
    ASSERT_NE(::getcwd(directory, sizeof directory), nullptr);
    ASSERT_EQ(tracer.lines().size(), 6u);
    EXPECT_EQ(tracer.lines()[5].text, std::string("current directory: '") + directory + "'");
    // Comparing with the literal bytes as well makes sure that the folder really had the intended
    // name.
    EXPECT_NE(tracer.lines()[5].text.find("d\xC3\xA9p\xC3\xB4t \xE2\x82\xAC"), std::string::npos);
}

// An unreadable current directory is a detail of one trace line, not a reason to stop the
// engine from starting: it is written as unavailable with its result code.
TEST(HostInfo, ARemovedDirectoryIsWrittenAsUnavailable)
{
    const InTemporaryDirectory in("gone");
    // Linux lets a process remove its own current directory; asking for its path fails from then
    // on.
    ASSERT_EQ(::rmdir(in.path().c_str()), 0);
    CapturingTracer tracer;
    EXPECT_NO_THROW(qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer)));
    ASSERT_EQ(tracer.lines().size(), 6u);
    EXPECT_EQ(tracer.lines()[5].text, "current directory: '<unavailable: 0x80010102>'");
}

TEST(HostInfo, ADirectoryThatDoesNotDecodeIsWrittenAsUnavailable)
{
    CapturingTracer tracer;
    qd_sdk::HostInfoSources sources;
    sources.read_current_directory = &NotUtf8DirectoryReader;
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(&tracer), sources);
    ASSERT_EQ(tracer.lines().size(), 6u);
    // 0x80000046 is eInvalidArg, the code that the replaced reader returned.
    EXPECT_EQ(tracer.lines()[5].text, "current directory: '<unavailable: 0x80000046>'");
}

TEST(HostInfo, ANullTracerWritesNothing)
{
    directory_reads = 0;
    qd_sdk::HostInfoSources sources;
    sources.read_current_directory = &CountingDirectoryReader;
    EXPECT_NO_THROW(qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(), sources));
    // With no tracer to write to, the directory is not even read.
    EXPECT_EQ(directory_reads, 0);
}

}  // namespace
