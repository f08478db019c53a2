/*
 * Checks who owns what in a holder that keeps an object pointer, a descriptor with the operations
 * of the type, and an allocator on which it takes a reference. Copying clones the object through
 * the descriptor, while moving, attaching and detaching hand the same object over. Sample counts
 * its live instances and the allocators count blocks and references, so the fixture can check
 * after each test that nothing is left behind, even where the test body does not look.
 */
#include "orx/ser_object_ptr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

#include "orx_test/counting_allocator.h"

namespace {

using orx::SerObjectPtr;
using orx_test::CountingAllocator;

// live is constructions minus destructions. The copy constructor has to count too, or destroying a
// clone would take the number below zero; assignment makes no object and can stay defaulted.
struct Sample {
    static inline int live = 0;

    explicit Sample(std::uint32_t v = 0) : value(v) { ++live; }
    Sample(const Sample& other) : value(other.value) { ++live; }
    Sample& operator=(const Sample&) = default;
    ~Sample() { --live; }

    std::uint32_t value;
};

// The generated operations of Sample, counting what the holder asks of them.
class SampleOps final : public orx::MetaInfoOps {
public:
    // A null place is ignored, and a null source gives a default Sample with value 0.
    void Construct(void* place, const void* source) const override
    {
        if (!place)
            return;
        if (source)
            ::new (place) Sample(*static_cast<const Sample*>(source));
        else
            ::new (place) Sample();
    }

    // When the allocator refuses, this returns null and constructs nothing; CopyFrom reports that
    // as std::bad_alloc.
    void* Create(const void* source, orx::IAllocator* allocator) const override
    {
        void* memory = allocator->Alloc(sizeof(Sample));
        if (memory)
            Construct(memory, source);
        return memory;
    }

    // Ends the object's life but leaves its memory alone, so the owner still has to give the block
    // back to the allocator.
    void Destroy(void* object) const override
    {
        ++destroys;
        static_cast<Sample*>(object)->~Sample();
    }

    void Assign(const void* source, void* destination) const override
    {
        *static_cast<Sample*>(destination) = *static_cast<const Sample*>(source);
    }

    orx::result_t Reserved() const override { return orx::sOk; }

    // Mutable because Destroy is const. It counts only destructions made through the descriptor,
    // not those of prototypes or objects on the stack.
    mutable int destroys = 0;
};

class SerObjectPtrTest : public ::testing::Test {
protected:
    // The counter is static and would otherwise carry over from a test that failed.
    void SetUp() override { Sample::live = 0; }

    // Runs when the holders local to the test body are already gone, while the allocators, being
    // members, still exist.
    void TearDown() override
    {
        EXPECT_EQ(Sample::live, 0);
        for (const CountingAllocator* allocator : {&a_, &b_, &c_}) {
            EXPECT_EQ(allocator->live_blocks(), 0u);
            EXPECT_EQ(allocator->foreign_frees(), 0);
            EXPECT_EQ(allocator->refs(), 0u);
        }
    }

    // A Sample in memory from `allocator`, owned by the holder returned.
    SerObjectPtr Make(std::uint32_t value, CountingAllocator& allocator)
    {
        // The prototype dies on return, so each call leaves one live Sample, the one in the
        // allocator's block.
        const Sample prototype(value);
        return SerObjectPtr(ops_.Create(&prototype, &allocator), &descriptor_, &allocator);
    }

    static std::uint32_t ValueOf(const SerObjectPtr& p) { return static_cast<Sample*>(p.get())->value; }

    CountingAllocator a_;
    CountingAllocator b_;
    CountingAllocator c_;
    SampleOps ops_;
    orx::MetaInfo descriptor_{0x5A3B1E01u, "Sample", sizeof(Sample), nullptr, &ops_};
};

TEST_F(SerObjectPtrTest, CopyClonesIntoTheSourceAllocatorAndDropsTheOldObject)
{
    const SerObjectPtr source = Make(42, a_);
    SerObjectPtr target = Make(7, b_);
    // The old 7 is destroyed and its block and reference go back to b_. The clone lives in a_,
    // which then has two references, one for each holder, and two Samples are live: the source and
    // the clone.
    target.CopyFrom(source);

    EXPECT_NE(target.get(), source.get());
    EXPECT_EQ(ValueOf(target), 42u);
    EXPECT_EQ(target.descriptor(), &descriptor_);
    EXPECT_EQ(target.allocator(), &a_);
    EXPECT_TRUE(a_.owns(target.get()));
    EXPECT_EQ(a_.refs(), 2u);
    EXPECT_EQ(b_.refs(), 0u);
    EXPECT_EQ(b_.live_blocks(), 0u);
    EXPECT_EQ(ops_.destroys, 1);
    EXPECT_EQ(Sample::live, 2);
}

TEST_F(SerObjectPtrTest, CopyIntoAnAllocatorTheCallerGives)
{
    const SerObjectPtr source = Make(5, a_);
    SerObjectPtr target;
    target.CopyFrom(source, &c_);
    EXPECT_EQ(ValueOf(target), 5u);
    EXPECT_EQ(target.allocator(), &c_);
    EXPECT_TRUE(c_.owns(target.get()));
    // With an allocator given, the clone does not touch a_, whose single reference is still the
    // source's.
    EXPECT_EQ(a_.refs(), 1u);
}

TEST_F(SerObjectPtrTest, CopyConstructionAndAssignment)
{
    SerObjectPtr source = Make(3, a_);
    SerObjectPtr copy(source);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(ValueOf(copy), 3u);

    void* held = source.get();
    const orx::SerObjectPtr& same = source;
    // Assigning a holder to itself must keep the object; destroying the old one first would leave
    // nothing to copy from.
    source = same;
    EXPECT_EQ(source.get(), held);
    EXPECT_EQ(ops_.destroys, 0);

    SerObjectPtr moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(ValueOf(moved), 3u);
    // The move passes the reference along with the object: there were two before, and there are
    // two now, for source and moved.
    EXPECT_EQ(a_.refs(), 2u);
}

// Copying from an empty holder clears the descriptor and the allocator as well, unlike Reset,
// which keeps both.
TEST_F(SerObjectPtrTest, AnEmptySourceEmptiesTheTarget)
{
    const SerObjectPtr empty;
    SerObjectPtr target = Make(9, b_);
    target.CopyFrom(empty);
    EXPECT_EQ(target.get(), nullptr);
    EXPECT_EQ(target.descriptor(), nullptr);
    EXPECT_EQ(target.allocator(), nullptr);
    EXPECT_EQ(ops_.destroys, 1);
    EXPECT_EQ(b_.live_blocks(), 0u);
}

// Three ways a clone can fail: no allocator to take memory from, an allocator that refuses, and no
// descriptor to copy with. In each the target keeps its object, so the clone must be complete
// before the old object is dropped.
TEST_F(SerObjectPtrTest, CopyWithoutMemoryThrowsAndKeepsTheTarget)
{
    Sample on_stack(1);
    const SerObjectPtr unowned(&on_stack, &descriptor_, nullptr);
    SerObjectPtr target = Make(2, b_);
    void* held = target.get();
    EXPECT_THROW(target.CopyFrom(unowned), std::bad_alloc);
    EXPECT_EQ(target.get(), held);

    const SerObjectPtr source = Make(3, a_);
    a_.FailAllocAt(1);
    EXPECT_THROW(target.CopyFrom(source), std::bad_alloc);
    EXPECT_EQ(target.get(), held);
    EXPECT_EQ(target.allocator(), &b_);
    EXPECT_EQ(ValueOf(target), 2u);

    // Looks at the source's object without owning it, since its allocator is null; otherwise both
    // holders would free the same block.
    const SerObjectPtr undescribed(source.get(), nullptr, nullptr);
    EXPECT_THROW(target.CopyFrom(undescribed, &c_), std::bad_alloc);
    EXPECT_EQ(target.get(), held);
}

TEST_F(SerObjectPtrTest, ResetDestroysAndFreesOnlyAnOwnedObject)
{
    SerObjectPtr owned = Make(1, a_);
    owned.Reset();
    EXPECT_EQ(owned.get(), nullptr);
    EXPECT_EQ(ops_.destroys, 1);
    EXPECT_EQ(a_.live_blocks(), 0u);
    // The descriptor stays as the type expected from a later read, and so does the allocator.
    EXPECT_EQ(owned.descriptor(), &descriptor_);
    EXPECT_EQ(owned.allocator(), &a_);

    Sample on_stack(8);
    SerObjectPtr unowned(&on_stack, &descriptor_, nullptr);
    // A null allocator marks the object as not owned: the holder forgets the pointer and does not
    // call Destroy, so the count stays at 1.
    unowned.Reset();
    EXPECT_EQ(unowned.get(), nullptr);
    EXPECT_EQ(ops_.destroys, 1);
    EXPECT_EQ(on_stack.value, 8u);
}

TEST_F(SerObjectPtrTest, AnUntypedObjectWithoutDescriptorIsOnlyFreed)
{
    void* memory = a_.Alloc(sizeof(Sample));
    ::new (memory) Sample(4);
    SerObjectPtr holder(memory, nullptr, &a_);
    holder.Reset();
    EXPECT_EQ(a_.live_blocks(), 0u);
    EXPECT_EQ(Sample::live, 1);  // its destructor did not run
    // The block is freed but the Sample was never counted down, so the count is cleared by hand
    // for the check in TearDown.
    Sample::live = 0;
}

struct Shape {
    static inline int destroyed = 0;
    virtual ~Shape() { ++destroyed; }
};

// Its counter hides the one in Shape, so each destructor counts for its own class and the test can
// see that both ran.
struct Square final : Shape {
    static inline int destroyed = 0;
    ~Square() override { ++destroyed; }
};

TEST_F(SerObjectPtrTest, APolymorphicObjectWithoutDescriptorIsDestroyedThroughItsVirtualDestructor)
{
    Shape::destroyed = Square::destroyed = 0;
    {
        // The holder knows only Shape and has no descriptor, yet the virtual destructor runs
        // Square's part and then Shape's, before the block goes back to a_.
        orx::SerObjectPtrT<Shape> holder(::new (a_.Alloc(sizeof(Square))) Square, nullptr, &a_);
        EXPECT_EQ(a_.refs(), 1u);
    }
    EXPECT_EQ(Square::destroyed, 1);
    EXPECT_EQ(Shape::destroyed, 1);
    EXPECT_EQ(a_.live_blocks(), 0u);
}

TEST_F(SerObjectPtrTest, AttachTakesAnObjectAndItsAllocator)
{
    SerObjectPtr holder = Make(1, a_);
    const Sample prototype(6);
    // Attach first has to let go of what the holder had: the old Sample, its block and the
    // reference on a_.
    holder.Attach(ops_.Create(&prototype, &b_), &descriptor_, &b_);
    EXPECT_EQ(ValueOf(holder), 6u);
    EXPECT_EQ(holder.allocator(), &b_);
    EXPECT_EQ(a_.refs(), 0u);
    EXPECT_EQ(a_.live_blocks(), 0u);
    EXPECT_EQ(b_.refs(), 1u);

    holder.Attach(holder.get(), &descriptor_, &b_);  // the same object again stays alive
    EXPECT_EQ(ValueOf(holder), 6u);
    EXPECT_EQ(b_.refs(), 1u);

    // Detach gives the object up without destroying it, so the test must do both steps itself:
    // Destroy first, then Free on the allocator it came from.
    void* detached = holder.Detach();
    EXPECT_EQ(holder.get(), nullptr);
    ops_.Destroy(detached);
    b_.Free(detached);
}

}  // namespace
