/*
 * Tests the asynchronous trace file writer through its factory and interfaces, on real files in a
 * temporary folder. A typical case creates a writer, queues lines, reads the file back and
 * compares what follows the opening block. Since another thread does the writing, a case has to
 * flush, switch files or release the writer before it reads. Error and timing cases use outside
 * help: the allocator or a pthread call is made to fail, or an fsync is held until the test lets
 * it go.
 */
#include "orx/async_trace_file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "orx/datetime.h"
#include "orx/itrace_file.h"
#include "orx/itrace_flush.h"
#include "orx/module_object_count.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/temp_folder.h"
#include "trace_sink_test_support.h"

namespace {

using orx::AsyncTraceFileWriter;
using orx::ITraceFile;
using orx::ITraceFileWriterFactory;
using orx::ITraceFlush;
using orx::ITraceSink;
using trace_test::Line;

constexpr const char* kClosingStart = "End of trace file, time: ";

class AsyncTraceFileWriterTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        factory_ = trace_test::CreateByClassId<orx::AsyncTraceFileWriterFactory,
                                               ITraceFileWriterFactory>(
            orx::kAsyncTraceFileWriterFactoryClassId, &locator_);
        ASSERT_TRUE(factory_);
    }

    // A writer on `path` with its three faces.
    struct Writer {
        orx::objptr_t<ITraceSink> sink;
        orx::objptr_t<ITraceFile> file;
        orx::objptr_t<ITraceFlush> flush;
        // Dropping the last reference destroys the writer, which joins its thread, so the file is
        // complete when this returns.
        void reset()
        {
            flush.reset();
            file.reset();
            sink.reset();
        }
    };

    Writer Create(const std::string& path, const char* header = nullptr)
    {
        Writer writer;
        const std::u16string name = trace_test::Utf16(path);
        EXPECT_EQ(factory_->CreateWriter(name.c_str(), header, writer.sink.Ref()), orx::sOk);
        writer.file = trace_test::Face<ITraceFile>(writer.sink);
        writer.flush = trace_test::Face<ITraceFlush>(writer.sink);
        return writer;
    }

    // The file's content after its opening block (with `header`), checked against the opening
    // lines the synchronous writer's format gives.
    static std::string AfterOpeningBlock(const std::string& content, const std::string& header = "")
    {
        const std::string start = "MOR TRACE FILE\t Version: 1.6.0.210  Time: ";
        EXPECT_EQ(content.compare(0, start.size(), start), 0) << content;
        const std::size_t line_end = content.find('\n');
        const std::string pid = "  PID: " + std::to_string(::getpid()) + "(0x";
        EXPECT_NE(content.substr(0, line_end).find(pid), std::string::npos) << content;
        // The opening line is followed by the header text, if there is one, and by an empty line.
        const std::string rest = header.empty() ? "\n" : header + "\n\n";
        EXPECT_EQ(content.compare(line_end + 1, rest.size(), rest), 0) << content;
        // The minimum keeps substr from throwing on a file that is too short, so the failed checks
        // above get reported.
        return content.substr(std::min(content.size(), line_end + 1 + rest.size()));
    }

    static bool EndsWithClosingLine(const std::string& content)
    {
        // The last one counts, as a file that was opened again holds earlier closing lines. The
        // fixed text has 25 characters, so 45 leaves 19 for the time and one for the newline.
        const std::size_t last = content.rfind(kClosingStart);
        return last != std::string::npos && content.size() - last == 45 && content.back() == '\n';
    }

    orx_test::TempFolder folder_;
    std::string path_ = folder_.File("async.log");
    orx::objptr_t<ITraceFileWriterFactory> factory_;
};

TEST_F(AsyncTraceFileWriterTest, WriterAndFactoryAnswerTheFacesOfTheSynchronousOnes)
{
    trace_test::ExpectFaces(factory_.get(), {0, 0x140002B4}, {ITraceSink::interface_id});
    Writer writer = Create(path_);
    trace_test::ExpectFaces(writer.sink.get(),
                            {0, ITraceSink::interface_id, 0x918A05EE, 0x3A7FDEA9},
                            {0x140002B4, 0x6C0F9B1D});
}

TEST_F(AsyncTraceFileWriterTest, ARecordQueuedJustBeforeReleaseReachesTheFileBeforeTheClosingLine)
{
    Writer writer = Create(path_, "async header");
    Line line("pfx ", "last words");
    EXPECT_EQ(writer.sink->Write(line.get()), orx::sOk);
    // No flush comes first: the destructor alone has to get the queued line into the file.
    writer.reset();
    const std::string rest = AfterOpeningBlock(trace_test::ReadFile(path_), "async header");
    ASSERT_EQ(rest.compare(0, 15, "pfx last words\n"), 0) << rest;
    EXPECT_TRUE(EndsWithClosingLine(rest.substr(15))) << rest;
}

TEST_F(AsyncTraceFileWriterTest, FlushReturnsOnceTheLineIsInTheFileAndTheFileIsSynced)
{
    Writer writer = Create(path_);
    // Clears the sizes recorded so far, so that the check at the end sees only the syncs made from
    // here on.
    trace_test::TakeSyncedSizes();
    Line line("", "flushed line");
    ASSERT_EQ(writer.sink->Write(line.get()), orx::sOk);
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    const std::string content = trace_test::ReadFile(path_);
    EXPECT_EQ(AfterOpeningBlock(content), "flushed line\n");
    // One fsync, with the line already in the file; queuing the record synced nothing.
    EXPECT_EQ(trace_test::TakeSyncedSizes(), std::vector<std::uint64_t>{content.size()});
}

TEST_F(AsyncTraceFileWriterTest, QueuingARecordTakesNothingFromTheAllocator)
{
    Writer writer = Create(path_);
    const int allocs = allocator_.allocs();
    // Long texts, so that a copy into a string would need an allocation. A line takes 37 + 26 + 1
    // = 64 bytes, so all 100 fit the ring and no call has to wait.
    Line line("a prefix longer than the inline room ", "and a body as long as that");
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(writer.sink->Write(line.get()), orx::sOk);
    EXPECT_EQ(allocator_.allocs(), allocs);
    ASSERT_EQ(writer.flush->Flush(), orx::sOk);
}

TEST_F(AsyncTraceFileWriterTest, SwitchingFilesSendsEarlierRecordsToTheOldFile)
{
    Writer writer = Create(path_);
    const std::u16string same = trace_test::Utf16(path_);
    // The name is already in use, so nothing is reopened; otherwise a closing line and a second
    // opening block would stand before the first record.
    EXPECT_EQ(writer.file->SetFileName(same.c_str()), orx::sOk);
    Line before("", "before the switch");
    writer.sink->Write(before.get());
    const std::string second = folder_.File("second.log");
    const std::u16string name = trace_test::Utf16(second);
    // The line above may still be in the ring; the switch has to write it to the old file before
    // closing that.
    EXPECT_EQ(writer.file->SetFileName(name.c_str()), orx::sOk);
    Line after("", "after the switch");
    writer.sink->Write(after.get());
    orx::string_t current;
    EXPECT_EQ(writer.file->GetFileName(current), orx::sOk);
    EXPECT_EQ(std::u16string(current.view()), name);
    writer.reset();

    const std::string old_rest = AfterOpeningBlock(trace_test::ReadFile(path_));
    ASSERT_EQ(old_rest.compare(0, 18, "before the switch\n"), 0) << old_rest;
    EXPECT_TRUE(EndsWithClosingLine(old_rest.substr(18)));
    const std::string new_rest = AfterOpeningBlock(trace_test::ReadFile(second));
    ASSERT_EQ(new_rest.compare(0, 17, "after the switch\n"), 0) << new_rest;
    EXPECT_TRUE(EndsWithClosingLine(new_rest.substr(17)));
}

TEST_F(AsyncTraceFileWriterTest, RecordsLongerThanTheRingWaitForRoomAndStayContiguous)
{
    Writer writer = Create(path_);
    // Neither fits the ring at once: each Write waits while the thread empties it.
    const std::string first(AsyncTraceFileWriter::kRingSize + 12345, 'x');
    const std::string second(2 * AsyncTraceFileWriter::kRingSize, 'y');
    std::thread other([&] {
        Line line("", second);
        EXPECT_EQ(writer.sink->Write(line.get()), orx::sOk);
    });
    Line line("", first);
    EXPECT_EQ(writer.sink->Write(line.get()), orx::sOk);
    other.join();
    ASSERT_EQ(writer.flush->Flush(), orx::sOk);
    const std::string rest = AfterOpeningBlock(trace_test::ReadFile(path_));
    // Either thread may get the write lock first, so both orders are right, but no mixture.
    // EXPECT_TRUE keeps the huge strings out of the failure message.
    EXPECT_TRUE(rest == first + "\n" + second + "\n" || rest == second + "\n" + first + "\n")
        << "records were split or lost, " << rest.size() << " bytes";
}

TEST_F(AsyncTraceFileWriterTest, TheRingTakesAllButOneByteWhileTheThreadIsBusy)
{
    Writer writer = Create(path_);
    // The thread is held in the fsync of a flush, with the ring empty.
    orx_test::Gate in_sync;
    orx_test::Gate release;
    trace_test::HoldNextSync(&in_sync, &release);
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        EXPECT_EQ(writer.flush->Flush(), orx::sOk);
        flushed = true;
    });
    // From here on the thread is stuck in the sync and takes nothing out of the ring.
    ASSERT_TRUE(in_sync.Wait());

    // Two records with their newlines fill the ring to 0x1FFFF bytes without waiting for it.
    const std::string first(0x18000, 'f');
    // The first record takes 0x18000 + 1 bytes; 0x1FFFF - 0x18001 - 1 = 0x7FFD characters and a
    // newline take the rest.
    const std::string second(AsyncTraceFileWriter::kRingMask - (first.size() + 1) - 1, 's');
    Line one("", first);
    Line two("", second);
    EXPECT_EQ(writer.sink->Write(one.get()), orx::sOk);
    EXPECT_EQ(writer.sink->Write(two.get()), orx::sOk);
    // The flush is still held, so both writes returned without any help from the thread.
    EXPECT_FALSE(flushed.load()) << "the records waited for the thread";
    // The last byte stays free: one more newline waits until the thread has taken a span.
    std::thread third([&] {
        // An empty record still adds its newline, here the one byte too many.
        Line empty("", "");
        EXPECT_EQ(writer.sink->Write(empty.get()), orx::sOk);
    });
    release.Open();
    flusher.join();
    third.join();

    ASSERT_EQ(writer.flush->Flush(), orx::sOk);
    EXPECT_TRUE(AfterOpeningBlock(trace_test::ReadFile(path_)) ==
                first + "\n" + second + "\n\n")
        << "records were split or lost";
}

TEST_F(AsyncTraceFileWriterTest, AfterAFailedOpenWritesReportTheLostBytesLater)
{
    Writer writer = Create(path_);
    const std::u16string missing = trace_test::Utf16(folder_.File("missing/x.log"));
    EXPECT_EQ(writer.file->SetFileName(missing.c_str()), orx::eFileNotFound);
    Line line("", "lost");
    // Write reports the thread's latest write, not its own.
    EXPECT_EQ(writer.sink->Write(line.get()), orx::sOk);
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    // The flush had the thread write the first line with no file open; this call returns that
    // write's result.
    EXPECT_EQ(writer.sink->Write(line.get()), orx::eInvalidHandle);
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    // Another file makes the writer whole again, from its first write on.
    const std::u16string good = trace_test::Utf16(folder_.File("good.log"));
    EXPECT_EQ(writer.file->SetFileName(good.c_str()), orx::sOk);
    // The result is still the old one, although this line does reach good.log. Together with the
    // line queued after the next flush it makes up the two lines expected at the end.
    EXPECT_EQ(writer.sink->Write(line.get()), orx::eInvalidHandle);
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    EXPECT_EQ(writer.sink->Write(line.get()), orx::sOk);
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    EXPECT_EQ(AfterOpeningBlock(trace_test::ReadFile(folder_.File("good.log"))), "lost\nlost\n");
}

TEST_F(AsyncTraceFileWriterTest, AFailedPassStillAnswersTheSwitchAndTheFlush)
{
    Writer writer = Create(path_);
    // Long enough that both copies of the name need an allocation, which the count below relies
    // on.
    const std::u16string name = trace_test::Utf16(folder_.File("a-rather-long-name.log"));
    // The caller's copy of the name succeeds; the writer thread's copy fails.
    allocator_.FailAllocAt(2);
    EXPECT_EQ(writer.file->SetFileName(name.c_str()), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    // The thread got as far as closing the old file.
    EXPECT_TRUE(EndsWithClosingLine(AfterOpeningBlock(trace_test::ReadFile(path_))));
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    // The request is not left pending: the next switch is done afresh.
    const std::u16string other = trace_test::Utf16(folder_.File("other.log"));
    EXPECT_EQ(writer.file->SetFileName(other.c_str()), orx::sOk);
    Line line("", "still working");
    writer.sink->Write(line.get());
    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
    EXPECT_EQ(AfterOpeningBlock(trace_test::ReadFile(folder_.File("other.log"))),
              "still working\n");
}

TEST_F(AsyncTraceFileWriterTest, CreationFailuresHandOutNothing)
{
    orx::objptr_t<ITraceSink> writer;
    EXPECT_EQ(factory_->CreateWriter(nullptr, writer.Ref()), orx::eInvalidArg);
    const std::u16string missing = trace_test::Utf16(folder_.File("missing/x.log"));
    // This result comes from the thread: creation waits until the file has been tried.
    EXPECT_EQ(factory_->CreateWriter(missing.c_str(), writer.Ref()), orx::eFileNotFound);
    const std::uint8_t key[] = {1};
    const orx::ConstByteRange given{key, key + 1};
    const std::u16string name = trace_test::Utf16(path_);
    EXPECT_EQ(factory_->CreateWriter(name.c_str(), nullptr, &given, writer.Ref()),
              orx::eNotImplemented);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);

    // Makes Start fail while it creates its events, before there is a thread.
    orx_test::FailPthreadCall(orx_test::PthreadCall::CondInit, EAGAIN);
    EXPECT_EQ(factory_->CreateWriter(name.c_str(), writer.Ref()), orx::eInsufficientResources);
    EXPECT_NE(tracer_.joined().find("Failed to construct object; result = 8000006c\n"),
              std::string::npos);
    // The attempts above share this pointer, so it also shows that none of them left an object in
    // it.
    EXPECT_FALSE(writer);
}

TEST_F(AsyncTraceFileWriterTest, ManyThreadsWriteSwitchAndFlushTogether)
{
    Writer writer = Create(path_);
    const std::string other = folder_.File("other.log");
    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Line line("T" + std::to_string(t) + " ", trace_test::ThreadBody(t, 70));
            for (int i = 0; i < kRecords; ++i) {
                const orx::result_t result = writer.sink->Write(line.get());
                EXPECT_EQ(result, orx::sOk);
                // At i = 0, 100 and 200, so each thread flushes three times amid the switches.
                if (i % 100 == 0) {
                    EXPECT_EQ(writer.flush->Flush(), orx::sOk);
                }
            }
        });
    // The writer starts on path_, so beginning with the other name makes each of the ten calls a
    // real switch; the last one ends on path_ again.
    const std::u16string names[] = {trace_test::Utf16(other), trace_test::Utf16(path_)};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(writer.file->SetFileName(names[i % 2].c_str()), orx::sOk);
    for (std::thread& thread : threads)
        thread.join();
    writer.reset();
    int records = 0;
    for (const std::string& path : {path_, other})
        records += trace_test::CountThreadLines(trace_test::ReadFile(path), 70);
    // 4 * 300 = 1200 lines over both files: none may be lost or split by a switch, and reopening
    // must keep what a file already holds.
    EXPECT_EQ(records, kThreads * kRecords);
}

TEST_F(AsyncTraceFileWriterTest, WritersAndTheirFactoryAreCountedObjects)
{
    // The factory made in SetUp is already counted here, so the count ends one lower once it is
    // gone too.
    const auto objects = orx::ModuleObjectCount.load();
    Writer writer = Create(path_);
    // Three references to one writer still count as one object.
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects + 1);
    writer.reset();
    factory_.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects - 1);
}

}  // namespace
