/*
 * Checks that a chain of << operands is captured first and turned into text later. The operand
 * values sit in an array of slots in source order, while their writer functions form a linked list
 * running from the last operand to the first, so WriteFormatChain has to pair the far end of the
 * list with slot 0. Hand-built entries test that pairing alone; the remaining tests build chains
 * with FormatChain.
 */
#include "orx/format_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>

#include "orx_test/capturing_tracer.h"

namespace {

using orx::text::ChainEntry;
using orx::text::FormatChain;
using orx::text::FormatStream;
using orx::text::OperandSlot;

// The letter shows which writer ran and the number which slot it was given.
void WriteTaggedA(FormatStream& stream, const OperandSlot* slot) { stream << "A" << slot->int32; }
void WriteTaggedB(FormatStream& stream, const OperandSlot* slot) { stream << "B" << slot->int32; }

struct Point {
    std::int32_t x;
    std::int32_t y;
};

// Lookup finds this operator through the namespace of Point, so a chain can write the type.
FormatStream& operator<<(FormatStream& stream, const Point& point)
{
    return stream << "(" << point.x << "," << point.y << ")";
}

// A list as a trace expression of three operands lays it out: the head is the last operand.
constexpr ChainEntry kEnd{nullptr, nullptr};
// Each entry links to the operand before it, and the null writer of kEnd stops the walk.
constexpr ChainEntry kFirst{WriteTaggedB, &kEnd};
constexpr ChainEntry kSecond{WriteTaggedA, &kFirst};
constexpr ChainEntry kThird{WriteTaggedB, &kSecond};

class FormatChainTest : public ::testing::Test {
protected:
    std::string Written(const ChainEntry* head, const OperandSlot* slots)
    {
        char* record = nullptr;
        EXPECT_EQ(tracer.AllocMessage(orx::kTraceError, &record, 512), orx::sOk);
        FormatStream stream(&tracer, record, 512);
        orx::text::WriteFormatChain(stream, head, slots);
        // Copied before WriteMessage hands the record back to the tracer.
        std::string text(stream.buffer(), stream.position());
        tracer.WriteMessage(stream.buffer(), 0);
        return text;
    }

    orx_test::CapturingTracer tracer;
};

TEST_F(FormatChainTest, WritesFromTheFirstOperandWithTheSlotsInArrayOrder)
{
    OperandSlot slots[3];
    slots[0].int32 = 1;
    slots[1].int32 = 2;
    slots[2].int32 = 3;
    // The head belongs to operand 3, yet the output starts with kFirst and slot 0. Starting at
    // kSecond uses just two slots.
    EXPECT_EQ(Written(&kThird, slots), "B1A2B3");
    EXPECT_EQ(Written(&kSecond, slots), "B1A2");
    EXPECT_EQ(Written(&kEnd, slots), "");
}

TEST_F(FormatChainTest, AnExpressionLinksStaticEntriesFromTheLastOperandBack)
{
    const char* text = "x";
    const auto chain = FormatChain<>{} << std::int32_t{-7} << text << std::hex << 9u;

    int entries = 0;
    const ChainEntry* entry = chain.head();
    for (; entry->writer; entry = entry->next)
        ++entries;
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(entry->next, nullptr);

    EXPECT_EQ(chain.slots[0].int32, -7);
    // The pointer itself is stored, not a copy of the text, so the operand has to outlive the
    // chain.
    EXPECT_EQ(chain.slots[1].address, text);
    EXPECT_EQ(chain.slots[2].manipulator, static_cast<orx::text::IosManipulator>(std::hex));
    EXPECT_EQ(chain.slots[3].uint32, 9u);

    // The list belongs to the operand types, not to the call: the same types share it.
    const auto again = FormatChain<>{} << std::int32_t{1} << "y" << std::dec << 0u;
    EXPECT_EQ(again.head(), chain.head());

}

TEST_F(FormatChainTest, ObjectsTravelByAddressAndUseTheirOwnWriter)
{
    const Point point{3, -4};
    const auto chain = FormatChain<>{} << "p=" << point;
    EXPECT_EQ(chain.slots[1].address, &point);
    EXPECT_EQ(Written(chain.head(), chain.slots.data()), "p=(3,-4)");
}

TEST_F(FormatChainTest, SmallIntegersTravelByValue)
{
    const auto chain = FormatChain<>{} << true << std::int16_t{-2} << std::uint8_t{200}
                                       << std::uint16_t{65535} << std::int8_t{-3};
    // Small types are widened to 32 bits with their value kept: 200 does not turn negative, and
    // the 8-bit types print as numbers, not characters.
    EXPECT_EQ(chain.slots[0].int32, 1);
    EXPECT_EQ(chain.slots[1].int32, -2);
    EXPECT_EQ(chain.slots[2].int32, 200);
    EXPECT_EQ(chain.slots[3].int32, 65535);
    EXPECT_EQ(chain.slots[4].int32, -3);
    EXPECT_EQ(Written(chain.head(), chain.slots.data()), "1-220065535-3");
}

}  // namespace
