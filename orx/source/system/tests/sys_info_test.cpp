/*
 * Checks how the system name, machine name and release text reported by uname are classified, and
 * how the resulting records are turned into four description texts. The classifiers and the parser
 * are tested with plain strings, so those cases do not depend on the machine. The last tests use
 * the real records, which are made once per process and shared by all threads, and ask for one
 * after its teardown in a child process.
 */
#include "orx/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orx/exception.h"
#include "orx_test/text.h"

namespace {

namespace si = orx::sys_info;

using orx_test::Text;

TEST(SysInfoClassification, MachineNames)
{
    struct Case {
        const char* machine;
        si::ArchitectureKind kind;
    };
    // Letter case does not matter. The x86 pattern takes an i, then a digit, and more than three
    // characters, so i5866 passes although it is no common name; the 64-bit names are matched from
    // lists.
    const Case cases[] = {
        {"i686", si::kX86}, {"I386", si::kX86}, {"i486", si::kX86}, {"i5866", si::kX86},
        // Three characters, or no digit after the i: not the x86 pattern, and not in the lists.
        {"i86", si::kOtherArchitecture}, {"ix86", si::kOtherArchitecture},
        {"X86_64", si::kX64}, {"amd64", si::kX64}, {"em64t", si::kX64}, {"x64", si::kX64},
        {"INTEL64", si::kX64}, {"x86-64", si::kX64},
        {"ITANIUM", si::kIa64}, {"ia64", si::kIa64},
        {"armv7l", si::kOtherArchitecture}, {"aarch64", si::kOtherArchitecture},
        {"", si::kOtherArchitecture},
    };
    for (const auto& c : cases)
        EXPECT_EQ(si::ArchitectureFromMachine(c.machine), c.kind) << c.machine;
}

TEST(SysInfoClassification, SystemNamesInAnyCase)
{
    struct Case {
        const char* name;
        si::OsKind kind;
    };
    // The whole name has to match, so Linux2 is not taken for Linux.
    const Case cases[] = {
        {"Linux", si::kLinux}, {"LINUX", si::kLinux}, {"linux", si::kLinux},
        {"FreeBSD", si::kFreeBsd}, {"OpenBSD", si::kOpenBsd}, {"Darwin", si::kMacOsX},
        {"SunOS", si::kOtherOs}, {"Linux2", si::kOtherOs}, {"", si::kOtherOs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(si::OsKindFromSystemName(c.name), c.kind) << c.name;
}

TEST(SysInfoClassification, ReleaseNumbers)
{
    struct Case {
        const char* release;
        std::int32_t major, minor, third;
    };
    // Dots, dashes, colons and white space split the release into pieces, and the first three
    // become the numbers. In 2.6.32-431.el6.i686 these are 2, 6 and 32, and the rest is ignored. A
    // missing piece counts as 0, as in 3.10, and so does one that does not start with a digit:
    // el6.2 gives 0 and 2. When there is no piece at all, major is -1.
    const Case cases[] = {
        {"2.6.32-431.el6.i686", 2, 6, 32},
        {"3.10", 3, 10, 0},
        {"5.4.0-150-generic", 5, 4, 0},
        {"6.1.0-13-amd64 #1 SMP", 6, 1, 0},
        {"4:19\t2", 4, 19, 2},
        {"el6.2", 0, 2, 0},
        {"", -1, 0, 0},
        {"..--", -1, 0, 0},
    };
    for (const auto& c : cases) {
        si::OsInfo info;
        si::ParseRelease(c.release, info);
        EXPECT_EQ(info.major, c.major) << c.release;
        EXPECT_EQ(info.minor, c.minor) << c.release;
        EXPECT_EQ(info.third, c.third) << c.release;
    }
}

// The texts start with recognisable values, so a test can tell a text that was cleared from one
// that was never touched.
struct Description {
    orx::string_t vendor{u"v"};
    orx::string_t name{u"n"};
    orx::string_t version{u"1"};
    orx::string_t architecture{u"a"};

    orx::result_t From(const si::OsInfo& os, const si::CpuInfo& cpu)
    {
        return si::DescribeOs(os, cpu, vendor, name, version, architecture);
    }
};

TEST(OsDescription, NamesVersionAndArchitecture)
{
    struct Case {
        si::OsKind kind;
        si::ArchitectureKind architecture;
        std::u16string vendor, name, architecture_text;
    };
    const Case cases[] = {
        {si::kLinux, si::kX86, u"", u"Linux", u"x86"},
        {si::kFreeBsd, si::kX64, u"", u"FreeBSD", u"x64"},
        {si::kOpenBsd, si::kIa64, u"", u"OpenBSD", u"ia64"},
        {si::kMacOsX, si::kOtherArchitecture, u"Apple", u"Mac OS X", u"unknown"},
    };
    for (const auto& c : cases) {
        si::OsInfo os;
        os.kind = c.kind;
        // Only the three parsed numbers reach the version text, so the build part after 2.6.32 is
        // gone from the result.
        si::ParseRelease("2.6.32-431.el6.i686", os);
        si::CpuInfo cpu;
        cpu.architecture = c.architecture;
        Description d;
        ASSERT_EQ(d.From(os, cpu), orx::sOk);
        // An empty vendor is a real answer here: it has replaced the initial v.
        EXPECT_EQ(Text(d.vendor), c.vendor);
        EXPECT_EQ(Text(d.name), c.name);
        EXPECT_EQ(Text(d.version), u"2.6.32");
        EXPECT_EQ(Text(d.architecture), c.architecture_text);
    }
}

// An unsupported system clears all four texts, whereas a failed record, tested next, leaves them
// as they were.
TEST(OsDescription, AnotherSystemIsUnexpectedWithEmptyTexts)
{
    si::OsInfo os;
    os.kind = si::kOtherOs;
    Description d;
    EXPECT_EQ(d.From(os, si::CpuInfo{}), orx::eUnexpected);
    EXPECT_TRUE(d.vendor.empty() && d.name.empty() && d.version.empty() &&
                d.architecture.empty());
}

TEST(OsDescription, AFailedRecordLeavesTheTextsUntouched)
{
    si::OsInfo failed_os;
    failed_os.result = orx::eUnspecifiedError;
    si::OsInfo linux_os;
    // The system record must be a good one here, so that the failure can only come from the
    // processor record.
    linux_os.kind = si::kLinux;
    si::CpuInfo failed_cpu;
    failed_cpu.result = orx::eUnspecifiedError;
    const std::pair<si::OsInfo, si::CpuInfo> failures[] = {{failed_os, si::CpuInfo{}},
                                                            {linux_os, failed_cpu}};
    for (const auto& [os, cpu] : failures) {
        Description d;
        EXPECT_EQ(d.From(os, cpu), orx::eUnspecifiedError);
        EXPECT_EQ(Text(d.vendor), u"v");
        EXPECT_EQ(Text(d.name), u"n");
        EXPECT_EQ(Text(d.version), u"1");
        EXPECT_EQ(Text(d.architecture), u"a");
    }
}

// Equal addresses from all eight threads show that there is one record of each kind, even when the
// first calls may come at the same time.
TEST(ProcessRecords, ReadFromTheKernelOnceForEveryThread)
{
    std::vector<const si::OsInfo*> os(8);
    std::vector<const si::CpuInfo*> cpu(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < os.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element, so no lock is needed, and the joins below
            // come before any read. The index is captured by value because the loop goes on
            // changing it.
            os[i] = &si::GetOsInfo();
            cpu[i] = &si::GetCpuInfo();
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 1; i < os.size(); ++i) {
        EXPECT_EQ(os[i], os[0]);
        EXPECT_EQ(cpu[i], cpu[0]);
    }

    // A direct call to the kernel gives the names to compare with, so these checks hold on any
    // machine; only the last one expects Linux.
    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(os[0]->result, orx::sOk);
    EXPECT_EQ(os[0]->kind, si::OsKindFromSystemName(names.sysname));
    EXPECT_EQ(cpu[0]->result, orx::sOk);
    EXPECT_EQ(cpu[0]->architecture, si::ArchitectureFromMachine(names.machine));

    orx::string_t vendor, name, version, architecture;
    ASSERT_EQ(si::GetOsDescription(vendor, name, version, architecture), orx::sOk);
    EXPECT_EQ(Text(name), u"Linux");
}

// At the end of the process, after the record's static storage was torn down, asking for it
// throws instead of reading destroyed state. The exit handler is registered before the record
// is made, so it runs after the record's clean-up (this needs a process that has not made the
// record before, as every test here runs in one of its own).
void AskForTheRecordAfterTeardown()
{
    // The exit code tells the parent what happened: 42 for the expected exception, 2 for a
    // SystemException with other contents, 1 when nothing was thrown. The handler leaves by _exit
    // because calling exit again from an exit handler is undefined.
    try {
        si::GetOsInfo();
    } catch (const orx::SystemException& e) {
        // The file and the position carried by the exception are compared too, so a throw that
        // reports another place ends in 2.
        const bool expected = e.GetResult() == orx::eUnspecifiedError && e.GetLine() == 115 &&
                              std::string(e.GetFile()) == "sys_info" &&
                              std::u16string(e.GetMessage().view()) ==
                                  u"Destroyed information provider is used";
        ::_exit(expected ? 42 : 2);
    }
    ::_exit(1);
}

TEST(ProcessRecordsDeathTest, AskedForAfterTeardownThrows)
{
    // The statement runs in a child process, so the parent's record is not torn down. std::exit is
    // needed there, since it runs the exit handlers and the clean-up of static objects in reverse
    // order of their registration.
    EXPECT_EXIT(
        {
            std::atexit(AskForTheRecordAfterTeardown);
            si::GetOsInfo();
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
