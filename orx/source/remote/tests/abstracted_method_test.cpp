/*
 * Checks that a call object describes its request and its reply as two views of one argument
 * record, and that a 64-bit handle is split into words and joined again without loss. OneValueCall
 * passes small field tables to the base class's Describe, and the tests read the resulting
 * descriptor back. Both directions share that one descriptor, so whatever is expected of the
 * request has to be checked before ReceivedType is called.
 */
#include "abstracted_method.h"

#include <gtest/gtest.h>

#include "handle64.h"

namespace {

using orx::AbstractedMethod;
using orx::MetaInfoField;

// The call object of a method with one input value: the request carries the value, the reply
// the result; both describe fields of the one argument record.
struct Arguments {
    std::uint32_t result;
    std::uint32_t value;
};

// Holds the place of the argument that does not travel in a direction, so index 0 stands for the
// result and index 1 for the value in both tables.
constexpr MetaInfoField kEmpty{37, "", 0xF, 0, 0, nullptr, nullptr, {}, 0};

class OneValueCall final : public AbstractedMethod {
public:
    explicit OneValueCall(Arguments* arguments) : AbstractedMethod(arguments) {}

    orx::result_t MarshalSent(const orx::MarshallingContext&) override { return orx::sOk; }
    orx::result_t DemarshalReceived(const orx::MarshallingContext&) override { return orx::sOk; }
    const orx::MetaInfo* SentType() override
    {
        const MetaInfoField fields[] = {
            kEmpty, {18, "", 0x10, offsetof(Arguments, value), 4, nullptr, nullptr, {}, 0}};
        return Describe(fields, 2);
    }
    const orx::MetaInfo* ReceivedType() override
    {
        const MetaInfoField fields[] = {
            {18, "", 0x10, offsetof(Arguments, result), 4, nullptr, nullptr, {}, 0}, kEmpty};
        return Describe(fields, 2);
    }
    void CallTarget(orx::IObject*) override {}

    const orx::MetaInfo* TooMany()
    {
        // One entry past the limit; zeroed contents will do, since it is the count that has to be
        // refused, with a null descriptor.
        const MetaInfoField fields[AbstractedMethod::kMaxFields + 1] = {};
        return Describe(fields, AbstractedMethod::kMaxFields + 1);
    }
};

TEST(AbstractedMethod, BothDirectionsDescribeOneRecordWithAFieldPerHolder)
{
    Arguments arguments{};
    OneValueCall call(&arguments);
    EXPECT_EQ(call.SentData(), &arguments);
    EXPECT_EQ(call.ReceivedData(), &arguments);

    const orx::MetaInfo* sent = call.SentType();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->serialization_id, 0u);
    EXPECT_EQ(sent->type_name, nullptr);
    EXPECT_EQ(sent->size, 0u);
    EXPECT_EQ(sent->operations, nullptr);
    EXPECT_EQ(sent->fields[0].code, 37u);
    EXPECT_EQ(sent->fields[1].offset, offsetof(Arguments, value));
    // Two fields were passed, so index 2 is the terminator that Describe puts after them.
    EXPECT_EQ(sent->fields[2].type_word, orx::type_word::kTerminator);

    const orx::MetaInfo* received = call.ReceivedType();
    EXPECT_EQ(received, sent) << "one descriptor of the call object, rebuilt per direction";
    EXPECT_EQ(received->fields[0].offset, offsetof(Arguments, result));
    EXPECT_EQ(received->fields[1].code, 37u);
    EXPECT_EQ(received->fields[2].type_word, orx::type_word::kTerminator);
}

TEST(AbstractedMethod, TenFieldsAtMost)
{
    Arguments arguments{};
    OneValueCall call(&arguments);
    EXPECT_EQ(call.TooMany(), nullptr);
}

TEST(Handle64, TravelsAsLowThenHighWord)
{
    const orx::Handle64 handle = orx::MakeHandle(0x89ABCDEF, 0x01234567);
    // The low word is the first argument: 0x01234567 moves up 32 bits and 0x89ABCDEF fills the
    // lower half.
    EXPECT_EQ(handle, 0x0123456789ABCDEFu);
    EXPECT_EQ(orx::HandleLow(handle), 0x89ABCDEFu);
    EXPECT_EQ(orx::HandleHigh(handle), 0x01234567u);
    EXPECT_EQ(orx::MakeHandle(0, 0), orx::kNullHandle);
    EXPECT_EQ(orx::MakeHandle(1, 0), orx::kServiceHandle);
}

}  // namespace
