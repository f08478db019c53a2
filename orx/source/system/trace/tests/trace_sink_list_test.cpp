/*
 * Checks a trace sink that hands each record on to a list of other sinks. SetUp creates the object
 * by class id and holds it by two interfaces: the list face adds and removes sinks, the sink face
 * takes the records. The target sinks count their references, which shows what the list holds at
 * any moment and that it lets go of everything when it is destroyed. Order, duplicates, failures
 * and changes during writes are covered as well.
 */
#include "orx/trace_sink_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "orx_test/capturing_sink.h"
#include "orx_test/pthread_failures.h"
#include "trace_sink_test_support.h"

namespace {

using orx::ITraceSink;
using orx::ITraceSinkList;
using trace_test::Line;

// Adds its tag to a shared log for every record it gets.
class TaggingSink final : public ITraceSink {
public:
    // Keeps a reference to the log, so the string must outlive the sink. Several sinks share one
    // log, and that makes their order visible.
    TaggingSink(char tag, std::string& log) : tag_(tag), log_(log) {}

    std::uint32_t AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing: the sinks live on the stack of the test, which reads the
    // count afterwards.
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        *out = nullptr;
        if (iid != 0 && iid != ITraceSink::interface_id)
            return orx::eNoInterface;
        *out = static_cast<ITraceSink*>(this);
        AddRef();
        return orx::sOk;
    }
    orx::result_t Write(const orx::TraceRecord* /*record*/) override
    {
        // Appends without a lock, so this sink suits tests with a single writing thread.
        log_.push_back(tag_);
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }

private:
    char tag_;
    std::string& log_;
    std::atomic<std::uint32_t> refs_{0};
};

class TraceSinkListTest : public trace_test::LocatorFixture {
protected:
    void SetUp() override
    {
        sink_ = trace_test::CreateByClassId<orx::TraceSinkList, ITraceSink>(
            orx::kTraceSinkListClassId, &locator_);
        ASSERT_TRUE(sink_);
        list_ = trace_test::Face<ITraceSinkList>(sink_);
        ASSERT_TRUE(list_);
    }

    void TearDown() override
    {
        // Both pointers must go before the counts are read, since either one keeps the list and
        // its entries alive.
        list_.reset();
        sink_.reset();
        // The list released every sink it held.
        EXPECT_EQ(first_.refs(), 0u);
        EXPECT_EQ(second_.refs(), 0u);
    }

    // Declared before the list pointers and so destroyed after them; the list can still release
    // its entries if a test ends early.
    orx_test::CapturingSink first_;
    orx_test::CapturingSink second_;
    orx::objptr_t<ITraceSink> sink_;
    orx::objptr_t<ITraceSinkList> list_;
};

TEST_F(TraceSinkListTest, AnswersAsASinkAndAsAList)
{
    trace_test::ExpectFaces(sink_.get(), {0, ITraceSink::interface_id, 0x70C7905A},
                            {0x918A05EE, 0xFFE4F9EC});
}

TEST_F(TraceSinkListTest, PassesEachRecordToEverySinkInOrderAndIgnoresTheirResults)
{
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    ASSERT_EQ(list_->Add(&second_), orx::sOk);
    // The first sink now fails each write. The second must get the record all the same, and the
    // caller must see success.
    first_.set_result(orx::eOutOfSpace);
    Line line("p:", "body");
    EXPECT_EQ(sink_->Write(line.get()), orx::sOk);
    ASSERT_EQ(first_.count(), 1u);
    ASSERT_EQ(second_.count(), 1u);
    EXPECT_EQ(second_.records()[0].prefix, "p:");
    EXPECT_EQ(second_.records()[0].body, "body");
}

TEST_F(TraceSinkListTest, SinksGetRecordsInTheOrderAddedAndARemovalKeepsTheOthersOrder)
{
    std::string log;
    TaggingSink a('a', log);
    TaggingSink b('b', log);
    TaggingSink c('c', log);
    // One sink is listed twice with another between, so the log tells which of its entries a
    // removal takes.
    for (TaggingSink* sink : {&a, &b, &a, &c})
        ASSERT_EQ(list_->Add(sink), orx::sOk);
    Line line("", "in order");
    ASSERT_EQ(sink_->Write(line.get()), orx::sOk);
    EXPECT_EQ(log, "abac");

    // The first entry of a goes; b, the second a and c keep their places.
    ASSERT_EQ(list_->Remove(&a), orx::sOk);
    log.clear();
    ASSERT_EQ(sink_->Write(line.get()), orx::sOk);
    // Had the later entry of a been removed, this would read "abc".
    EXPECT_EQ(log, "bac");

    // The list goes before the sinks of this test.
    list_.reset();
    sink_.reset();
    EXPECT_EQ(a.refs() + b.refs() + c.refs(), 0u);
}

TEST_F(TraceSinkListTest, AnEmptyListWritesNothingAndSucceeds)
{
    Line line("", "nobody hears this");
    EXPECT_EQ(sink_->Write(line.get()), orx::sOk);
}

TEST_F(TraceSinkListTest, ASinkAddedTwiceGetsEveryRecordTwiceAndOneRemoveTakesOneEntry)
{
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    ASSERT_EQ(list_->Add(&second_), orx::sOk);
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    // Each entry holds a reference of its own, so a sink added twice has two.
    EXPECT_EQ(first_.refs(), 2u);
    Line line("", "twice");
    sink_->Write(line.get());
    EXPECT_EQ(first_.count(), 2u);

    EXPECT_EQ(list_->Remove(&first_), orx::sOk);
    EXPECT_EQ(first_.refs(), 1u);
    sink_->Write(line.get());
    // Two records from the first write and one from the second, as a single entry is left.
    EXPECT_EQ(first_.count(), 3u);
    EXPECT_EQ(second_.count(), 2u);
}

TEST_F(TraceSinkListTest, RefusesNullAndUnlistedSinks)
{
    EXPECT_EQ(list_->Add(nullptr), orx::eInvalidArg);
    EXPECT_EQ(list_->Remove(nullptr), orx::eInvalidArg);
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    EXPECT_EQ(list_->Remove(&second_), orx::eNotFound);
    EXPECT_EQ(list_->Remove(&first_), orx::sOk);
    // The only entry went with the call before, so the same sink now counts as unlisted.
    EXPECT_EQ(list_->Remove(&first_), orx::eNotFound);
}

TEST_F(TraceSinkListTest, AFullAllocatorLeavesTheListUnchanged)
{
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    // Comes after the first Add, which needs memory itself; the next one must then fail.
    allocator_.FailAllAllocs();
    EXPECT_EQ(list_->Add(&second_), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    // A sink that was refused must not keep a reference from the attempt.
    EXPECT_EQ(second_.refs(), 0u);
    Line line("", "after the failure");
    sink_->Write(line.get());
    EXPECT_EQ(first_.count(), 1u);
    EXPECT_EQ(second_.count(), 0u);
}

TEST_F(TraceSinkListTest, ALockThatCannotBeMadeHandsOutNoList)
{
    // Makes the list's lock fail at its creation. The factory must then return no object and leave
    // the line checked below in the tracer.
    orx_test::FailNextPthreadRwlockInit(EAGAIN);
    EXPECT_FALSE((trace_test::CreateByClassId<orx::TraceSinkList, ITraceSink>(
        orx::kTraceSinkListClassId, &locator_)));
    EXPECT_EQ(tracer_.joined(), "Failed to construct object; result = 8000006c\n");
}

TEST_F(TraceSinkListTest, WritersRunWhileSinksAreAddedAndRemoved)
{
    ASSERT_EQ(list_->Add(&first_), orx::sOk);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i)
        writers.emplace_back([&] {
            Line line("", "concurrent");
            // Writing comes before the test of `stop`, so each thread writes at least once even if
            // the main loop is done before it starts. The count check at the end relies on that.
            do
                sink_->Write(line.get());
            while (!stop.load());
        });
    for (int i = 0; i < 200; ++i) {
        // Only the second sink comes and goes. The first stays listed, so the writers have a
        // target throughout.
        ASSERT_EQ(list_->Add(&second_), orx::sOk);
        ASSERT_EQ(list_->Remove(&second_), orx::sOk);
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    // Read after the joins, when no write can be using the sink any more; each Add was matched by
    // a Remove.
    EXPECT_EQ(second_.refs(), 0u);
    EXPECT_GT(first_.count(), 0u);
}

}  // namespace
