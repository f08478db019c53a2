/*
 * Checks how objects built on the reference-counted base are created, queried and destroyed, and
 * how exceptions from their constructors become result codes. The factory constructs a Serializer
 * with the locator, asks it for the wanted interface and writes the output only on success.
 * Serializer can be told to throw during its next construction, and a tracer found through the
 * locator captures what is reported. After each test the fixture checks that no object, module
 * count or tracer reference is left.
 */
#include "orx/simple_object_base.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "orx/exception.h"
#include "orx/generic_object_factory.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::iid_t;
using orx::result_t;

// The destructor is protected and not virtual, so an object can't be deleted through the
// interface; it goes away by Release. The same holds for IWriter.
class IReader : public orx::IObject {
public:
    static constexpr iid_t interface_id = 0x22220001;
    virtual int Read() = 0;

protected:
    ~IReader() = default;
};

class IWriter : public orx::IObject {
public:
    static constexpr iid_t interface_id = 0x22220002;
    virtual int Write() = 0;

protected:
    ~IWriter() = default;
};

constexpr iid_t kReaderAliasId = 0x22220003;
constexpr iid_t kSerializerUnimplementedId = 0x2222FFFF;

enum class SerializerConstructorStep { kSucceed, kThrowRuntimeError, kThrowInt, kThrowSuccessCode };

// Implements two interfaces, with a third id that answers with the IReader part.
class Serializer : public orx::detail::ObjectBaseImpl<IReader, IWriter,
                                                      orx::InterfaceAlias<kReaderAliasId, IReader>> {
public:
    explicit Serializer(orx::IServiceLocator* locator) : locator_(locator)
    {
        const SerializerConstructorStep step = next_step;
        // Put back before any throw, so that a chosen failure hits one construction only and the
        // next one succeeds.
        next_step = SerializerConstructorStep::kSucceed;
        if (step == SerializerConstructorStep::kThrowRuntimeError)
            throw std::runtime_error("no serializer today");
        if (step == SerializerConstructorStep::kThrowInt)
            throw 7;
        if (step == SerializerConstructorStep::kThrowSuccessCode)
            throw orx::ResultCodeException(__FILE__, __LINE__, orx::sFalse);
        // Counted last: when a constructor throws, the destructor does not run, so an earlier
        // count would never be taken back.
        ++live;
    }

    // The result shows whether the constructor was given a locator.
    int Read() override { return locator_ ? 1 : 0; }
    int Write() override { return 2; }

    static inline int live = 0;
    static inline SerializerConstructorStep next_step = SerializerConstructorStep::kSucceed;

protected:
    ~Serializer() override { --live; }

private:
    orx::IServiceLocator* locator_;
};

class SimpleObjectBaseCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::ITracer::service_id, &tracer);
        // The module count is global to the process, so the tests compare it with its value at the
        // start and not with zero.
        count_before = orx::ModuleObjectCount.load();
    }

    void TearDown() override
    {
        EXPECT_EQ(Serializer::live, 0);
        EXPECT_EQ(orx::ModuleObjectCount.load(), count_before);
        EXPECT_EQ(tracer.refs(), 0u);
    }

    result_t Create(iid_t iid, void** out)
    {
        return orx::SimpleObjectBaseFactory::CreateInstance<Serializer>(&locator, iid, out);
    }

    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    std::int32_t count_before = 0;
};

TEST_F(SimpleObjectBaseCreation, CreatorHoldsTheOnlyReference)
{
    void* out = nullptr;
    ASSERT_EQ(Create(IWriter::interface_id, &out), orx::sOk);
    // The void pointer holds the address of the interface that was asked for and must be cast to
    // that type; IReader is a separate base at another address in the object.
    auto* writer = static_cast<IWriter*>(out);
    EXPECT_EQ(writer->Write(), 2);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1);
    // An answer of 2 proves that the creator held one reference. The two releases that follow
    // bring it to 0, which destroys the object.
    EXPECT_EQ(writer->AddRef(), 2u);
    EXPECT_EQ(writer->Release(), 1u);
    EXPECT_EQ(writer->Release(), 0u);
}

TEST_F(SimpleObjectBaseCreation, QueryInterfaceAnswersTheListAndKeepsOutOnAMiss)
{
    void* out = nullptr;
    ASSERT_EQ(Create(0, &out), orx::sOk);
    // Each successful query below adds a reference, which makes three with the creator's. The
    // reader and the alias must be released first for the last Release to return 0.
    auto* primary = static_cast<orx::IObject*>(out);

    void* reader = nullptr;
    void* alias = nullptr;
    ASSERT_EQ(primary->QueryInterface(IReader::interface_id, &reader), orx::sOk);
    ASSERT_EQ(primary->QueryInterface(kReaderAliasId, &alias), orx::sOk);
    EXPECT_EQ(reader, out) << "id 0 answers the primary interface";
    EXPECT_EQ(alias, reader);
    EXPECT_EQ(static_cast<IReader*>(reader)->Read(), 1) << "the constructor got the locator";

    // Any non-null address serves here; it shows that a miss does not even write null.
    void* untouched = &tracer;
    EXPECT_EQ(primary->QueryInterface(kSerializerUnimplementedId, &untouched), orx::eNoInterface);
    EXPECT_EQ(untouched, &tracer);

    static_cast<IReader*>(alias)->Release();
    static_cast<IReader*>(reader)->Release();
    EXPECT_EQ(primary->Release(), 0u);
}

// The Serializer is fully constructed before the interface is found missing, so the factory has to
// destroy it again, which the live count in TearDown confirms. No exception was involved and
// nothing is traced.
TEST_F(SimpleObjectBaseCreation, UnimplementedInterfaceDestroysTheObjectAndKeepsOut)
{
    void* out = &tracer;
    EXPECT_EQ(Create(kSerializerUnimplementedId, &out), orx::eNoInterface);
    EXPECT_EQ(out, &tracer);
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(SimpleObjectBaseCreation, StandardExceptionIsTracedAsCantCreateObject)
{
    Serializer::next_step = SerializerConstructorStep::kThrowRuntimeError;
    void* out = &tracer;
    EXPECT_EQ(Create(IReader::interface_id, &out), orx::eUnknownException);
    EXPECT_EQ(out, &tracer);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The exception's text follows the fixed message directly, with no separator.
    EXPECT_EQ(lines[0].text, "Can't create objectno serializer today");
}

// No object was made, so a thrown success code, which the mapping lets pass, is a failure.
TEST_F(SimpleObjectBaseCreation, ConstructorThrowingASuccessCodeIsAFailure)
{
    Serializer::next_step = SerializerConstructorStep::kThrowSuccessCode;
    void* out = &tracer;
    // Returning sFalse would tell the caller that out is valid, although it was never written.
    EXPECT_EQ(Create(IReader::interface_id, &out), orx::eUnexpected);
    EXPECT_EQ(out, &tracer);
    EXPECT_EQ(tracer.lines().size(), 1u);
}

TEST_F(SimpleObjectBaseCreation, OtherExceptionsStopAtTheFactoryBoundary)
{
    orx::IObjectFactory* factory = nullptr;
    ASSERT_EQ(orx::GetObjectFactoryForClass<Serializer>(9, &locator, 9, &factory), orx::sOk);
    Serializer::next_step = SerializerConstructorStep::kThrowInt;
    void* out = &tracer;
    // An int is not a standard exception, so there is no message to trace; it still must not leave
    // the factory and becomes eUnknownException.
    EXPECT_EQ(factory->CreateInstance(&locator, IReader::interface_id, &out),
              orx::eUnknownException);
    EXPECT_EQ(out, &tracer);
    EXPECT_TRUE(tracer.lines().empty());

    // The same factory works again after the failure, as the constructor had already reset its
    // step.
    ASSERT_EQ(factory->CreateInstance(&locator, IReader::interface_id, &out), orx::sOk);
    static_cast<IReader*>(out)->Release();
    factory->Release();
}

}  // namespace
