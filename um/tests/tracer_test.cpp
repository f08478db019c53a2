/*
 * Checks how trace text travels from a message to a logger. Text is streamed into a message built
 * on the global tracer, and Emit hands what has gathered to the logger that was installed when the
 * message was built. The tests either install a recording logger and read its lines, or capture
 * the standard streams around an Emit. The installed logger is shared by the whole process, so the
 * fixture's destructor resets it, and a test installs its logger before building the message meant
 * for it.
 */
#include "um/tracer.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trace_capture.h"
#include "um/trace_message.h"

namespace {

using RecordingLogger = um_test::RecordingTraceLogger;

// Puts the discarding logger back whatever a test installed.
class UmTracerTest : public testing::Test {
protected:
    ~UmTracerTest() override { um::SetTraceLogger(nullptr); }

    // The test and the tracer share ownership, so the recorded lines stay readable after another
    // logger has been installed.
    std::shared_ptr<RecordingLogger> InstallRecordingLogger()
    {
        auto logger = std::make_shared<RecordingLogger>();
        um::SetTraceLogger(logger);
        return logger;
    }
};

// Writes `text` at `level` through the global tracer and returns what reached standard
// output and standard error.
std::pair<std::string, std::string> EmitCaptured(um::TraceLevel level, const std::string& text)
{
    // Both captures begin before the message is built and end after Emit, so output written at any
    // stage of a message's life is seen.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    um::TraceMessage message(um::GlobalTracer, level);
    message << text;
    message.Emit();
    std::string out = testing::internal::GetCapturedStdout();
    return {std::move(out), testing::internal::GetCapturedStderr()};
}

TEST_F(UmTracerTest, TheDefaultLoggerWritesNothing)
{
    ASSERT_NE(um::GlobalTracer.logger(), nullptr);
    for (const um::TraceLevel level : {um::Info(), um::Warning(), um::Debug()})
        EXPECT_EQ(EmitCaptured(level, "statistics"), std::make_pair(std::string(), std::string()));
}

TEST_F(UmTracerTest, EveryTracerStartsWithTheSameDiscardingLogger)
{
    const um::Tracer tracer;
    EXPECT_EQ(tracer.logger(), um::GlobalTracer.logger());
}

TEST_F(UmTracerTest, TheStandardOutputLoggerPrefixesTheLevel)
{
    struct Case {
        um::TraceLevel level;
        const char* line;
    };
    // The last two values lie outside the named levels. They fall back to the "INF" prefix, so 7
    // and -1 give the same line as level 0.
    const Case cases[] = {
        {um::Info(), "INF: text\n"},
        {um::Warning(), "WRN: text\n"},
        {um::Debug(), "DBG: text\n"},
        {static_cast<um::TraceLevel>(7), "INF: text\n"},
        {static_cast<um::TraceLevel>(-1), "INF: text\n"},
    };
    um::UseStdoutLogger();
    for (const Case& c : cases) {
        EXPECT_EQ(EmitCaptured(c.level, "text"), std::make_pair(std::string(c.line), std::string()))
            << static_cast<int>(c.level);
    }
}

TEST_F(UmTracerTest, TheLevelFunctionsGiveTheLevelValues)
{
    EXPECT_EQ(static_cast<int>(um::Info()), 0);
    EXPECT_EQ(static_cast<int>(um::Warning()), 1);
    EXPECT_EQ(static_cast<int>(um::Debug()), 2);
}

TEST_F(UmTracerTest, EachEmitSendsWhatWasWrittenSinceTheLastOne)
{
    const auto logger = InstallRecordingLogger();
    um::TraceMessage message(um::GlobalTracer, um::Warning());
    message << "DB Load: Mask " << 2 << " is out of range!";
    message.Emit();
    // The message is reused after Emit. "second " must not follow the first text, which shows that
    // Emit empties the buffer.
    message << "second " << 4294967295u << ' ' << -12;
    message.Emit();
    // Nothing was written since the previous Emit, yet a line is still sent: the third record is
    // an empty text.
    message.Emit();
    ASSERT_EQ(logger->lines.size(), 3u);
    EXPECT_EQ(logger->lines[0].text, "DB Load: Mask 2 is out of range!");
    EXPECT_EQ(logger->lines[1].text, "second 4294967295 -12");
    EXPECT_EQ(logger->lines[2].text, "");
    for (const um_test::TracedLine& line : logger->lines)
        EXPECT_EQ(line.level, um::Warning());
}

TEST_F(UmTracerTest, NumbersAreWrittenAlikeWhateverTheGlobalLocale)
{
    // Groups digits by three with a dot, so a stream that followed this locale would write 1234567
    // as "1.234.567".
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // Installed before the message exists, because a standard stream takes the global locale when
    // it is constructed. The locale object owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const auto logger = InstallRecordingLogger();
    um::TraceMessage message(um::GlobalTracer, um::Info());
    message << "words = " << 1234567;
    message.Emit();
    // Restored before the assertions, since a failing ASSERT leaves the function and would pass
    // the grouping locale on to later tests.
    std::locale::global(previous);
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].text, "words = 1234567");
}

TEST_F(UmTracerTest, WideTextIsWrittenAsUtf8)
{
    const auto logger = InstallRecordingLogger();
    um::TraceMessage message(um::GlobalTracer, um::Info());
    // U+00E9 takes two bytes in UTF-8 and U+10FFFF, the highest code point, takes four, so both a
    // short and the longest form are covered.
    message << std::u32string(U"caf\u00e9 \U0010FFFF");
    // A surrogate cannot be encoded: nothing of that text is written.
    message << std::u32string{U'a', char32_t{0xD800}};
    message.Emit();
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].text, "caf\xC3\xA9 \xF4\x8F\xBF\xBF");
}

TEST_F(UmTracerTest, AMessageKeepsTheLoggerItBeganWith)
{
    const auto first = InstallRecordingLogger();
    um::TraceMessage message(um::GlobalTracer, um::Info());
    // Installed between building the message and writing to it: the message must still deliver to
    // the first logger, although text and Emit both come after the change.
    const auto second = InstallRecordingLogger();
    message << "begun before";
    message.Emit();
    um::TraceMessage later(um::GlobalTracer, um::Info());
    later << "begun after";
    later.Emit();
    ASSERT_EQ(first->lines.size(), 1u);
    EXPECT_EQ(first->lines[0].text, "begun before");
    ASSERT_EQ(second->lines.size(), 1u);
    EXPECT_EQ(second->lines[0].text, "begun after");
}

// A logger that replaces itself while it logs: the message still holds it.
class ReplacingLogger final : public um::TraceLoggerI {
public:
    void Log(const std::string& text, um::TraceLevel) override
    {
        // The tracer lets go of this logger before text_ is written. The write is valid because
        // the message being emitted still owns a reference.
        um::SetTraceLogger(nullptr);
        text_ = text;
    }
    std::string text_;
};

TEST_F(UmTracerTest, ALoggerMayReplaceItselfWhileItLogs)
{
    auto logger = std::make_shared<ReplacingLogger>();
    // Watches the logger without keeping it alive, so the test can tell when the last owner is
    // gone.
    std::weak_ptr<ReplacingLogger> watched = logger;
    um::SetTraceLogger(logger);
    {
        um::TraceMessage message(um::GlobalTracer, um::Info());
        message << "line";
        // Drops the test's own reference. The tracer and the message are now the owners, and Log
        // removes the tracer, leaving just the message.
        logger.reset();
        message.Emit();
        EXPECT_EQ(watched.lock()->text_, "line");
    }
    // Replaced and no message left: released.
    EXPECT_TRUE(watched.expired());
    // A fresh tracer starts with the shared discarding logger, so equal pointers mean that the
    // global one is back to that same object.
    EXPECT_EQ(um::GlobalTracer.logger(), um::Tracer().logger());
}

TEST_F(UmTracerTest, ANullLoggerPutsTheDiscardingOneBack)
{
    InstallRecordingLogger();
    // Null does not leave the tracer without a logger; it selects the discarding one, so a message
    // can emit without a null check.
    um::SetTraceLogger(nullptr);
    ASSERT_NE(um::GlobalTracer.logger(), nullptr);
    EXPECT_EQ(um::GlobalTracer.logger(), um::Tracer().logger());
    EXPECT_EQ(EmitCaptured(um::Warning(), "gone"), std::make_pair(std::string(), std::string()));
}

}  // namespace
