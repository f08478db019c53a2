/*
 * Checks the syslog sink through wrapped log calls that append what they receive to one shared
 * list. The wrappers also remember the identity and facility of the latest open and stamp them on
 * each message. A test acts on the sink or on its control interface, then takes the list, which
 * empties it, and compares the calls. The fixture throws away the calls made by its own sink's
 * construction, so a test begins with an empty list.
 */
#include "orx/syslog_trace_sink.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx_test/pthread_failures.h"
#include "trace_sink_test_support.h"

// The test program is linked with the three log calls wrapped: they land here, never in the
// system logger.
namespace {

// One recorded call. Fields that a kind of call does not have stay zero or empty.
struct LogCall {
    enum Kind { kOpen, kLog, kClose } kind;
    std::string ident;
    int option = 0;
    int facility = 0;
    int priority = 0;
    std::string format;
    std::string text;
};

// Guards the list together with the two open_ variables, so that a message is stamped with the
// state left by the open or close recorded before it.
std::mutex log_mutex;
std::vector<LogCall> log_calls;
// What the system logger would keep: the identity pointer and facility of the last openlog.
const char* open_ident = nullptr;
int open_facility = 0;

std::vector<LogCall> TakeLogCalls()
{
    std::lock_guard<std::mutex> guard(log_mutex);
    std::vector<LogCall> calls;
    calls.swap(log_calls);
    return calls;
}

}  // namespace

extern "C" void __wrap_openlog(const char* ident, int option, int facility)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    // The pointer is stored and not the text: copying here would hide a sink that frees or moves
    // its identity string while the log is open. The text is copied when a message is recorded.
    open_ident = ident;
    open_facility = facility;
    log_calls.push_back({LogCall::kOpen, ident, option, facility, 0, {}, {}});
}

extern "C" void __wrap_closelog()
{
    std::lock_guard<std::mutex> guard(log_mutex);
    // A message arriving between a close and the next open is then recorded as "<log closed>",
    // which the test with many threads looks for.
    open_ident = nullptr;
    log_calls.push_back({LogCall::kClose, {}, 0, 0, 0, {}, {}});
}

extern "C" void __wrap_syslog(int priority, const char* format, ...)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    LogCall call{LogCall::kLog, open_ident ? open_ident : "<log closed>", 0, open_facility,
                 priority, format, {}};
    // The argument is read just for the one expected format, since va_arg must not read what was
    // not passed. With another format the text stays empty.
    if (std::strcmp(format, "%s\n") == 0) {
        va_list arguments;
        va_start(arguments, format);
        call.text = va_arg(arguments, const char*);
        va_end(arguments);
    }
    log_calls.push_back(call);
}

namespace {

using orx::ISyslogTraceSink;
using orx::ITraceSink;
using trace_test::Line;

class SyslogTraceSinkTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        sink_ = trace_test::CreateByClassId<orx::SyslogTraceSink, ITraceSink>(
            orx::kSyslogTraceSinkClassId, &locator_);
        ASSERT_TRUE(sink_);
        // A second interface of the same object: what is changed through control_ shows in the
        // messages written through sink_.
        control_ = trace_test::Face<ISyslogTraceSink>(sink_);
        ASSERT_TRUE(control_);
        TakeLogCalls();
    }

    // The one message logged by writing `line`.
    LogCall LogOne(const Line& line)
    {
        // Earlier calls are dropped so that the count covers this write alone; a reopening during
        // the write would raise it above one.
        TakeLogCalls();
        EXPECT_EQ(sink_->Write(line.get()), orx::sOk);
        std::vector<LogCall> calls = TakeLogCalls();
        EXPECT_EQ(calls.size(), 1u);
        // EXPECT does not stop the test, so an empty list yields a blank call and is not indexed.
        return calls.empty() ? LogCall{} : calls[0];
    }

    orx::objptr_t<ITraceSink> sink_;
    orx::objptr_t<ISyslogTraceSink> control_;
};

TEST_F(SyslogTraceSinkTest, AnswersAsASinkAndAsASyslogControl)
{
    trace_test::ExpectFaces(sink_.get(), {0, ITraceSink::interface_id, 0xFFE4F9EC},
                            {0x70C7905A, 0x918A05EE});
}

TEST_F(SyslogTraceSinkTest, OpensTheLogAsMorUnderLocal6AndClosesItWhenReleased)
{
    // SetUp took the construction's calls: make a second sink to see them.
    auto other = trace_test::CreateByClassId<orx::SyslogTraceSink, ITraceSink>(
        orx::kSyslogTraceSinkClassId, &locator_);
    std::vector<LogCall> calls = TakeLogCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, LogCall::kOpen);
    EXPECT_EQ(calls[0].ident, "MOR");
    EXPECT_EQ(calls[0].option, LOG_PID);
    EXPECT_EQ(calls[0].facility, LOG_LOCAL6);
    // Releases the only reference to the second sink; its destruction has to close the log.
    other.reset();
    calls = TakeLogCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, LogCall::kClose);
}

TEST_F(SyslogTraceSinkTest, MapsTheLevelToAPriorityWithoutFacilityBits)
{
    // A level between two steps takes the priority of the lower one: 350 counts like 300, and 799
    // like 700. Levels 400 and 500 share LOG_WARNING, and from 800 up to the largest 32-bit value
    // the result is LOG_DEBUG.
    const struct {
        std::uint32_t level;
        int priority;
    } cases[] = {{0, LOG_EMERG},      {50, LOG_EMERG},     {100, LOG_ALERT},  {200, LOG_CRIT},
                 {300, LOG_ERR},      {350, LOG_ERR},      {400, LOG_WARNING}, {450, LOG_WARNING},
                 {500, LOG_WARNING},  {600, LOG_NOTICE},   {700, LOG_INFO},   {799, LOG_INFO},
                 {800, LOG_DEBUG},    {1000, LOG_DEBUG},   {0xFFFFFFFF, LOG_DEBUG}};
    for (const auto& c : cases) {
        Line line("", "at a level", c.level);
        // Exact equality fails if facility bits are merged into the priority. Without them the
        // logger applies the facility given to openlog.
        EXPECT_EQ(LogOne(line).priority, c.priority) << "level " << c.level;
    }
}

TEST_F(SyslogTraceSinkTest, LogsPrefixAndBodyAsTheArgumentOfAFixedFormat)
{
    const struct {
        const char* prefix;
        const char* body;
        const char* text;
    } cases[] = {
        {"ERR 0x1f ", "disk full", "ERR 0x1f disk full"},
        {"", "", ""},
        // Text that looks like directives reaches the logger untouched.
        {"%s%n ", "100% done %x", "%s%n 100% done %x"},
    };
    for (const auto& c : cases) {
        Line line(c.prefix, c.body, orx::kTraceError);
        const LogCall call = LogOne(line);
        EXPECT_EQ(call.format, "%s\n");
        EXPECT_EQ(call.text, c.text);
        EXPECT_EQ(call.ident, "MOR");
    }
}

TEST_F(SyslogTraceSinkTest, AnotherIdentityReopensTheLogAndTheSameOneDoesNot)
{
    // This identity is in use already, so neither a close nor an open may follow.
    EXPECT_EQ(control_->SetIdent("MOR"), orx::sOk);
    EXPECT_TRUE(TakeLogCalls().empty());

    EXPECT_EQ(control_->SetIdent("mailfilter"), orx::sOk);
    std::vector<LogCall> calls = TakeLogCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, LogCall::kClose);
    EXPECT_EQ(calls[1].kind, LogCall::kOpen);
    EXPECT_EQ(calls[1].ident, "mailfilter");
    EXPECT_EQ(calls[1].option, LOG_PID);
    EXPECT_EQ(calls[1].facility, LOG_LOCAL6);

    orx::string8_t ident;
    EXPECT_EQ(control_->GetIdent(ident), orx::sOk);
    EXPECT_EQ(std::string(ident.data(), ident.size()), "mailfilter");
    // The logger's pointer stays valid: the message goes out under the new identity.
    Line line("", "after the change");
    EXPECT_EQ(LogOne(line).ident, "mailfilter");
    EXPECT_EQ(control_->SetIdent(nullptr), orx::eInvalidArg);
}

TEST_F(SyslogTraceSinkTest, AnotherFacilityReopensTheLogUnderTheSameIdentity)
{
    EXPECT_EQ(control_->SetFacility(LOG_LOCAL6), orx::sOk);
    EXPECT_TRUE(TakeLogCalls().empty());

    // 8 is the numeric value of LOG_USER, which the checks below use by name.
    EXPECT_EQ(control_->SetFacility(8), orx::sOk);
    std::vector<LogCall> calls = TakeLogCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, LogCall::kClose);
    // openlog takes identity and facility together, so the identity must be passed again when just
    // the facility changes.
    EXPECT_EQ(calls[1].ident, "MOR");
    EXPECT_EQ(calls[1].facility, LOG_USER);
    Line line("", "as a user message", orx::kTraceWarning);
    const LogCall logged = LogOne(line);
    EXPECT_EQ(logged.facility, LOG_USER);
    EXPECT_EQ(logged.ident, "MOR");
    EXPECT_EQ(logged.priority, LOG_WARNING);

    std::int32_t facility = 0;
    EXPECT_EQ(control_->GetFacility(&facility), orx::sOk);
    EXPECT_EQ(facility, LOG_USER);
    EXPECT_EQ(control_->GetFacility(nullptr), orx::eInvalidArg);
}

TEST_F(SyslogTraceSinkTest, ALockThatCannotBeMadeHandsOutNoSink)
{
    // Makes the sink's lock fail to initialise during construction. Creation must then give an
    // empty pointer and trace the failure, not hand out a half-built sink.
    orx_test::FailNextPthreadRwlockInit(ENOMEM);
    EXPECT_FALSE((trace_test::CreateByClassId<orx::SyslogTraceSink, ITraceSink>(
        orx::kSyslogTraceSinkClassId, &locator_)));
    EXPECT_EQ(tracer_.joined(), "Failed to construct object; result = 80000041\n");
}

TEST_F(SyslogTraceSinkTest, RecordsFromManyThreadsGoOutWhileTheIdentityChanges)
{
    constexpr int kThreads = 4;
    constexpr int kRecords = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&] {
            Line line("", "concurrent");
            for (int i = 0; i < kRecords; ++i)
                sink_->Write(line.get());
        });
    // The identity starts as "MOR" and i = 0 sets "other", so every one of the fifty calls is a
    // real change and closes and reopens the log among the writers' messages.
    for (int i = 0; i < 50; ++i)
        control_->SetIdent(i % 2 ? "MOR" : "other");
    for (std::thread& writer : writers)
        writer.join();
    int logged = 0;
    for (const LogCall& call : TakeLogCalls()) {
        // The closes and opens of the identity changes stand in the same list and are passed over.
        if (call.kind != LogCall::kLog)
            continue;
        ++logged;
        // Never between a close and the next open.
        EXPECT_TRUE(call.ident == "MOR" || call.ident == "other") << call.ident;
    }
    // Four threads with 100 records each: none of the 400 may be lost while the log is reopened.
    EXPECT_EQ(logged, kThreads * kRecords);
}

}  // namespace
