/*
 * Runs the creation policies over small widget classes and compares result codes, the out pointer,
 * reference counts, allocator blocks, trace lines and the module count. Create goes through a
 * class's CreationPolicy with the fixture's locator, which offers a counting allocator and a
 * capturing tracer, and TearDown then demands that nothing is left over. Failures are set up
 * beforehand, through static switches that the widget classes read or by making the allocator or
 * the locator refuse. The later tests put a factory object, counted or static, in front of the
 * same policies.
 */
#include "orx/object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "orx/exception.h"
#include "orx/generic_object_factory.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::iid_t;
using orx::result_t;

class IWidget : public orx::IObject {
public:
    static constexpr iid_t interface_id = 0x11110001;
    virtual int Value() = 0;

protected:
    // Protected and not virtual: nobody can delete through the interface, so Release is the way to
    // end an object.
    ~IWidget() = default;
};

class IGadget : public orx::IObject {
public:
    static constexpr iid_t interface_id = 0x11110002;
    virtual int Size() = 0;

protected:
    ~IGadget() = default;
};

// A second id for IGadget: a query for it must give the same pointer as IGadget's own id.
constexpr iid_t kGadgetAliasId = 0x11110003;
// Stands in no Interfaces list here, so a query for it has to fail.
constexpr iid_t kUnimplementedId = 0x1111FFFF;

// What the next constructed test object does in its constructor.
enum class ConstructorStep { kSucceed, kThrowRuntimeError, kThrowInt, kThrowSuccessCode };
ConstructorStep next_constructor_step = ConstructorStep::kSucceed;

void RunConstructorStep()
{
    // Copied and reset before the throw, so one setting acts on one constructor only. A test that
    // wants two failures sets it twice.
    const ConstructorStep step = next_constructor_step;
    next_constructor_step = ConstructorStep::kSucceed;
    if (step == ConstructorStep::kThrowRuntimeError)
        throw std::runtime_error("widget refused");
    if (step == ConstructorStep::kThrowInt)
        throw 42;
    if (step == ConstructorStep::kThrowSuccessCode)
        throw orx::ResultCodeException(__FILE__, __LINE__, orx::sFalse);
}

// A class of the usual form: memory from the locator's allocator, allocator, tracer and locator
// held, two interfaces and an alias.
class Widget : public IWidget,
               public IGadget,
               public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces =
        orx::InterfaceList<IWidget, IGadget, orx::InterfaceAlias<kGadgetAliasId, IGadget>>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // Value gives 7 and Size gives 3, so a call that lands in the wrong interface shows up as a
    // wrong number.
    int Value() override { return 7; }
    int Size() override { return 3; }

    static inline int live = 0;
    // The module count that the destructor saw.
    static inline std::int32_t count_seen_by_destructor = -1;

protected:
    explicit Widget(orx::IServiceLocator* locator) : ObjectRootEx(locator)
    {
        // Runs before live goes up. When the constructor throws, ~Widget is not called, so an
        // earlier increment would never be taken back.
        RunConstructorStep();
        ++live;
    }
    ~Widget()
    {
        --live;
        // Read in the middle of the destruction, because after the last Release a test can only
        // see the count already lowered.
        count_seen_by_destructor = orx::ModuleObjectCount.load();
    }
};

// The same object from operator new, holding no services.
class HeapWidget : public IWidget, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IWidget>;
    using CreationPolicy = orx::SimpleObjectFactory;

    int Value() override { return 8; }

    static inline orx::IServiceLocator* locator_given = nullptr;

protected:
    explicit HeapWidget(orx::IServiceLocator* locator)
    {
        // Stored before the step that may throw, as a plain pointer without a reference.
        locator_given = locator;
        RunConstructorStep();
    }
    ~HeapWidget() = default;
};

// A class with an initialisation step whose result the test chooses.
template <class BasePolicy>
class InitializedWidget : public IWidget, public orx::ObjectRootEx<orx::AllocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IWidget>;
    using CreationPolicy = orx::InitializingObjectFactory<BasePolicy>;

    int Value() override { return 9; }

    static inline result_t init_result = orx::sOk;
    // Set: the step throws init_result instead of returning it.
    static inline bool init_throws = false;
    static inline int init_calls = 0;

protected:
    // The strategy takes the allocator from the locator with either base policy, even when the
    // object's own memory comes from operator new.
    explicit InitializedWidget(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~InitializedWidget() = default;

    result_t Initialize()
    {
        // Counted before the throw, so calls that end in an exception are included.
        ++init_calls;
        if (init_throws)
            throw orx::ResultCodeException(__FILE__, __LINE__, init_result);
        return init_result;
    }
};

// Sees a block of this size requested for a Widget.
constexpr std::uint32_t kWidgetObjectSize =
    sizeof(orx::Object<Widget, orx::LocatorObjectFactory>);

class ObjectCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        // The module count belongs to the whole process, so tests compare with its value at the
        // start and not with zero.
        count_before = orx::ModuleObjectCount.load();
        Widget::live = 0;
    }

    // Runs after each test body, which is why many tests check only the result and leave leaks to
    // this place. A test must release all its objects and factories before it returns.
    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), count_before) << "an object or factory was left";
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.foreign_frees(), 0);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    template <class T>
    result_t Create(iid_t iid, void** out)
    {
        // The template keyword is required because CreationPolicy depends on T; without it the
        // compiler would read the < as a comparison.
        return T::CreationPolicy::template CreateInstance<T>(&locator, iid, out);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    std::int32_t count_before = 0;
};

TEST_F(ObjectCreation, LocatorObjectTakesItsMemoryAndServicesAndGivesThemBack)
{
    void* out = nullptr;
    ASSERT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::sOk);
    // The void pointer has to be cast to the interface that was asked for. Widget inherits two
    // interfaces at different addresses, and a cast to the other one would call through the wrong
    // table.
    auto* widget = static_cast<IWidget*>(out);
    EXPECT_EQ(widget->Value(), 7);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1);
    EXPECT_EQ(allocator.allocs(), 1);
    EXPECT_EQ(allocator.live_blocks(), 1u);
    // The object holds one reference on each service; the creation's own allocator reference
    // is gone again.
    EXPECT_EQ(allocator.refs(), 1u);
    EXPECT_EQ(tracer.refs(), 1u);
    EXPECT_EQ(locator.refs(), 1u);

    EXPECT_EQ(widget->AddRef(), 2u);
    EXPECT_EQ(widget->Release(), 1u);
    // The count goes from 1 at creation to 2, 1 and 0, and at 0 the object destroys itself and
    // frees its block.
    EXPECT_EQ(widget->Release(), 0u);

    EXPECT_EQ(Widget::live, 0);
    EXPECT_EQ(Widget::count_seen_by_destructor, count_before + 1)
        << "the module count must drop only after the destructor ran";
    EXPECT_EQ(allocator.frees(), 1);
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(ObjectCreation, ObjectAsksTheAllocatorForExactlyItsOwnSize)
{
    void* out = nullptr;
    ASSERT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::sOk);
    EXPECT_TRUE(allocator.owns(out)) << "the primary interface starts the object's block";
    // The expected size is that of the Object type wrapped round Widget, not that of Widget.
    EXPECT_EQ(allocator.size_of(out), kWidgetObjectSize);
    static_cast<IWidget*>(out)->Release();
}

TEST_F(ObjectCreation, QueryInterfaceSeesOneObjectThroughEveryInterface)
{
    void* out = nullptr;
    ASSERT_EQ(Create<Widget>(0, &out), orx::sOk);
    auto* primary = static_cast<orx::IObject*>(out);

    void* widget = nullptr;
    void* gadget = nullptr;
    void* alias = nullptr;
    ASSERT_EQ(primary->QueryInterface(IWidget::interface_id, &widget), orx::sOk);
    ASSERT_EQ(primary->QueryInterface(IGadget::interface_id, &gadget), orx::sOk);
    // Asked through the second interface on purpose: each interface has to answer for the whole
    // object.
    ASSERT_EQ(static_cast<IGadget*>(gadget)->QueryInterface(kGadgetAliasId, &alias), orx::sOk);
    EXPECT_EQ(widget, out) << "id 0 answers the primary interface";
    EXPECT_EQ(alias, gadget);
    EXPECT_EQ(static_cast<IGadget*>(gadget)->Size(), 3);

    // Counting through the second interface acts on the one object: 4 references now.
    EXPECT_EQ(static_cast<IGadget*>(gadget)->AddRef(), 5u);
    EXPECT_EQ(static_cast<IGadget*>(gadget)->Release(), 4u);

    // Preset to a non-null address, so that the null afterwards shows that the failed query wrote
    // it.
    void* miss = &out;
    EXPECT_EQ(static_cast<IGadget*>(gadget)->QueryInterface(kUnimplementedId, &miss),
              orx::eNoInterface);
    EXPECT_EQ(miss, nullptr);
    EXPECT_EQ(primary->QueryInterface(IWidget::interface_id, nullptr), orx::eInvalidArg);

    // Creation gave 1 reference and the three successful queries 3 more. These three releases
    // bring 4 down to 1 and the last gives 0, which also proves that the two failed queries added
    // none.
    static_cast<IGadget*>(alias)->Release();
    static_cast<IGadget*>(gadget)->Release();
    static_cast<IWidget*>(widget)->Release();
    EXPECT_EQ(primary->Release(), 0u);
}

TEST_F(ObjectCreation, UnimplementedInterfaceDestroysTheObjectAndClearsOut)
{
    void* out = &allocator;
    // The object is complete before the query fails, so this failure differs from the others: *out
    // is set to null, whereas a creation that fails earlier leaves it as it was. The tests preset
    // out to the allocator's address to tell the two apart.
    EXPECT_EQ(Create<Widget>(kUnimplementedId, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator.allocs(), 1);
    EXPECT_EQ(allocator.frees(), 1);
    EXPECT_EQ(Widget::live, 0);
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(ObjectCreation, LocatorWithoutAllocatorGivesItsOwnCodeUntraced)
{
    locator.Fail(orx::IAllocator::service_id, orx::eNotFound);
    void* out = &allocator;
    // The locator's code comes back unchanged. It is neither replaced by an out-of-memory code nor
    // mapped to a general failure.
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eNotFound);
    EXPECT_EQ(out, &allocator) << "*out must stay untouched";
    EXPECT_EQ(allocator.allocs(), 0);
    EXPECT_TRUE(tracer.lines().empty());
    EXPECT_EQ(tracer.alloc_calls(), 0);
}

TEST_F(ObjectCreation, NoLocatorIsAnInvalidArgument)
{
    void* out = &allocator;
    // Called directly because Create passes the fixture's locator. This policy needs a locator to
    // get memory, unlike SimpleObjectFactory, which a later test calls with null.
    EXPECT_EQ(
        orx::LocatorObjectFactory::CreateInstance<Widget>(nullptr, IWidget::interface_id, &out),
        orx::eInvalidArg);
    EXPECT_EQ(out, &allocator);
}

TEST_F(ObjectCreation, AllocFailureIsOutOfMemoryAndTraced)
{
    allocator.FailAllAllocs();
    void* out = &allocator;
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, &allocator);
    // The trace text speaks of construction, but the constructor of Widget was never reached.
    EXPECT_EQ(Widget::live, 0);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The end of the text is taken from bad_alloc itself, because its wording differs between
    // standard libraries.
    EXPECT_EQ(lines[0].text, std::string("Exception during object construction: ") +
                                 std::bad_alloc().what());
}

TEST_F(ObjectCreation, ThrowingConstructorFreesTheBlockAndRestoresTheCount)
{
    next_constructor_step = ConstructorStep::kThrowRuntimeError;
    void* out = &allocator;
    // A runtime_error carries no result code, so it becomes the general one, and its message
    // survives only in the trace.
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eUnknownException);
    EXPECT_EQ(out, &allocator);
    EXPECT_EQ(allocator.allocs(), 1);
    // The block was taken before the constructor ran, so the policy has to give it back when the
    // constructor throws.
    EXPECT_EQ(allocator.frees(), 1);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Exception during object construction: widget refused");
}

TEST_F(ObjectCreation, ThrownNonStandardValueIsMappedNotTraced)
{
    // An int has no message that could be traced, but the code is the same as for a runtime_error.
    next_constructor_step = ConstructorStep::kThrowInt;
    void* out = &allocator;
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eUnknownException);
    EXPECT_EQ(out, &allocator);
    EXPECT_TRUE(tracer.lines().empty());
}

// The mapping lets a thrown success code pass, but no object was made: the creation fails.
TEST_F(ObjectCreation, ConstructorThrowingASuccessCodeIsAFailure)
{
    next_constructor_step = ConstructorStep::kThrowSuccessCode;
    void* out = &allocator;
    // Returning sFalse would tell the caller that *out is valid, although nothing was stored
    // there.
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eUnexpected);
    EXPECT_EQ(out, &allocator);
    EXPECT_EQ(allocator.frees(), 1);
    EXPECT_EQ(tracer.lines().size(), 1u);

    // The first throw used up the setting, so it is made again for the class that lives on the
    // heap.
    next_constructor_step = ConstructorStep::kThrowSuccessCode;
    EXPECT_EQ(Create<HeapWidget>(IWidget::interface_id, &out), orx::eUnexpected);
    EXPECT_EQ(out, &allocator);
}

TEST_F(ObjectCreation, MissingServiceOfTheStrategyReleasesWhatWasTaken)
{
    // The tracer is missing: the allocator that the strategy took first goes back, and the
    // failure cannot be traced.
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    void* out = &allocator;
    EXPECT_EQ(Create<Widget>(IWidget::interface_id, &out), orx::eNotFound);
    EXPECT_EQ(out, &allocator);
    // The strategy takes its services in the base class constructor, when the block already
    // exists, so the block has to go back as well. TearDown checks that the allocator reference
    // did too.
    EXPECT_EQ(allocator.frees(), 1);
}

// Asks its locator for a service that the test locator does not have.
class NeedsAService : public IWidget, public orx::ObjectRootEx<orx::AllocatorStrategy> {
public:
    static constexpr iid_t kMissingService = 0x0BAD0BAD;
    using Interfaces = orx::InterfaceList<IWidget>;
    using CreationPolicy = orx::LocatorObjectFactory;
    int Value() override { return 0; }

protected:
    explicit NeedsAService(orx::IServiceLocator* locator) : ObjectRootEx(locator)
    {
        // GetInterface throws when the service is missing, so Release is not reached in the test
        // below.
        orx::GetInterface<IWidget>(locator, kMissingService)->Release();
    }
    ~NeedsAService() = default;
};

TEST_F(ObjectCreation, MissingServiceIsTracedWithTheExceptionsDisplayText)
{
    void* out = &allocator;
    EXPECT_EQ(Create<NeedsAService>(IWidget::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, &allocator);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The whole text is compared, with the id padded to eight digits, the position and the blank
    // at the end, so a change to any of these breaks the test.
    EXPECT_EQ(lines[0].text,
              "Exception during object construction: GetInterfaceException - 0x80000001 (Interface "
              "not supported): iid = 0x0bad0bad. At objclient(110) ");
}

TEST_F(ObjectCreation, SimpleObjectFactoryUsesTheHeapAndPassesTheLocator)
{
    void* out = nullptr;
    ASSERT_EQ(Create<HeapWidget>(IWidget::interface_id, &out), orx::sOk);
    EXPECT_EQ(HeapWidget::locator_given, &locator);
    // The locator does offer an allocator, yet this policy does not use it for the object.
    EXPECT_EQ(allocator.allocs(), 0);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1);
    EXPECT_EQ(static_cast<IWidget*>(out)->Value(), 8);
    EXPECT_EQ(static_cast<IWidget*>(out)->Release(), 0u);

    out = &allocator;
    // The rule for a missing interface is the same as with the other policy: the finished object
    // is destroyed and *out becomes null.
    EXPECT_EQ(Create<HeapWidget>(kUnimplementedId, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ObjectCreation, SimpleObjectFactoryTracesAThrowingConstructor)
{
    next_constructor_step = ConstructorStep::kThrowRuntimeError;
    void* out = &allocator;
    EXPECT_EQ(Create<HeapWidget>(IWidget::interface_id, &out), orx::eUnknownException);
    EXPECT_EQ(out, &allocator);
    // This policy takes no memory from the locator but still finds the tracer through it.
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "Exception during object construction: widget refused");

    // Without a locator the failure is only mapped.
    next_constructor_step = ConstructorStep::kThrowRuntimeError;
    EXPECT_EQ(orx::SimpleObjectFactory::CreateInstance<HeapWidget>(nullptr, 0, &out),
              orx::eUnknownException);
    // Still the one line of the first failure; the second added none.
    EXPECT_EQ(tracer.lines().size(), 1u);
}

// Made with arguments after the locator, by the throwing form of the locator policy.
class ArgumentWidget : public IWidget,
                       public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IWidget>;
    using CreationPolicy = orx::LocatorObjectFactory;

    int Value() override { return value_; }

protected:
    ArgumentWidget(orx::IServiceLocator* locator, int value) : ObjectRootEx(locator), value_(value)
    {
        RunConstructorStep();
    }
    ~ArgumentWidget() = default;

private:
    int value_;
};

TEST_F(ObjectCreation, NewPassesItsArgumentsAndThrowsWhatTheCreationThrows)
{
    // New gives back the object with one reference that belongs to the caller, as the Release to 0
    // below shows. There is no interface id and no result code.
    auto* widget = orx::LocatorObjectFactory::New<ArgumentWidget>(&locator, 41);
    EXPECT_EQ(widget->Value(), 41);
    EXPECT_EQ(allocator.live_blocks(), 1u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1);
    EXPECT_EQ(widget->Release(), 0u);

    // Nothing is traced and nothing is left: the caller handles what is thrown.
    next_constructor_step = ConstructorStep::kThrowRuntimeError;
    EXPECT_THROW(orx::LocatorObjectFactory::New<ArgumentWidget>(&locator, 1), std::runtime_error);
    // The three failures strike earlier each time: first in the constructor, then in the
    // allocation, and last in the lookup of the allocator, before any memory is asked for.
    allocator.FailAllocAt(1);
    EXPECT_THROW(orx::LocatorObjectFactory::New<ArgumentWidget>(&locator, 1), std::bad_alloc);
    locator.Forget(orx::IAllocator::service_id);
    EXPECT_THROW(orx::LocatorObjectFactory::New<ArgumentWidget>(&locator, 1),
                 orx::GetInterfaceException);
    EXPECT_TRUE(tracer.lines().empty());
}

template <class Policy>
class InitializationStep : public ObjectCreation {
protected:
    using Made = InitializedWidget<Policy>;

    void SetUp() override
    {
        // The base SetUp must run as well, or the locator would offer no allocator and no tracer.
        ObjectCreation::SetUp();
        // The statics outlive a test, so they are set back here. Each InitializedWidget<Policy>
        // has its own set, and the two policies do not disturb each other.
        Made::init_result = orx::sOk;
        Made::init_throws = false;
        Made::init_calls = 0;
    }
};

using BasePolicies = ::testing::Types<orx::LocatorObjectFactory, orx::SimpleObjectFactory>;
// Each TYPED_TEST below runs twice, once with each base policy, and both must behave alike.
TYPED_TEST_SUITE(InitializationStep, BasePolicies);

TYPED_TEST(InitializationStep, SuccessHandsTheObjectOut)
{
    using Made = typename TestFixture::Made;
    void* out = nullptr;
    // In a typed test the fixture is a dependent base, so its members are reached through this->
    // and its member template needs the template keyword.
    ASSERT_EQ(this->template Create<Made>(IWidget::interface_id, &out), orx::sOk);
    EXPECT_EQ(Made::init_calls, 1);
    EXPECT_EQ(static_cast<IWidget*>(out)->Value(), 9);
    EXPECT_EQ(static_cast<IWidget*>(out)->Release(), 0u);
    EXPECT_TRUE(this->tracer.lines().empty());
}

TYPED_TEST(InitializationStep, FailureIsTracedInHexadecimalAndDestroysTheObject)
{
    using Made = typename TestFixture::Made;
    Made::init_result = orx::eOutOfMemory;
    void* out = &this->allocator;
    EXPECT_EQ(this->template Create<Made>(IWidget::interface_id, &out), orx::eOutOfMemory);
    // The object existed when Initialize failed, but *out is untouched: the pointer is handed out
    // only after the step has succeeded.
    EXPECT_EQ(out, &this->allocator);
    const auto lines = this->tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The code is written without a 0x in front; eOutOfMemory appears as 80000041.
    EXPECT_EQ(lines[0].text, "Failed to construct object; result = 80000041");
}

TYPED_TEST(InitializationStep, FailureWithoutTracerIsReturnedQuietly)
{
    using Made = typename TestFixture::Made;
    Made::init_result = orx::eInvalidState;
    // The tracer is present but set too high for an error, so the message is refused while the
    // result still reaches the caller.
    this->tracer.SetLevel(orx::kTraceCritical);  // refuses level 300
    void* out = &this->allocator;
    EXPECT_EQ(this->template Create<Made>(IWidget::interface_id, &out), orx::eInvalidState);
    EXPECT_TRUE(this->tracer.lines().empty());
    // A refused message must not leave a half-written record behind.
    EXPECT_EQ(this->tracer.open_records(), 0u);
}

TYPED_TEST(InitializationStep, ThrownCodesDestroyTheObjectAndASuccessCodeIsAFailure)
{
    using Made = typename TestFixture::Made;
    // Thrown codes and what the caller gets: sFalse and sOk both become eUnexpected, because no
    // object was handed out, while the error eInvalidState passes unchanged.
    const struct {
        result_t thrown;
        result_t returned;
    } cases[] = {{orx::sFalse, orx::eUnexpected},
                 {orx::sOk, orx::eUnexpected},
                 {orx::eInvalidState, orx::eInvalidState}};
    for (const auto& c : cases) {
        Made::init_result = c.thrown;
        Made::init_throws = true;
        void* out = &this->allocator;
        EXPECT_EQ(this->template Create<Made>(IWidget::interface_id, &out), c.returned)
            << c.thrown;
        EXPECT_EQ(out, &this->allocator);
    }
    // One call for each of the three cases; a failed step is not tried again.
    EXPECT_EQ(Made::init_calls, 3);
}

TYPED_TEST(InitializationStep, PositiveResultIsSuccess)
{
    using Made = typename TestFixture::Made;
    Made::init_result = orx::sFalse;
    void* out = nullptr;
    // The same sFalse that fails when thrown counts as success when returned, and the caller gets
    // sOk, not sFalse.
    ASSERT_EQ(this->template Create<Made>(IWidget::interface_id, &out), orx::sOk);
    static_cast<IWidget*>(out)->Release();
}

// The class factory object.

class ClassFactory : public ObjectCreation {};

TEST_F(ClassFactory, IsCountedAndAnswersOnlyItsOwnIds)
{
    void* out = nullptr;
    ASSERT_EQ(orx::CreateGenericObjectFactory<Widget>(&locator, orx::IObjectFactory::interface_id,
                                                      &out),
              orx::sOk);
    auto* factory = static_cast<orx::IObjectFactory*>(out);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1);
    EXPECT_EQ(factory->AddRef(), 2u) << "a new factory has count 1";
    EXPECT_EQ(factory->Release(), 1u);

    void* itself = nullptr;
    ASSERT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id, &itself), orx::sOk);
    EXPECT_EQ(itself, factory);
    EXPECT_EQ(factory->Release(), 1u) << "the query raised the count by one";
    // Each successful query raises the count from 1 to 2 and the Release after it brings it back,
    // so the last Release in this test gives 0.
    ASSERT_EQ(factory->QueryInterface(0, &itself), orx::sOk);
    EXPECT_EQ(itself, factory);
    factory->Release();

    void* miss = &out;
    // The factory does not answer for the interfaces of the class it makes; those belong to the
    // objects.
    EXPECT_EQ(factory->QueryInterface(IWidget::interface_id, &miss), orx::eNoInterface);
    EXPECT_EQ(miss, nullptr);

    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ClassFactory, CreatesObjectsByTheClassProcedure)
{
    orx::IObjectFactory* factory = nullptr;
    // A factory comes back only because the two ids are equal.
    ASSERT_EQ(orx::GetObjectFactoryForClass<Widget>(0x1234, &locator, 0x1234, &factory), orx::sOk);
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&locator, IGadget::interface_id, &out), orx::sOk);
    EXPECT_EQ(static_cast<IGadget*>(out)->Size(), 3);
    // The factory and the object count one each.
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 2);
    static_cast<IGadget*>(out)->Release();

    const std::int32_t before_miss = orx::ModuleObjectCount.load();
    out = &allocator;
    EXPECT_EQ(factory->CreateInstance(&locator, kUnimplementedId, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // An object was made and destroyed again for the failed query, so the count is back at the
    // value with the factory alone.
    EXPECT_EQ(orx::ModuleObjectCount.load(), before_miss);
    factory->Release();
}

// An exception of the initialisation step passes the creation procedure; the factory's
// CreateInstance is a boundary and maps it.
class ThrowingInitialization : public IWidget, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IWidget>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::SimpleObjectFactory>;
    int Value() override { return 0; }

protected:
    explicit ThrowingInitialization(orx::IServiceLocator*) {}
    ~ThrowingInitialization() = default;
    result_t Initialize() { throw std::length_error("too long"); }
};

TEST_F(ClassFactory, CreateInstanceLetsNoExceptionOut)
{
    orx::IObjectFactory* factory = nullptr;
    ASSERT_EQ(orx::GetObjectFactoryForClass<ThrowingInitialization>(1, &locator, 1, &factory),
              orx::sOk);
    void* out = &allocator;
    // A length_error maps to the out-of-memory code, unlike the runtime_error in the tests above,
    // which gives eUnknownException.
    EXPECT_EQ(factory->CreateInstance(&locator, 0, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, &allocator);
    factory->Release();
}

TEST_F(ClassFactory, EveryRequestMakesANewFactory)
{
    orx::IObjectFactory* first = nullptr;
    orx::IObjectFactory* second = nullptr;
    ASSERT_EQ(orx::GetObjectFactoryForClass<Widget>(5, &locator, 5, &first), orx::sOk);
    ASSERT_EQ(orx::GetObjectFactoryForClass<Widget>(5, &locator, 5, &second), orx::sOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 2);
    // Each factory has its own count, so both need a Release.
    first->Release();
    second->Release();
}

TEST_F(ClassFactory, SwitchMissStoresNull)
{
    orx::IObjectFactory* factory = reinterpret_cast<orx::IObjectFactory*>(&allocator);
    // The ids 5 and 6 differ, which gives the same answer as a class switch that does not know the
    // id.
    EXPECT_EQ(orx::GetObjectFactoryForClass<Widget>(5, &locator, 6, &factory),
              orx::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
    // The ids match here, so the null pointer is the reason for the refusal.
    EXPECT_EQ(orx::GetObjectFactoryForClass<Widget>(5, &locator, 5, nullptr), orx::eInvalidArg);
}

TEST_F(ClassFactory, FactoryAskedForAnotherInterfaceIsDestroyedAgain)
{
    void* out = &allocator;
    // The new factory holds the only reference, and the failed query must not leave it behind.
    // TearDown would see it in the module count.
    EXPECT_EQ(orx::CreateGenericObjectFactory<Widget>(&locator, IWidget::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ClassFactory, StaticFactoryIsNotCountedAndIgnoresReferences)
{
    orx::IObjectFactory* factory = orx::StaticObjectFactory<Widget>();
    EXPECT_EQ(orx::StaticObjectFactory<Widget>(), factory) << "one factory per process";
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(factory->AddRef(), 0u);
        EXPECT_EQ(factory->Release(), 0u);
    }
    // One Release more than a counted factory could bear: it would be gone now, while this one
    // goes on to serve the calls below.
    EXPECT_EQ(factory->Release(), 0u);

    void* itself = nullptr;
    // This query needs no Release, since the static factory keeps no count.
    ASSERT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id, &itself), orx::sOk);
    EXPECT_EQ(itself, factory);
    void* miss = &itself;
    EXPECT_EQ(factory->QueryInterface(IWidget::interface_id, &miss), orx::eNoInterface);
    EXPECT_EQ(miss, nullptr);

    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&locator, IWidget::interface_id, &out), orx::sOk);
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before + 1) << "only the object counts";
    static_cast<IWidget*>(out)->Release();
    EXPECT_EQ(orx::ModuleObjectCount.load(), count_before);
}

}  // namespace
