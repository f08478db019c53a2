#include "orx/trace_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "orx/basic_string.h"
#include "orx/format_stream.h"
#include "orx_test/capturing_tracer.h"

namespace {

using orx::text::FormatStream;

// Counts how often it is formatted.
struct CountingOperand {
    int* writes;
};

FormatStream& operator<<(FormatStream& stream, const CountingOperand& operand)
{
    ++*operand.writes;
    return stream << "counted";
}

enum class Failure { kBadAlloc, kBadCast, kRuntimeError, kNotAnException };

// Writes its text, then throws.
struct ThrowingOperand {
    const char* written_first;
    Failure failure;
};

FormatStream& operator<<(FormatStream& stream, const ThrowingOperand& operand)
{
    stream << operand.written_first;
    switch (operand.failure) {
    case Failure::kBadAlloc:
        throw std::bad_alloc();
    case Failure::kBadCast:
        throw std::bad_cast();
    case Failure::kRuntimeError:
        throw std::runtime_error("writer failed");
    case Failure::kNotAnException:
        throw 42;
    }
    return stream;
}

class TraceMessageTest : public ::testing::Test {
protected:
    orx_test::CapturingTracer tracer;
};

TEST_F(TraceMessageTest, AnAcceptedTraceCommitsOneRecordAtItsLevel)
{
    ORX_TRACE(&tracer, orx::kTraceWarning)
        << "text " << 42 << " " << std::hex << 255u << " " << -1 << std::dec << " " << -1;

    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceWarning);
    EXPECT_EQ(lines[0].text, "text 42 ff ffffffff -1");
    const auto calls = tracer.alloc_log();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, orx::kTraceWarning);
    EXPECT_FALSE(calls[0].on_existing_record);
    EXPECT_EQ(calls[0].size, 512u);
    EXPECT_EQ(tracer.open_records(), 0u);
}

TEST_F(TraceMessageTest, OperandsOfEveryWriterAreWrittenLeftToRight)
{
    char mutable_text[] = "m";
    const char* null_text = nullptr;
    ORX_TRACE(&tracer, orx::kTraceInfo)
        << mutable_text << null_text << std::int16_t{-2} << std::uint8_t{7} << true
        << 4000000000u << std::showbase << std::oct << 8 << orx::kTraceError;
    EXPECT_EQ(tracer.joined(), "m(null)-27140000000000100454\n");
}

TEST_F(TraceMessageTest, FrameworkStringsAreWrittenByAddress)
{
    const orx::string8_t name("component");
    ORX_TRACE(&tracer, orx::kTraceInfo)
        << "name=" << name << " made=" << orx::string8_t("temporary", 4);
    EXPECT_EQ(tracer.joined(), "name=component made=temp\n");
}

TEST_F(TraceMessageTest, ATraceWithoutOperandsCommitsAnEmptyRecord)
{
    ORX_TRACE(&tracer, orx::kTraceError);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "");
}

int CountedValue(int* evaluations)
{
    ++*evaluations;
    return 1;
}

TEST_F(TraceMessageTest, ARefusedLevelFormatsNoOperand)
{
    tracer.SetLevel(orx::kTraceError);
    int writes = 0;
    int evaluations = 0;
    ORX_TRACE(&tracer, orx::kTraceWarning) << CountingOperand{&writes} << CountedValue(&evaluations);

    EXPECT_EQ(writes, 0);
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(tracer.alloc_calls(), 1);
    EXPECT_TRUE(tracer.lines().empty());

    ORX_TRACE(&tracer, orx::kTraceError) << CountingOperand{&writes} << CountedValue(&evaluations);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(tracer.joined(), "counted1\n");
}

TEST_F(TraceMessageTest, ATracerWithoutSinkOrNoTracerWritesNothing)
{
    int writes = 0;
    tracer.set_accepting(false);
    ORX_TRACE(&tracer, orx::kTraceError) << CountingOperand{&writes};
    ORX_TRACE(static_cast<orx::ITracer*>(nullptr), orx::kTraceError) << CountingOperand{&writes};
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(tracer.open_records(), 0u);
}

TEST_F(TraceMessageTest, AnElseAfterATraceStatementBindsToTheOuterIf)
{
    for (bool condition : {true, false}) {
        bool else_taken = false;
        tracer.clear();
        if (condition)
            ORX_TRACE(&tracer, orx::kTraceError) << "then";
        else
            else_taken = true;
        EXPECT_EQ(else_taken, !condition);
        EXPECT_EQ(tracer.lines().size(), condition ? 1u : 0u);
    }
}

struct ThrowCase {
    Failure failure;
    const char* name;
};

TEST_F(TraceMessageTest, AWriterThatThrowsLeavesWhatWasWrittenInTheCommittedRecord)
{
    const ThrowCase cases[] = {
        {Failure::kBadAlloc, "bad_alloc"},
        {Failure::kBadCast, "bad_cast"},
        {Failure::kRuntimeError, "runtime_error"},
        {Failure::kNotAnException, "int"},
    };
    for (const auto& c : cases) {
        tracer.clear();
        int writes = 0;
        ORX_TRACE(&tracer, orx::kTraceError)
            << "before " << ThrowingOperand{"part", c.failure} << CountingOperand{&writes};
        const auto lines = tracer.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].text, "before part") << c.name;
        EXPECT_EQ(lines[0].level, orx::kTraceError) << c.name;
        EXPECT_EQ(writes, 0) << c.name;
        EXPECT_EQ(tracer.open_records(), 0u) << c.name;
    }
}

TEST_F(TraceMessageTest, ALongRecordGrowsOnceAndKeepsItsLevel)
{
    const std::string big(600, 'x');
    ORX_TRACE(&tracer, orx::kTraceWarning) << big.c_str();

    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, big);
    EXPECT_EQ(lines[0].level, orx::kTraceWarning);
    const auto calls = tracer.alloc_log();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].level, 1000u);
    EXPECT_TRUE(calls[1].on_existing_record);
    EXPECT_EQ(calls[1].size, 1024u);
}

TEST_F(TraceMessageTest, AFailedGrowthDropsTheRecordInsteadOfCommittingIt)
{
    tracer.SetLevel(orx::kTraceWarning);  // refuses the fresh record a later operand asks for
    tracer.FailGrowthFrom(1);
    const std::string big(600, 'x');
    ORX_TRACE(&tracer, orx::kTraceError) << "start " << big.c_str() << "tail";

    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(tracer.open_records(), 0u);
}

TEST_F(TraceMessageTest, AfterAFailedGrowthOnlyTheTextOfAFreshRecordIsCommitted)
{
    // A tracer that takes level 1000 hands a fresh record to the operands after the failure.
    tracer.FailGrowthFrom(1);
    const std::string big(600, 'x');
    ORX_TRACE(&tracer, orx::kTraceError) << "start " << big.c_str() << "tail";

    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "tail");
    EXPECT_EQ(lines[0].level, 1000u);
    EXPECT_EQ(tracer.open_records(), 0u);
}

int ThrowOnEvaluation() { throw std::runtime_error("operand failed"); }

TEST_F(TraceMessageTest, ARecordOpenWhenAnOperandThrowsGoesBackToTheTracer)
{
    EXPECT_THROW(ORX_TRACE(&tracer, orx::kTraceError) << "a" << ThrowOnEvaluation(),
                 std::runtime_error);
    EXPECT_EQ(tracer.open_records(), 0u);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "");
}

TEST_F(TraceMessageTest, BeginFormatAndCommitByHand)
{
    orx::detail::TraceMessage message;
    EXPECT_FALSE(message.IsOpen());
    message.Commit();  // nothing open: nothing handed over
    EXPECT_TRUE(tracer.lines().empty());

    ASSERT_TRUE(message.Begin(&tracer, orx::kTraceError));
    const auto chain = orx::text::FormatChain<>{} << "by hand " << 1;
    message.Format(chain.head(), chain.slots.data());
    message.Commit();
    message.Commit();
    EXPECT_EQ(tracer.joined(), "by hand 1\n");

    tracer.SetLevel(orx::kTraceCritical);
    EXPECT_FALSE(message.Begin(&tracer, orx::kTraceError));
    EXPECT_FALSE(message.IsOpen());
}

TEST_F(TraceMessageTest, BeginHandsBackARecordStillOpen)
{
    orx::detail::TraceMessage message;
    ASSERT_TRUE(message.Begin(&tracer, orx::kTraceError));
    ASSERT_TRUE(message.Begin(&tracer, orx::kTraceError));
    EXPECT_EQ(tracer.open_records(), 1u);
    EXPECT_EQ(tracer.lines().size(), 1u);
}

}  // namespace
