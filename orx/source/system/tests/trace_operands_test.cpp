#include "orx/trace_operands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "orx/trace_message.h"
#include "orx_test/capturing_tracer.h"

namespace {

using orx::AddressText;
using orx::Decimal64;
using orx::HexText;
using orx::PaddedHexId;

TEST(TraceOperandsTest, TextForms)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const auto* address = reinterpret_cast<const void*>(std::uintptr_t{0x7f00ab});
    const Case cases[] = {
        {HexText(0).c_str(), "0x0"},
        {HexText(0x7F).c_str(), "0x7f"},
        {HexText(0xABCDEF0123456789u).c_str(), "0xabcdef0123456789"},
        {HexText(UINT64_MAX).c_str(), "0xffffffffffffffff"},
        {AddressText(nullptr).c_str(), "0x0"},
        {AddressText(address).c_str(), "0x7f00ab"},
        {Decimal64(0).c_str(), "0"},
        {Decimal64(4294967296u).c_str(), "4294967296"},
        {Decimal64(UINT64_MAX).c_str(), "18446744073709551615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(TraceOperandsTest, TraceLinesTakeTheSameForms)
{
    orx_test::CapturingTracer tracer;
    const auto* address = reinterpret_cast<const void*>(std::uintptr_t{0xbeef});
    ORX_TRACE(&tracer, orx::kTraceError)
        << "a=" << AddressText(address) << " h=" << HexText(0x1234567890u)
        << " d=" << Decimal64(12345678901234u) << " id=" << PaddedHexId{0xAB};
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "a=0xbeef h=0x1234567890 d=12345678901234 id=0x000000ab");
}

TEST(TraceOperandsTest, TheStreamsFieldWidthPadsAnOperand)
{
    orx_test::CapturingTracer tracer;
    char* record = nullptr;
    ASSERT_EQ(tracer.AllocMessage(orx::kTraceError, &record, 64), orx::sOk);
    orx::text::FormatStream stream(&tracer, record, 64);
    stream.set_width(6);
    stream << Decimal64(42);
    stream.set_width(7);
    stream.set_flags(stream.flags() | orx::text::FormatStream::kLeft);
    stream << HexText(255) << "|";
    const std::string text(stream.buffer(), stream.position());
    tracer.WriteMessage(stream.buffer(), 0);
    EXPECT_EQ(text, "    420xff   |");
}

}  // namespace
