/*
 * Drives a trace file writer through its factory and checks the bytes that reach real files in a
 * temporary folder. The fixture gets the factory, and Create notes the time on both sides of
 * making a writer so that AfterOpeningBlock can rebuild the time-dependent opening block and strip
 * it off. What remains is compared with the expected records and, once a file has been closed,
 * with the closing line. Further cases switch files, inject allocation and device failures, limit
 * the file size and write from several threads.
 */
#include "orx/trace_file_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <cctype>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "orx/datetime.h"
#include "orx/module_object_count.h"
#include "orx_test/temp_folder.h"
#include "trace_sink_test_support.h"

namespace {

using orx::ITraceFile;
using orx::ITraceFileWriterFactory;
using orx::ITraceFlush;
using orx::ITraceSink;
using trace_test::Line;

// The expected block comes from the library's own FormatOpeningBlock, so the tests check where the
// block stands and which time, process and header it carries, not its layout. The process ID
// matches because the writer runs inside the test process.
std::string OpeningBlockAt(orx::DateTime time, const std::string& header)
{
    std::tm local{};
    time.ToLocalTime(&local);
    return orx::trace_detail::FormatOpeningBlock(local, static_cast<std::int32_t>(::getpid()),
                                                 header);
}

// "End of trace file, time: DD.MM.YYYY HH:MM:SS\n" and nothing more.
bool IsClosingLine(const std::string& text)
{
    // The fixed text has 25 characters and the shape 20, so only a text of exactly 45 characters
    // can pass. A record written after the closing line, or a second closing line, therefore fails
    // the size test.
    const std::string start = "End of trace file, time: ";
    const std::string shape = "99.99.9999 99:99:99\n";
    if (text.size() != start.size() + shape.size() || text.compare(0, start.size(), start) != 0)
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[start.size() + i];
        // A '9' in the shape stands for any digit and every other character for itself. Only the
        // form is checked: 99.99.9999 would pass as a date.
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

// Splits `content` into the opening block (which must be one of those of the minutes around
// `before`..`after`) and the rest.
std::string AfterOpeningBlock(const std::string& content, orx::DateTime before,
                              orx::DateTime after, const std::string& header = "")
{
    // The writer reads its clock somewhere between the two times, so its block equals one of these
    // two as long as the call crosses at most one change of the printed time.
    for (const orx::DateTime time : {before, after}) {
        const std::string block = OpeningBlockAt(time, header);
        if (content.compare(0, block.size(), block) == 0)
            return content.substr(block.size());
    }
    // ADD_FAILURE marks the test as failed but does not leave the function. The empty result can
    // equal an expected "", yet the test still fails.
    ADD_FAILURE() << "no opening block at the start of: " << content;
    return {};
}

// Holds one factory per test, while the locator, allocator and tracer come from the base fixture.
// Base members are destroyed after those of this class, so they outlive the factory and writers
// made from it.
class TraceFileWriterTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        factory_ = trace_test::CreateByClassId<orx::TraceFileWriterFactory,
                                               ITraceFileWriterFactory>(
            orx::kTraceFileWriterFactoryClassId, &locator_);
        ASSERT_TRUE(factory_);
    }

    // Makes a writer and leaves the time before and after the call in before_ and after_, where a
    // later Create overwrites them. EXPECT is used because gtest's ASSERT macros need a function
    // that returns void. A failed creation shows up as a null result, which the caller has to test
    // if it goes on to use the writer.
    orx::objptr_t<ITraceSink> Create(const std::string& path, const char* header = nullptr)
    {
        orx::objptr_t<ITraceSink> writer;
        before_ = orx::DateTime::Current();
        const std::u16string name = trace_test::Utf16(path);
        EXPECT_EQ(factory_->CreateWriter(name.c_str(), header, writer.Ref()), orx::sOk);
        after_ = orx::DateTime::Current();
        return writer;
    }

    orx_test::TempFolder folder_;
    // Initialized from folder_, which must stay declared above it because members are built in
    // declaration order.
    std::string path_ = folder_.File("trace.log");
    orx::DateTime before_;
    orx::DateTime after_;
    orx::objptr_t<ITraceFileWriterFactory> factory_;
};

TEST_F(TraceFileWriterTest, WriterAndFactoryAnswerTheirFaces)
{
    // The two classes are checked crosswise: 0x140002B4 stands in the factory's first list and the
    // writer's second, ITraceSink's ID the other way round.
    trace_test::ExpectFaces(factory_.get(), {0, 0x140002B4}, {ITraceSink::interface_id});
    auto writer = Create(path_);
    trace_test::ExpectFaces(writer.get(), {0, ITraceSink::interface_id, 0x918A05EE, 0x3A7FDEA9},
                            {0x140002B4, 0x6C0F9B1D});
}

TEST_F(TraceFileWriterTest, ANewFileHoldsTheOpeningBlockTheRecordsAndTheClosingLine)
{
    auto writer = Create(path_, "header text");
    ASSERT_TRUE(writer);
    Line first("pre\t", "first record");
    Line empty("", "");
    EXPECT_EQ(writer->Write(first.get()), orx::sOk);
    EXPECT_EQ(writer->Write(empty.get()), orx::sOk);
    // Read while the writer is still open and without a Flush, so records must reach the file as
    // part of Write. The empty record still yields its line end, hence the two in a row.
    EXPECT_EQ(AfterOpeningBlock(trace_test::ReadFile(path_), before_, after_, "header text"),
              "pre\tfirst record\n\n");
    writer.reset();
    const std::string rest =
        AfterOpeningBlock(trace_test::ReadFile(path_), before_, after_, "header text");
    // The two records take 18 characters: 3 for "pre", 1 for the tab, 12 for the text and 2 line
    // ends. Only the closing line may follow.
    ASSERT_EQ(rest.substr(0, 18), "pre\tfirst record\n\n");
    EXPECT_TRUE(IsClosingLine(rest.substr(18))) << rest;
}

TEST_F(TraceFileWriterTest, FilesAreCreatedWithMode0660)
{
    // The kernel clears the umask's bits from the mode given at creation. With a common mask of
    // 022 the file would get 0640, so the mask is zero during Create and restored before an
    // assertion can leave the test.
    const mode_t previous = ::umask(0);
    auto writer = Create(path_);
    ::umask(previous);
    struct stat status;
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660u);
}

TEST_F(TraceFileWriterTest, OpeningAnExistingFileAppends)
{
    {
        std::FILE* file = std::fopen(path_.c_str(), "w");
        std::fputs("earlier content\n", file);
        std::fclose(file);
    }
    auto writer = Create(path_);
    const std::string content = trace_test::ReadFile(path_);
    // The earlier text is 16 characters long, and the opening block has to start right behind it.
    ASSERT_EQ(content.substr(0, 16), "earlier content\n");
    EXPECT_EQ(AfterOpeningBlock(content.substr(16), before_, after_), "");
}

TEST_F(TraceFileWriterTest, SettingTheCurrentNameChangesNothing)
{
    auto writer = Create(path_);
    auto file = trace_test::Face<ITraceFile>(writer);
    ASSERT_TRUE(file);
    const std::string content = trace_test::ReadFile(path_);
    const std::u16string same = trace_test::Utf16(path_);
    // sFalse reports success without a change. The equal content proves that the file was not
    // closed and reopened, which would have added a closing line and another opening block.
    EXPECT_EQ(file->SetFileName(same.c_str()), orx::sFalse);
    EXPECT_EQ(trace_test::ReadFile(path_), content);
    EXPECT_EQ(file->SetFileName(nullptr), orx::eInvalidArg);
}

TEST_F(TraceFileWriterTest, SwitchingFilesClosesTheOldOneAndOpensTheNewOne)
{
    auto writer = Create(path_);
    auto file = trace_test::Face<ITraceFile>(writer);
    const std::string second = folder_.File("second.log");
    const std::u16string name = trace_test::Utf16(second);
    // The second file's opening block is stamped during SetFileName, so it needs its own pair of
    // times; before_ and after_ still belong to the first file.
    const orx::DateTime before = orx::DateTime::Current();
    ASSERT_EQ(file->SetFileName(name.c_str()), orx::sOk);
    const orx::DateTime after = orx::DateTime::Current();
    Line line("", "into the second file");
    EXPECT_EQ(writer->Write(line.get()), orx::sOk);

    // IsClosingLine allows no other text, so this also proves that the record did not go to the
    // old file.
    EXPECT_TRUE(IsClosingLine(AfterOpeningBlock(trace_test::ReadFile(path_), before_, after_)));
    EXPECT_EQ(AfterOpeningBlock(trace_test::ReadFile(second), before, after),
              "into the second file\n");
    orx::string_t current;
    EXPECT_EQ(file->GetFileName(current), orx::sOk);
    EXPECT_EQ(std::u16string(current.view()), name);
}

TEST_F(TraceFileWriterTest, AFileThatCannotBeOpenedLeavesTheWriterWithoutOne)
{
    auto writer = Create(path_);
    auto file = trace_test::Face<ITraceFile>(writer);
    auto flush = trace_test::Face<ITraceFlush>(writer);
    ASSERT_TRUE(flush);
    EXPECT_EQ(flush->Flush(), orx::sOk);

    const std::u16string missing = trace_test::Utf16(folder_.File("no/such/folder/x.log"));
    EXPECT_EQ(file->SetFileName(missing.c_str()), orx::eFileNotFound);
    // Taken after the failed switch, which has already given up the old file. The last check
    // compares with it to show that neither the lost record nor a second closing line was added
    // later.
    const std::string closed = trace_test::ReadFile(path_);
    Line line("", "goes nowhere");
    EXPECT_EQ(writer->Write(line.get()), orx::sFalse);
    EXPECT_EQ(flush->Flush(), orx::eInvalidState);

    // A later switch that succeeds gives the writer a file again.
    const std::string third = folder_.File("third.log");
    const std::u16string name = trace_test::Utf16(third);
    const orx::DateTime before = orx::DateTime::Current();
    ASSERT_EQ(file->SetFileName(name.c_str()), orx::sOk);
    const orx::DateTime after = orx::DateTime::Current();
    Line found("", "found a file");
    EXPECT_EQ(writer->Write(found.get()), orx::sOk);
    EXPECT_EQ(flush->Flush(), orx::sOk);
    EXPECT_EQ(AfterOpeningBlock(trace_test::ReadFile(third), before, after), "found a file\n");
    // The three pointers are faces of one object, so all must be released before the writer ends
    // and closes its third file.
    writer.reset();
    file.reset();
    flush.reset();
    EXPECT_EQ(trace_test::ReadFile(path_), closed);
}

TEST_F(TraceFileWriterTest, FlushSyncsTheFileAndRecordsNeverDo)
{
    auto writer = Create(path_);
    auto flush = trace_test::Face<ITraceFlush>(writer);
    ASSERT_TRUE(flush);
    // Discards the syncs noted so far, so that the next call reports only those caused by the two
    // writes.
    trace_test::TakeSyncedSizes();
    Line line("", "made durable");
    ASSERT_EQ(writer->Write(line.get()), orx::sOk);
    ASSERT_EQ(writer->Write(line.get()), orx::sOk);
    EXPECT_TRUE(trace_test::TakeSyncedSizes().empty());
    EXPECT_EQ(flush->Flush(), orx::sOk);
    struct stat status;
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    // Exactly one sync is expected, made when the file already had its full size, so both records
    // were covered by it.
    EXPECT_EQ(trace_test::TakeSyncedSizes(),
              std::vector<std::uint64_t>{static_cast<std::uint64_t>(status.st_size)});
}

TEST_F(TraceFileWriterTest, ARecordWithoutMemoryForItsLineIsDroppedAndTheNextIsWritten)
{
    auto writer = Create(path_);
    const std::string before = trace_test::ReadFile(path_);
    // Longer than the line buffer's inline room, so the line needs a block.
    Line line("a prefix past the inline room ", "and its body");
    allocator_.FailAllAllocs();
    EXPECT_EQ(writer->Write(line.get()), orx::eOutOfMemory);
    // Zero switches the injected failures off again, as the successful write below shows.
    allocator_.FailAllocAt(0);
    EXPECT_EQ(trace_test::ReadFile(path_), before);
    EXPECT_EQ(writer->Write(line.get()), orx::sOk);
    EXPECT_EQ(trace_test::ReadFile(path_), before + line.text());
}

TEST_F(TraceFileWriterTest, CreationFailuresHandOutNothing)
{
    orx::objptr_t<ITraceSink> writer;
    // One pointer serves all the failing calls and is tested after them, so none of them may leave
    // an object in it.
    EXPECT_EQ(factory_->CreateWriter(nullptr, writer.Ref()), orx::eInvalidArg);
    const std::u16string missing = trace_test::Utf16(folder_.File("missing/x.log"));
    EXPECT_EQ(factory_->CreateWriter(missing.c_str(), writer.Ref()), orx::eFileNotFound);
    // The opening block cannot be written to a full device.
    EXPECT_EQ(factory_->CreateWriter(u"/dev/full", writer.Ref()), orx::eOutOfSpace);
    EXPECT_FALSE(writer);

    const std::u16string name = trace_test::Utf16(path_);
    allocator_.FailAllAllocs();
    EXPECT_EQ(factory_->CreateWriter(name.c_str(), writer.Ref()), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    // An allocation failure during construction comes back as a result code and is also traced;
    // the exception does not leave CreateWriter.
    EXPECT_NE(tracer_.joined().find("Exception during object construction: "),
              std::string::npos);
    EXPECT_FALSE(writer);
}

TEST_F(TraceFileWriterTest, AnOutputKeyIsRefusedAndNoFileIsMade)
{
    const std::uint8_t key[] = {0x42};
    const orx::ConstByteRange given{key, key + 1};
    const std::u16string name = trace_test::Utf16(path_);
    orx::objptr_t<ITraceSink> writer;
    EXPECT_EQ(factory_->CreateWriter(name.c_str(), nullptr, &given, writer.Ref()),
              orx::eNotImplemented);
    EXPECT_FALSE(writer);
    // The refusal comes before the file is opened, so not even an empty file is left behind.
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, orx::kTraceError);

    // A range whose begin equals its end holds no bytes and counts as no key, so creation
    // succeeds.
    const orx::ConstByteRange empty{key, key};
    EXPECT_EQ(factory_->CreateWriter(name.c_str(), nullptr, &empty, writer.Ref()), orx::sOk);
}

TEST_F(TraceFileWriterTest, AShortWriteIsReported)
{
    auto writer = Create(path_);
    struct stat status;
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    // The file may grow by ten more bytes only: the record's write stops there.
    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    // Only the soft limit is lowered, so the process may raise it again. The record's line is 101
    // bytes, 100 times 'x' and the line end: the first write stores 10 of them and the second
    // none.
    limited.rlim_cur = static_cast<rlim_t>(status.st_size) + 10;
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write at the
    // limit fails with EFBIG instead.
    void (*previous_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Line line("", std::string(100, 'x'));
    // The results are kept and checked later, because the limit holds for the whole process and
    // would also hit the test's own output files.
    const orx::result_t short_write = writer->Write(line.get());
    const orx::result_t no_room = writer->Write(line.get());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(short_write, orx::eInvalidSize);
    // EFBIG maps to no failure of its own.
    EXPECT_EQ(no_room, orx::ePlatformError);
    // The file stays open: the next record is written.
    Line next("", "after the limit");
    EXPECT_EQ(writer->Write(next.get()), orx::sOk);
}

TEST_F(TraceFileWriterTest, ConcurrentRecordsAndFileSwitchesKeepEveryLineWhole)
{
    auto writer = Create(path_);
    auto file = trace_test::Face<ITraceFile>(writer);
    const std::string other = folder_.File("other.log");
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                Line line("T" + std::to_string(t) + " ", trace_test::ThreadBody(t, 50));
                EXPECT_EQ(writer->Write(line.get()), orx::sOk);
            }
        });
    const std::u16string names[] = {trace_test::Utf16(other), trace_test::Utf16(path_)};
    // Starts with the other file and alternates, so each call names a file that is not the current
    // one and must return sOk, not sFalse. Reopening appends, so earlier records survive the 20
    // switches.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(file->SetFileName(names[i % 2].c_str()), orx::sOk);
    for (std::thread& thread : threads)
        thread.join();
    writer.reset();
    file.reset();

    int records = 0;
    for (const std::string& path : {path_, other})
        records += trace_test::CountThreadLines(trace_test::ReadFile(path), 50);
    // The 4 threads write 200 records each, so 800 whole lines must be found in the two files
    // together. A lost or torn line lowers the sum.
    EXPECT_EQ(records, kThreads * kRecords);
}

TEST_F(TraceFileWriterTest, WritersAndTheirFactoryAreCountedObjects)
{
    // The count already includes the factory made in SetUp. Releasing the writer returns to this
    // value, and releasing the factory takes it one lower.
    const auto objects = orx::ModuleObjectCount.load();
    auto writer = Create(path_);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects + 1);
    writer.reset();
    factory_.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects - 1);
}

}  // namespace
