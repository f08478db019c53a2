/*
 * Drives the trace file set through its factory and control interfaces and judges it by the files
 * that appear in a temporary folder. The fixture hands the factory a fake clock, fixes the zone to
 * UTC and starts at 2024-03-05 14:07:09, so names, opening blocks and closing lines can be stated
 * exactly. A typical test adjusts settings_, creates a set, moves the clock with SetNow, writes
 * records and compares the listing, sizes or contents. Creating a set already opens its first
 * file, so the clock and settings must be ready before that.
 */
#include "orx/trace_file_set.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "orx/module_object_count.h"
#include "orx_test/scoped_time_zone.h"
#include "orx_test/temp_folder.h"
#include "trace_sink_test_support.h"

namespace {

using orx::DateTime;
using orx::ITraceFileSet;
using orx::ITraceFileSetFactory;
using orx::ITraceFlush;
using orx::ITraceSink;
using orx::TraceFileSetConfig;
using trace_test::Line;

// The clock of the sets under test.
std::atomic<std::int64_t> fake_now{0};
// The factory is given the address of this function, which carries no state, so the time lives in
// a global. It is atomic because sets are also written from several threads.
DateTime FakeClock() { return DateTime(fake_now.load()); }

// Tests run in UTC, so local and UTC times agree.
DateTime At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC, unlike mktime, so the result does not depend on the zone in
    // force.
    return DateTime(static_cast<std::int64_t>(timegm(&utc)) * DateTime::kTicksPerSecond);
}

void SetNow(DateTime time) { fake_now = time.ticks(); }

// Makes a file of `size` letters o. A `modified` of 0 ticks leaves the time the system gave it. A
// failed ASSERT ends just this helper: the calling test is marked as failed but goes on.
void MakeFile(const std::string& path, std::size_t size, DateTime modified = DateTime(0))
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file) << path;
    const std::string content(size, 'o');
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    if (modified.ticks() != 0) {
        // The first entry is the access time and the second the modification time, both in whole
        // seconds.
        const timespec times[2] = {{modified.ticks() / DateTime::kTicksPerSecond, 0},
                                   {modified.ticks() / DateTime::kTicksPerSecond, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

// Answers 0 for a missing file as well as for an empty one.
std::uint64_t SizeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The opening block that the set writes at `time` with `header`.
std::string OpeningBlock(DateTime time, const std::string& header = "")
{
    // Uses the same formatter that the format tests pin down, with this process's id. The tests
    // here therefore check where the block stands and which time and header it has, not its
    // wording.
    std::tm local{};
    time.ToLocalTime(&local);
    return orx::trace_detail::FormatOpeningBlock(local, static_cast<std::int32_t>(::getpid()),
                                                 header);
}

class TraceFileSetTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        // Must come before a set is created: the name and opening block of the first file take
        // their time from the clock.
        SetNow(At(2024, 3, 5, 14, 7, 9));
        factory_ = trace_test::CreateByClassId<orx::TraceFileSetFactory, ITraceFileSetFactory>(
            orx::kTraceFileSetFactoryClassId, &locator_);
        ASSERT_TRUE(factory_);
        // set_clock is reached through the class and not the interface, hence the cast. Without it
        // the sets would not follow SetNow.
        static_cast<orx::TraceFileSetFactory*>(factory_.get())->set_clock(&FakeClock);
        settings_.Prefix = orx::string_t(u"trace_");
        settings_.Folder = orx::string_t(folder_.Utf16().c_str());
    }

    // Makes a set from settings_ as they stand at the call. A failure is reported but the pointer
    // is returned anyway, so it may be empty.
    orx::objptr_t<ITraceSink> Create(const char* header = nullptr)
    {
        orx::objptr_t<ITraceSink> set;
        EXPECT_EQ(factory_->Create(&settings_, header, set.Ref()), orx::sOk);
        return set;
    }

    // Names in the folder, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        DIR* folder = ::opendir(folder_.path().c_str());
        // For a folder that cannot be opened the condition is null at once, and the listing stays
        // empty.
        while (dirent* entry = folder ? ::readdir(folder) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        if (folder)
            ::closedir(folder);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these members matters: they are destroyed in reverse, so the factory goes
    // before the folder, and the time zone is restored last.
    orx_test::ScopedTimeZone zone_{"UTC0"};
    orx_test::TempFolder folder_;
    TraceFileSetConfig settings_;
    orx::objptr_t<ITraceFileSetFactory> factory_;
};

TEST_F(TraceFileSetTest, SetAndFactoryAnswerTheirFaces)
{
    trace_test::ExpectFaces(factory_.get(), {0, 0x9AEB6639}, {ITraceSink::interface_id});
    auto set = Create();
    trace_test::ExpectFaces(set.get(), {0, ITraceSink::interface_id, 0x6C0F9B1D, 0x3A7FDEA9},
                            {0x918A05EE, 0x9AEB6639});
}

TEST_F(TraceFileSetTest, NamesFilesByTheOpeningSecondAndNumbersThoseOfTheSameSecond)
{
    settings_.MaxFileSize = 1;  // every record starts a new file
    auto set = Create();
    ASSERT_TRUE(set);
    Line line("", "record");
    EXPECT_EQ(set->Write(line.get()), orx::sOk);
    EXPECT_EQ(set->Write(line.get()), orx::sOk);
    SetNow(At(2024, 3, 5, 14, 7, 10));
    EXPECT_EQ(set->Write(line.get()), orx::sOk);
    // Creation takes the plain name, the two records of the same second open _0001 and _0002, and
    // the next second starts without a number again.
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "trace_2024-03-05T140709.log", "trace_2024-03-05T140709_0001.log",
                             "trace_2024-03-05T140709_0002.log", "trace_2024-03-05T140710.log"}));
    const DateTime opened = At(2024, 3, 5, 14, 7, 9);
    // A rotated file is closed with its closing line; the first got no record.
    EXPECT_EQ(trace_test::ReadFile(folder_.File("trace_2024-03-05T140709.log")),
              OpeningBlock(opened) + "End of trace file, time: 05.03.2024 14:07:09\n");
    // Releasing the set closes the last file, which gets its closing line just then.
    set.reset();
    EXPECT_EQ(trace_test::ReadFile(folder_.File("trace_2024-03-05T140710.log")),
              OpeningBlock(At(2024, 3, 5, 14, 7, 10)) + "record\n" +
                  "End of trace file, time: 05.03.2024 14:07:10\n");
}

TEST_F(TraceFileSetTest, AFolderWithATrailingSlashGivesTheSameNames)
{
    settings_.Folder = orx::string_t((folder_.Utf16() + u"/").c_str());
    settings_.Prefix = orx::string_t(u"log-");
    auto set = Create("header of the set");
    EXPECT_EQ(Listing(), std::vector<std::string>{"log-2024-03-05T140709.log"});
    // The set is still alive, so the file holds the opening block and no closing line.
    EXPECT_EQ(trace_test::ReadFile(folder_.File("log-2024-03-05T140709.log")),
              OpeningBlock(At(2024, 3, 5, 14, 7, 9), "header of the set"));
}

TEST_F(TraceFileSetTest, SettingsThatAreNotValidAreRefused)
{
    const struct {
        const char16_t* prefix;
        std::uint64_t max_file_size;
        std::uint64_t max_total_size;
        bool valid;
    } cases[] = {
        {u"", 0, 0, false},
        {u"trace_", 0, 5000, false},     // a total without a file-size limit
        {u"trace_", 1000, 999, false},   // a total below the file size
        {u"trace_", 1000, 1000, true},
        {u"trace_", 1000, 0, true},
    };
    auto set = Create();
    auto control = trace_test::Face<ITraceFileSet>(set);
    ASSERT_TRUE(control);
    // Each case goes through the static check and the factory. The invalid ones are also given to
    // a living set, which must refuse them and keep the settings it had.
    for (const auto& c : cases) {
        TraceFileSetConfig candidate = settings_;
        candidate.Prefix = orx::string_t(c.prefix);
        candidate.MaxFileSize = c.max_file_size;
        candidate.MaxTotalSize = c.max_total_size;
        EXPECT_EQ(orx::TraceFileSet::IsValid(candidate), c.valid);
        orx::objptr_t<ITraceSink> made;
        EXPECT_EQ(factory_->Create(&candidate, made.Ref()), c.valid ? orx::sOk : orx::eInvalidArg);
        EXPECT_EQ(static_cast<bool>(made), c.valid);
        if (!c.valid) {
            EXPECT_EQ(control->SetSettings(&candidate), orx::eInvalidArg);
            TraceFileSetConfig kept;
            EXPECT_EQ(control->GetSettings(&kept), orx::sOk);
            EXPECT_EQ(std::u16string(kept.Prefix.view()), u"trace_");
        }
    }
    orx::objptr_t<ITraceSink> made;
    EXPECT_EQ(factory_->Create(nullptr, made.Ref()), orx::eInvalidArg);
}

TEST_F(TraceFileSetTest, ANewFileStartsWithTheFirstRecordAfterTheSizeLimitWasPassed)
{
    // The opening block counts towards this limit along with the records.
    settings_.MaxFileSize = 1000;
    auto set = Create();
    const std::string first = folder_.File("trace_2024-03-05T140709.log");
    Line line("", std::string(99, 'r'));  // 100 bytes with the newline
    // Writes until a second file appears. The size is looked at before a record goes in, so the
    // first file may exceed the limit by the record that crossed it.
    while (Listing().size() == 1)
        ASSERT_EQ(set->Write(line.get()), orx::sOk);
    set.reset();
    const std::string closing = "End of trace file, time: 05.03.2024 14:07:09\n";
    // What stands before the closing line: the opening block and the records. It is above 1000
    // bytes, yet at most 1000 without the last record of 100, so exactly one record crossed the
    // limit.
    const std::uint64_t records = SizeOf(first) - closing.size();
    EXPECT_GT(records, 1000u);
    EXPECT_LE(records - 100, 1000u);
    EXPECT_EQ(Listing().back(), "trace_2024-03-05T140709_0001.log");
}

TEST_F(TraceFileSetTest, CalendarPeriodsStartANewFileWhenThePeriodOfTheOpenTimeHasPassed)
{
    // A write at not_yet must stay in the first file and one at due must open the second; a due of
    // 0 ticks means there is no such time. Whole periods are compared, so 10:30 on the next day is
    // due although the hour is 10 again. A weekly file opened on Tuesday 5 March ends at Monday 11
    // March 00:00, while one opened on Monday 4 March at 12:00 lasts through the next Monday until
    // Tuesday 12 March at 12:00.
    const struct {
        const char* name;
        std::uint32_t period;
        DateTime opened;
        DateTime not_yet;
        DateTime due;
    } cases[] = {
        {"hourly", TraceFileSetConfig::kHourly, At(2024, 3, 5, 10, 0, 0),
         At(2024, 3, 5, 10, 59, 59), At(2024, 3, 5, 11, 0, 0)},
        {"hourly, same hour next day", TraceFileSetConfig::kHourly, At(2024, 3, 5, 10, 0, 0),
         At(2024, 3, 5, 10, 30, 0), At(2024, 3, 6, 10, 30, 0)},
        {"daily from 23:59", TraceFileSetConfig::kDaily, At(2024, 3, 5, 23, 59, 0),
         At(2024, 3, 5, 23, 59, 59), At(2024, 3, 6, 0, 0, 0)},
        {"monthly, same day next month", TraceFileSetConfig::kMonthly, At(2024, 3, 5, 12, 0, 0),
         At(2024, 3, 31, 23, 59, 59), At(2024, 4, 5, 12, 0, 0)},
        {"monthly, same month next year", TraceFileSetConfig::kMonthly, At(2024, 3, 5, 12, 0, 0),
         At(2024, 3, 5, 13, 0, 0), At(2025, 3, 5, 12, 0, 0)},
        {"weekly from a Tuesday", TraceFileSetConfig::kWeekly, At(2024, 3, 5, 12, 0, 0),
         At(2024, 3, 10, 23, 59, 59), At(2024, 3, 11, 0, 0, 0)},
        {"weekly from a Monday", TraceFileSetConfig::kWeekly, At(2024, 3, 4, 12, 0, 0),
         At(2024, 3, 12, 11, 59, 59), At(2024, 3, 12, 12, 0, 0)},
        {"weekly from a Monday, on the next Monday", TraceFileSetConfig::kWeekly,
         At(2024, 3, 4, 12, 0, 0), At(2024, 3, 11, 23, 59, 59), At(2024, 3, 12, 12, 0, 0)},
        {"an unknown period never", 9, At(2024, 3, 4, 12, 0, 0), At(2030, 1, 1, 0, 0, 0),
         DateTime(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case keeps the count free of files from the cases before.
        orx_test::TempFolder folder;
        settings_.Folder = orx::string_t(folder.Utf16().c_str());
        settings_.Period = c.period;
        SetNow(c.opened);
        auto set = Create();
        auto control = trace_test::Face<ITraceFileSet>(set);
        Line line("", "record");
        SetNow(c.not_yet);
        EXPECT_EQ(set->Write(line.get()), orx::sOk);
        // Listing reads folder_, so the folder of this case needs its own count. Names starting
        // with a dot are left out, which covers the entries "." and "..".
        const auto count = [&] {
            std::size_t files = 0;
            DIR* listing = ::opendir(folder.path().c_str());
            while (dirent* entry = ::readdir(listing))
                files += entry->d_name[0] != '.';
            ::closedir(listing);
            return files;
        };
        EXPECT_EQ(count(), 1u);
        if (c.due.ticks() == 0)
            continue;
        SetNow(c.due);
        EXPECT_EQ(set->Write(line.get()), orx::sOk);
        EXPECT_EQ(count(), 2u);
    }
}

TEST_F(TraceFileSetTest, RotationKeepsTheNewestFilesAndNeverTouchesOtherFiles)
{
    // These five are made within moments of each other, so their dates differ clearly in the names
    // alone.
    for (int day = 1; day <= 5; ++day)
        MakeFile(folder_.File("trace_2024-01-0" + std::to_string(day) + "T000000.log"), 10);
    // Files that only share the prefix, and a folder with a member's name.
    const std::vector<std::string> others = {
        "trace_notes.txt", "trace_.log", "trace_2024-01-01T000000.log.bak",
        "trace_2024-01-01T000000_01.log", "trace_2024-1-01T000000.log", "trace_zzz.log",
        "trace_2024-01-01T000000.log.enc1",
        // Members of the sets "trace_1" and "trace_0": a year has exactly four digits.
        "trace_12025-01-01T000000.log", "trace_02023-01-01T000000.log"};
    // The size of 7000 lets the last loop notice a file that was cut or written to, not just one
    // that was removed.
    for (const std::string& name : others)
        MakeFile(folder_.File(name), 7000);
    // The folder bears the oldest date of all. It must be neither removed nor counted as one of
    // the three files to keep.
    ASSERT_EQ(::mkdir(folder_.File("trace_2023-01-01T000000.log").c_str(), 0700), 0);

    settings_.MaxFileSize = 1;
    // The limit includes the file just opened. Of the five old members and the two of this run,
    // the newest old one and both new ones remain.
    settings_.MaxFileCount = 3;
    auto set = Create();
    // Creation removes nothing.
    EXPECT_TRUE(Exists(folder_.File("trace_2024-01-01T000000.log")));
    Line line("", "rotate");
    ASSERT_EQ(set->Write(line.get()), orx::sOk);

    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"trace_2023-01-01T000000.log", "trace_2024-01-05T000000.log",
                                     "trace_2024-03-05T140709.log",
                                     "trace_2024-03-05T140709_0001.log"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(), expected);
    for (const std::string& name : others)
        EXPECT_EQ(SizeOf(folder_.File(name)), 7000u) << name;
}

TEST_F(TraceFileSetTest, RotationRemovesTheOldestFilesUntilTheTotalFits)
{
    // Opening blocks of exactly 100 bytes.
    const std::size_t plain = OpeningBlock(At(2024, 3, 5, 14, 7, 9)).size();
    // A header adds its own length and a newline, hence the 1 taken off. The length of the plain
    // block depends on the digits of the process id, so it is measured and not written out.
    const std::string header(100 - plain - 1, 'h');
    ASSERT_EQ(OpeningBlock(At(2024, 3, 5, 14, 7, 9), header).size(), 100u);
    MakeFile(folder_.File("trace_2024-01-01T000000.log"), 3000);
    MakeFile(folder_.File("trace_2024-01-02T000000.log"), 2000);
    // The size limit has to be there too, as a total without one is refused, and it is what makes
    // the second record rotate.
    settings_.MaxFileSize = 1000;
    settings_.MaxTotalSize = 5000;
    auto set = Create(header.c_str());
    // The open file grows to 2000 bytes, then the next record rotates: 3000 + 2000 + 2000 + 100.
    Line grow("", std::string(1899, 'g'));
    // 1899 letters and a newline are 1900 bytes, which the opening block of 100 brings to 2000.
    // The file had not passed its limit before this record, so the record still goes into it.
    ASSERT_EQ(set->Write(grow.get()), orx::sOk);
    ASSERT_EQ(SizeOf(folder_.File("trace_2024-03-05T140709.log")), 2000u);
    Line next("", "next");
    // The total of about 7100 bytes is over the limit of 5000. Removing the oldest file, of 3000,
    // leaves about 4100, so the one of 2000 bytes stays.
    ASSERT_EQ(set->Write(next.get()), orx::sOk);
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "trace_2024-01-02T000000.log", "trace_2024-03-05T140709.log",
                             "trace_2024-03-05T140709_0001.log"}));
}

TEST_F(TraceFileSetTest, AMissingFolderIsCreatedWithItsParents)
{
    // None of the three levels exists yet; creating the set has to make them all.
    const std::string deep = folder_.File("a/b/c");
    settings_.Folder = orx::string_t(trace_test::Utf16(deep).c_str());
    auto set = Create();
    EXPECT_TRUE(Exists(deep + "/trace_2024-03-05T140709.log"));
}

TEST_F(TraceFileSetTest, AFolderPathThroughARegularFileLeavesTheSetWithoutAFile)
{
    const std::string file = folder_.File("plain");
    MakeFile(file, 1);
    // The folder itself, or one of its parents, is the file.
    for (const std::string& folder : {file, file + "/sub"}) {
        SCOPED_TRACE(folder);
        // The loop body moves the clock on, so each folder starts again from the first second.
        SetNow(At(2024, 3, 5, 14, 7, 9));
        settings_.Folder = orx::string_t(trace_test::Utf16(folder).c_str());
        auto set = Create();
        // A file that cannot be opened does not make creation fail: the factory answers sOk with a
        // set, and the path error comes from a later write.
        ASSERT_TRUE(set);
        Line line("", "nowhere");
        // A retry comes at most once a second.
        EXPECT_EQ(set->Write(line.get()), orx::sFalse);
        // One second on, the next write tries to open again and returns the path error. The write
        // after it falls in the same second and is skipped with sFalse.
        SetNow(At(2024, 3, 5, 14, 7, 10));
        EXPECT_EQ(set->Write(line.get()), orx::eInvalidPathName);
        EXPECT_EQ(set->Write(line.get()), orx::sFalse);
        auto flush = trace_test::Face<ITraceFlush>(set);
        EXPECT_EQ(flush->Flush(), orx::eInvalidState);
        // The regular file in the way must be left as it was.
        EXPECT_EQ(SizeOf(file), 1u);
    }
}

TEST_F(TraceFileSetTest, GivesUpAfterAThousandNamesOfOneSecond)
{
    // With a limit of one byte the record below must open a new file and so has to look for a free
    // name.
    settings_.MaxFileSize = 1;
    // Created while the clock stands at 14:07:09, so its first file takes none of the names of
    // 14:07:10 filled below.
    auto set = Create();
    MakeFile(folder_.File("trace_2024-03-05T140710.log"), 1);
    // The plain name above and the numbers 0001 to 0999 make up the thousand.
    for (int n = 1; n < 1000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "trace_2024-03-05T140710_%04d.log", n);
        MakeFile(folder_.File(name), 1);
    }
    SetNow(At(2024, 3, 5, 14, 7, 10));
    Line line("", "record");
    EXPECT_EQ(set->Write(line.get()), orx::eAlreadyExists);
    // Another second has names free again.
    SetNow(At(2024, 3, 5, 14, 7, 11));
    EXPECT_EQ(set->Write(line.get()), orx::sOk);
    EXPECT_TRUE(Exists(folder_.File("trace_2024-03-05T140711.log")));
}

TEST_F(TraceFileSetTest, AppendToLastContinuesTheNewestFileOfTheSetUnlessItsPeriodPassed)
{
    const std::string member = folder_.File("trace_2024-03-05T100000.log");
    const std::string foreign = folder_.File("trace_zzz.log");
    // Dated 10:00, so at 11:00 on the same day its daily period is still running.
    MakeFile(member, 4, At(2024, 3, 5, 10, 0, 0));
    // This file is newer by its modification time and sorts after the member by name, but it has
    // no date in its name and so does not belong to the set.
    MakeFile(foreign, 4);
    settings_.AppendToLast = 1;
    settings_.Period = TraceFileSetConfig::kDaily;
    SetNow(At(2024, 3, 5, 11, 0, 0));
    {
        auto set = Create();
        Line line("", "continued");
        ASSERT_EQ(set->Write(line.get()), orx::sOk);
    }
    // The old four bytes stay in front, and the continued file gets a fresh opening block with the
    // time of this opening.
    EXPECT_EQ(trace_test::ReadFile(member),
              std::string(4, 'o') + OpeningBlock(At(2024, 3, 5, 11, 0, 0)) +
                  "continued\nEnd of trace file, time: 05.03.2024 11:00:00\n");
    EXPECT_EQ(SizeOf(foreign), 4u);
    EXPECT_EQ(Listing().size(), 2u);

    // On the next day the member's period has passed.
    SetNow(At(2024, 3, 6, 9, 0, 0));
    const std::string before = trace_test::ReadFile(member);
    auto set = Create();
    // The file whose period has passed is not touched at all, not even by an opening block.
    EXPECT_EQ(trace_test::ReadFile(member), before);
    EXPECT_TRUE(Exists(folder_.File("trace_2024-03-06T090000.log")));
}

TEST_F(TraceFileSetTest, AppendToLastContinuesTheNewestFileOnlyUpToTheSizeLimit)
{
    // A file of exactly the limit is continued; one byte more and a new file is started.
    const struct {
        std::size_t size;
        bool continued;
    } cases[] = {{1000, true}, {1001, false}};
    settings_.AppendToLast = 1;
    settings_.MaxFileSize = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        orx_test::TempFolder folder;
        settings_.Folder = orx::string_t(folder.Utf16().c_str());
        const std::string member = folder.File("trace_2024-03-05T100000.log");
        MakeFile(member, c.size, At(2024, 3, 5, 10, 0, 0));
        auto set = Create();
        // No record is needed to tell the two apart: creation itself writes an opening block,
        // either into the old member or into a new file named for 14:07:09.
        EXPECT_EQ(SizeOf(member) > c.size, c.continued);
        EXPECT_NE(Exists(folder.File("trace_2024-03-05T140709.log")), c.continued);
    }
}

TEST_F(TraceFileSetTest, OutputKeysAreRefusedAndAnEmptyKeyStartsANewFile)
{
    const std::uint8_t key[] = {7, 7};
    const orx::ConstByteRange given{key, key + 2};
    const orx::ConstByteRange empty{key, key};
    orx::objptr_t<ITraceSink> refused;
    // The key is refused before a file is opened, so the folder stays empty.
    EXPECT_EQ(factory_->Create(&settings_, nullptr, &given, refused.Ref()), orx::eNotImplemented);
    EXPECT_TRUE(Listing().empty());

    auto set = Create();
    auto control = trace_test::Face<ITraceFileSet>(set);
    // On a living set the refusal keeps the open file in use and starts no other.
    EXPECT_EQ(control->SetOutputKey(&given), orx::eNotImplemented);
    EXPECT_EQ(Listing().size(), 1u);
    // An empty key is accepted and still moves on to a new file, which gets a number because the
    // clock has not advanced.
    EXPECT_EQ(control->SetOutputKey(&empty), orx::sOk);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"trace_2024-03-05T140709.log",
                                                   "trace_2024-03-05T140709_0001.log"}));
    orx::vector_t<std::uint8_t> kept;
    EXPECT_EQ(control->GetOutputKey(kept), orx::sOk);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(control->SetOutputKey(nullptr), orx::eInvalidArg);
}

TEST_F(TraceFileSetTest, SettingsAndHeaderTextApplyToFilesOpenedLater)
{
    auto set = Create("first header");
    auto control = trace_test::Face<ITraceFileSet>(set);
    EXPECT_EQ(control->SetHeaderText("second header"), orx::sOk);
    orx::string8_t header;
    EXPECT_EQ(control->GetHeaderText(header), orx::sOk);
    EXPECT_EQ(std::string(header.data(), header.size()), "second header");

    // The same prefix and folder keep the open file.
    TraceFileSetConfig same = settings_;
    // The new limit is taken over and can be read back, but no file is opened for it.
    same.MaxFileCount = 4;
    EXPECT_EQ(control->SetSettings(&same), orx::sOk);
    EXPECT_EQ(Listing().size(), 1u);
    TraceFileSetConfig read;
    EXPECT_EQ(control->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.MaxFileCount, 4u);

    TraceFileSetConfig renamed = settings_;
    renamed.Prefix = orx::string_t(u"other_");
    // Another prefix opens a new file at once, without waiting for a record. That file is the
    // first to carry the header text set above.
    EXPECT_EQ(control->SetSettings(&renamed), orx::sOk);
    // Within the second of the last opening the number goes on, whatever the prefix.
    EXPECT_EQ(trace_test::ReadFile(folder_.File("other_2024-03-05T140709_0001.log")),
              OpeningBlock(At(2024, 3, 5, 14, 7, 9), "second header"));
    // A null text is accepted and clears the header.
    EXPECT_EQ(control->SetHeaderText(nullptr), orx::sOk);
    EXPECT_EQ(control->GetHeaderText(header), orx::sOk);
    EXPECT_TRUE(header.empty());

    TraceFileSetConfig unusable = settings_;
    MakeFile(folder_.File("plain"), 1);
    unusable.Folder = orx::string_t(trace_test::Utf16(folder_.File("plain")).c_str());
    // The settings themselves are valid, so the answer is sFalse and not eInvalidArg, although the
    // folder is a regular file and nothing can be opened in it.
    EXPECT_EQ(control->SetSettings(&unusable), orx::sFalse);
}

TEST_F(TraceFileSetTest, FlushSyncsTheOpenFileAndRecordsNeverDo)
{
    auto set = Create();
    auto flush = trace_test::Face<ITraceFlush>(set);
    ASSERT_TRUE(flush);
    // The list of syncs belongs to the whole test program, so whatever was recorded before this
    // point is dropped.
    trace_test::TakeSyncedSizes();
    Line line("", "made durable");
    ASSERT_EQ(set->Write(line.get()), orx::sOk);
    EXPECT_TRUE(trace_test::TakeSyncedSizes().empty());
    EXPECT_EQ(flush->Flush(), orx::sOk);
    // Exactly one sync, and the size recorded then equals the size now: the record had reached the
    // file before fsync was called.
    EXPECT_EQ(trace_test::TakeSyncedSizes(),
              std::vector<std::uint64_t>{SizeOf(folder_.File("trace_2024-03-05T140709.log"))});
}

TEST_F(TraceFileSetTest, ConcurrentRecordsAreWrittenWholeAcrossRotations)
{
    // Small enough for the 400 records to run past it, so files change while the threads are
    // writing.
    settings_.MaxFileSize = 2000;
    auto set = Create();
    constexpr int kThreads = 4;
    constexpr int kRecords = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Line line("T" + std::to_string(t) + " ", trace_test::ThreadBody(t, 60));
            for (int i = 0; i < kRecords; ++i)
                EXPECT_EQ(set->Write(line.get()), orx::sOk);
        });
    for (std::thread& thread : threads)
        thread.join();
    // The threads have ended, and releasing the set closes the last file before the files are
    // read.
    set.reset();
    int records = 0;
    // A record split or lost at a change of files would lower the sum, so the lines are counted
    // over all files together.
    for (const std::string& name : Listing())
        records += trace_test::CountThreadLines(trace_test::ReadFile(folder_.File(name)), 60);
    EXPECT_EQ(records, kThreads * kRecords);
    EXPECT_GT(Listing().size(), 1u);
}

TEST_F(TraceFileSetTest, SetsAndTheirFactoryAreCountedObjects)
{
    // The factory is included in this count. The set adds one, and with both released the count
    // ends one below where it started.
    const auto objects = orx::ModuleObjectCount.load();
    auto set = Create();
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects + 1);
    set.reset();
    factory_.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects - 1);
}

}  // namespace
