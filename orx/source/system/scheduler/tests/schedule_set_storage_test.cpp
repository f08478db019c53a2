// The schedule store saved through the storage serializer into an XML file and loaded back:
// every kind with its state and fire time, stored documents that are damaged, files that are
// missing or no document, and writes that fail.
#include <gtest/gtest.h>

#include "orx_test/file_contents.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orx/generic_object_factory.h"
#include "orx/ixml_storage_factory.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "schedule_kinds.h"
#include "schedule_set.h"
#include "schedule_test_support.h"
#include "xml_storage_factory.h"

namespace {

using orx::DateTime;
using orx::IStorage;
using orx::objptr_t;
using orx::ScheduleEntry;
using orx::scheduler::ScheduleSet;
using namespace orx::scheduler::entry_state;
using scheduler_test::Contains;
using scheduler_test::MakeSchedule;
using scheduler_test::ReceiverId;

// Round trips run a ScheduleSet against a real XML file in a temporary folder, with an allocator,
// a tracer and a service locator that the tests can inspect. A test either fills a set and saves
// it, or writes rows node by node through the serializer, then reads the nodes back or loads them
// into a new set. Row numbers tie the two sides together: rows are stored in set order without the
// deleted ones, and a load numbers them in stored order. The fixture also demands that every test
// gives back its objects, blocks and locator references.
class StoredSchedulesTest : public ::testing::Test {
protected:
    // The object count is taken before anything is created, so that TearDown can compare against
    // it. The allocator and tracer must be in the locator before the services and the XML factory
    // are built from it.
    void SetUp() override
    {
        objects_before_ = orx::ModuleObjectCount.load();
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        services_ = std::make_unique<scheduler_test::StorageServices>(locator_);
        xml_ = orx_test::CreateByFactory<orx::XmlStorageFactory, orx::IXmlStorageFactory>(&locator_);
        ASSERT_TRUE(xml_);
    }

    // The factory and the services are released first, because they would otherwise still count as
    // live objects and locator references. Storages, sets and schedules are locals of the test
    // bodies and are gone by now; one kept in a fixture member would have to be reset here too.
    void TearDown() override
    {
        xml_.reset();
        services_.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
    }

    orx::IStorageSerializer* serializer() const { return services_->serializer(); }

    // The XML storage over the file `name` of the test's folder; null when it does not open.
    objptr_t<IStorage> Open(const std::string& name, bool read_only)
    {
        // The result of the open is dropped on purpose: callers see a failure as a null storage,
        // and the missing-file test hands that null on to the load.
        const orx::string_t units = scheduler_test::Utf16Path(folder_.File(name));
        objptr_t<IStorage> storage;
        xml_->OpenFromFile(&units, read_only, storage.Ref());
        return storage;
    }

    // The node of the stored rows, made when the document has none.
    static objptr_t<IStorage> Rows(IStorage& storage)
    {
        objptr_t<IStorage> rows;
        // A failed open is taken to mean that the node does not exist yet. Making it needs a
        // writable storage, so this is called only while a test prepares a file.
        if (orx::Failed(storage.OpenChild("schedules", rows.Ref()))) {
            EXPECT_EQ(storage.CreateChild("schedules", rows.Ref()), orx::sOk);
        }
        return rows;
    }

    static objptr_t<IStorage> Child(IStorage& parent, std::uint32_t index)
    {
        objptr_t<IStorage> child;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. A failure is recorded here and the test goes on.
        EXPECT_EQ(parent.OpenChildAt(index, child.Ref()), orx::sOk) << index;
        return child;
    }

    static objptr_t<IStorage> Child(IStorage& parent, const char* name)
    {
        objptr_t<IStorage> child;
        EXPECT_EQ(parent.OpenChild(name, child.Ref()), orx::sOk) << name;
        return child;
    }

    // The node of the schedule object of the stored row `index`.
    static objptr_t<IStorage> StoredSchedule(IStorage& rows, std::uint32_t index)
    {
        // The path follows the members of the entry, entry.schedule.schedule: the row node, its
        // "schedule" descriptor, then the "schedule" object inside that. Values such as
        // periodInSeconds sit on this last node, while the type id of the row itself sits on the
        // row node.
        return Child(*Child(*Child(rows, index), "schedule"), "schedule");
    }

    // Writes `entry` as one more stored row, as the store writes its rows.
    void Store(IStorage& rows, const ScheduleEntry& entry)
    {
        // Every row node has the same name, "descriptor", so rows can be told apart only by index,
        // which is the order of the Store calls.
        objptr_t<IStorage> node;
        ASSERT_EQ(rows.CreateChild("descriptor", node.Ref()), orx::sOk);
        ASSERT_EQ(serializer()->Serialize(
                      orx::ObjectDescriptorPair{&entry, orx::DescriptorOf<ScheduleEntry>()},
                      node.get()),
                  orx::sOk);
    }

    // The stored row `index` read back as it was written.
    ScheduleEntry StoredRow(IStorage& rows, std::uint32_t index)
    {
        ScheduleEntry entry;
        // The wrapper points at a local variable. Detach has to come before the wrapper is
        // destroyed, so that it does not treat the entry on the stack as an object of its own.
        orx::SerObjectPtr into(&entry, orx::DescriptorOf<ScheduleEntry>(), nullptr);
        EXPECT_EQ(serializer()->Deserialize(into, Child(rows, index).get()), orx::sOk);
        into.Detach();
        return entry;
    }

    // Builds a row that was never delivered, which is stored as -1. Tests that need a delivery
    // overwrite lastDeliveryTimeForStorage afterwards.
    ScheduleEntry Entry(std::uint8_t receiver, std::uint32_t id,
                        orx::SerObjectPtrT<orx::ScheduleBase> schedule)
    {
        ScheduleEntry entry;
        // Fills all 16 bytes with the one value, so receiver 2 appears in the traces as
        // 02020202-0202-0202-0202-020202020202. The same number given to ReceiverId finds the row
        // again after a load.
        std::memset(entry.schedule.scheduleReceiverId, receiver, 16);
        entry.schedule.scheduleId = id;
        entry.schedule.schedule = schedule;
        entry.lastDeliveryTimeForStorage = -1;
        return entry;
    }

    // The period is the only thing that differs between these schedules, so the tests use it as a
    // mark to tell which one was kept or stored.
    orx::SerObjectPtrT<orx::ScheduleBase> Periodic(std::uint32_t period)
    {
        return MakeSchedule<orx::SecondsSchedule>(&allocator_, [&](orx::SecondsSchedule& s) {
            s.timeType = 1;
            s.periodInSeconds = period;
        });
    }

    // The allocator, tracer and locator are declared before the services and the factory that use
    // them, so they are destroyed after them.
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx_test::TempFolder folder_;
    std::unique_ptr<scheduler_test::StorageServices> services_;
    objptr_t<orx::IXmlStorageFactory> xml_;
    std::int32_t objects_before_ = 0;
};

TEST_F(StoredSchedulesTest, EveryKindComesBackWithItsStateAndFireTime)
{
    const auto schedules = scheduler_test::SteadySchedules(&allocator_);
    // Row numbers follow the order of the SetSchedule calls. With n steady schedules, rows 0 to
    // n-1 belong to receiver 1, row n is the delivered one, n+1 the removed one and n+2 the missed
    // one.
    const std::uint32_t delivered_row = static_cast<std::uint32_t>(schedules.size());
    const DateTime delivered = DateTime::Current();
    // Holds the rows as the save left them, for comparison with the loaded set once the first set
    // is gone.
    std::vector<orx::scheduler::RowView> saved;
    {
        // The storage and the set live only in this block, so the second half works from a newly
        // opened storage and not from objects still in memory.
        objptr_t<IStorage> storage = Open("schedules.xml", false);
        ASSERT_TRUE(storage);
        ScheduleSet set(&tracer_, &allocator_);
        for (std::uint32_t i = 0; i < schedules.size(); ++i)
            ASSERT_EQ(set.SetSchedule(ReceiverId(1), i, schedules[i].schedule), orx::sOk)
                << schedules[i].name;
        // Delivered at its exact time: disabled, with its delivery time.
        const auto exact = MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [](auto& s) {
            s.timeType = 1;
            s.conditions.scheduleFrom = 1;
            // The time is already past when the schedule is set, so the row can be marked done
            // right away.
            s.exactTime = orx::scheduler::ToStoredTime(DateTime::Current()) - 10000000;
        });
        ASSERT_EQ(set.SetSchedule(ReceiverId(2), 1, exact), orx::sOk);
        // MarkDone takes a row number, not a receiver and an id, so it relies on this schedule
        // having landed directly behind the steady ones.
        ASSERT_EQ(set.MarkDone(static_cast<std::int32_t>(delivered_row), delivered), orx::sOk);
        ASSERT_EQ(set.SetSchedule(ReceiverId(3), 1, Periodic(30)), orx::sOk);
        // Removal keeps the row in the set, marked kDeleted. That is why the copy loop below has
        // to filter.
        ASSERT_EQ(set.RemoveSchedule(ReceiverId(3), 1), orx::sOk);
        // Past and never delivered: due again in the next store.
        const auto missed = MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [](auto& s) {
            s.timeType = 1;
            s.conditions.scheduleFrom = 1;
            s.exactTime = orx::scheduler::ToStoredTime(DateTime::Current()) - 10000000;
        });
        ASSERT_EQ(set.SetSchedule(ReceiverId(4), 1, missed), orx::sOk);
        ASSERT_EQ(set.SaveToStorage(storage.get(), serializer()), orx::sOk);
        EXPECT_FALSE(set.IsDirty());
        // Leaves out the same rows as the save does, so an index into `saved` is also the index of
        // the stored row and of the loaded row. The delivered row keeps its number because the
        // removed one comes after it.
        for (std::size_t i = 0; i < set.RowCount(); ++i)
            if ((set.Row(i).state & kDeleted) == 0)
                saved.push_back(set.Row(i));
        EXPECT_EQ(saved[delivered_row].state, 0);
        EXPECT_TRUE(saved[delivered_row].is_disabled);
        // The last steady schedule is disabled although it was never marked done, so the
        // comparison after the load covers both ways of being disabled.
        EXPECT_TRUE(saved[schedules.size() - 1].is_disabled);
    }

    objptr_t<IStorage> storage = Open("schedules.xml", false);
    ASSERT_TRUE(storage);
    // The removed row is not stored; a row never delivered stores -1.
    objptr_t<IStorage> rows = Child(*storage, "schedules");
    std::uint32_t stored = 0;
    ASSERT_EQ(rows->GetChildCount(&stored), orx::sOk);
    EXPECT_EQ(stored, saved.size());
    EXPECT_EQ(StoredRow(*rows, 0).lastDeliveryTimeForStorage, -1);
    EXPECT_EQ(StoredRow(*rows, delivered_row).lastDeliveryTimeForStorage,
              orx::scheduler::ToStoredTime(delivered));

    // These two times enclose the construction of the set, not the load. Fire times that count
    // from the start are measured from the moment the set is constructed, so a start time taken
    // during the load could fall outside the bounds checked below.
    const DateTime before_load = DateTime::Current();
    ScheduleSet loaded(&tracer_, &allocator_);
    const DateTime after_load = DateTime::Current();
    ASSERT_EQ(loaded.LoadFromStorage(storage.get(), serializer()), orx::sOk);
    ASSERT_EQ(loaded.RowCount(), saved.size());
    for (std::uint32_t i = 0; i < saved.size(); ++i) {
        const orx::scheduler::RowView row = loaded.Row(i);
        EXPECT_EQ(row.state, saved[i].state) << i;
        EXPECT_EQ(row.is_disabled, saved[i].is_disabled) << i;
        EXPECT_EQ(row.last_delivery.ticks(), saved[i].last_delivery.ticks()) << i;
    }
    for (std::uint32_t i = 0; i < schedules.size(); ++i) {
        const auto& expected = schedules[i];
        const DateTime fire = loaded.Row(i).fire_time;
        // A schedule whose `later` is neither of the two values tested here gets no check of its
        // fire time, only of its state and its content.
        if (expected.later == scheduler_test::LaterFireTime::kSame) {
            EXPECT_EQ(fire.ticks(), saved[i].fire_time.ticks()) << expected.name;
        } else if (expected.later == scheduler_test::LaterFireTime::kAfterStart) {
            // Converts seconds to ticks: a delay of 5 seconds becomes 50000000. The start lies
            // somewhere between the two clock readings, so the fire time is checked against a
            // range and not one value.
            const std::int64_t delay = expected.delay_seconds * 10000000LL;
            EXPECT_GE(fire.ticks(), (before_load + delay).ticks()) << expected.name;
            EXPECT_LE(fire.ticks(), (after_load + delay).ticks()) << expected.name;
        }
        orx::SerObjectPtrT<orx::ScheduleBase> back;
        ASSERT_EQ(loaded.GetSchedule(ReceiverId(1), i, &back), orx::sOk) << expected.name;
        // Compares the content of the schedules, since the loaded one is a different object from
        // the one that was set.
        EXPECT_TRUE(scheduler_test::SameSchedule(back, expected.schedule)) << expected.name;
    }
    // The delivered row has no next time any more.
    EXPECT_FALSE(orx::scheduler::IsValid(loaded.Row(delivered_row).fire_time));
    orx::SerObjectPtrT<orx::ScheduleBase> removed;
    EXPECT_EQ(loaded.GetSchedule(ReceiverId(3), 1, &removed), orx::eNotFound);
    std::vector<orx::FiredSchedule> due;
    ASSERT_EQ(loaded.GetFiredSchedules(DateTime::Current(), &due), orx::sOk);
    // Only the missed row may be due. The delivered row has no fire time left, and a steady
    // schedule that came back already due would raise this count.
    ASSERT_EQ(due.size(), 1u);
    EXPECT_TRUE(due[0].receiver == ReceiverId(4));
}

TEST_F(StoredSchedulesTest, DamagedRowsAreSkippedOrStopTheLoad)
{
    // Each case adds to a file that already holds one good row, and names a piece of trace and the
    // result of the load. A row that is skipped still gives sOk; only the last case ends the load
    // with an error.
    const struct {
        const char* name;
        // Called when the good row is already at index 0, so the first row a case stores has index
        // 1.
        std::function<void(IStorage& rows)> damage;
        std::string trace;
        orx::result_t result;
    } cases[] = {
        {"a second row of the same pair",
         [this](IStorage& rows) { Store(rows, Entry(1, 1, Periodic(90))); },
         "sched\tDuplicated schedule entry found: r_01010101-0101-0101-0101-010101010101.1\n",
         orx::sOk},
        {"a schedule of another described type",
         [this](IStorage& rows) {
             // The row is stored intact first, then the type id of its schedule object is
             // overwritten with that of SchedulerSettings, a described type that is no schedule.
             // The trace reports the id that was found.
             Store(rows, Entry(2, 1, Periodic(60)));
             orx::Variant id;
             id.Set<orx::vtUInt32>(orx::MetaInfoTraits<orx::SchedulerSettings>::kId);
             ASSERT_EQ(StoredSchedule(rows, 1)->SetValue("unique_id", &id, nullptr),
                       orx::sOk);
         },
         "sched\tUnknown schedule type SerId=4199107898 - skip\n", orx::sOk},
        {"a row without its schedule",
         [this](IStorage& rows) {
             // With no schedule object there is no type to read, and the trace shows the id as 0.
             Store(rows, Entry(2, 1, orx::SerObjectPtrT<orx::ScheduleBase>()));
         },
         "sched\tUnknown schedule type SerId=0 - skip\n", orx::sOk},
        {"a period of 0",
         [this](IStorage& rows) {
             // The zero is put into the stored node directly, after a valid row was written, so
             // the load meets it as a damaged value in a sound document.
             Store(rows, Entry(2, 1, Periodic(60)));
             orx::Variant period;
             period.Set<orx::vtInt32>(0);
             ASSERT_EQ(StoredSchedule(rows, 1)->SetValue("periodInSeconds", &period, nullptr),
                       orx::sOk);
         },
         "sched\tInvalid schedule entry found: r_02020202-0202-0202-0202-020202020202.1 - skip\n",
         orx::sOk},
        {"a daily period past its bound",
         [this](IStorage& rows) {
             Store(rows, Entry(2, 1, MakeSchedule<orx::DailySchedule>(&allocator_, [](orx::DailySchedule& d) {
                                   // Storing does not check the bound: Store expects sOk for this
                                   // row, and the value is refused only when it is loaded.
                                   d.periodInDays = 21350399;
                               })));
         },
         "sched\tInvalid schedule entry found: r_02020202-0202-0202-0202-020202020202.1 - skip\n",
         orx::sOk},
        {"an exact time after year 9999",
         [this](IStorage& rows) {
             Store(rows, Entry(2, 1, MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [](orx::ExactTimeSchedule& e) {
                                   e.exactTime = std::numeric_limits<std::int64_t>::max();
                               })));
         },
         "sched\tInvalid schedule entry found: r_02020202-0202-0202-0202-020202020202.1 - skip\n",
         orx::sOk},
        {"a delivery after year 9999",
         [this](IStorage& rows) {
             ScheduleEntry late = Entry(2, 1, Periodic(60));
             // The constant itself is already refused as a delivery time, so for this field the
             // limit is exclusive.
             late.lastDeliveryTimeForStorage = orx::scheduler::kLatestStoredTime;
             Store(rows, late);
         },
         "sched\tInvalid schedule entry found: r_02020202-0202-0202-0202-020202020202.1 - skip\n",
         orx::sOk},
        {"a row of another type",
         [this](IStorage& rows) {
             // Two rows are added and the type id is changed on the node of the first one, not on
             // its schedule. The intact row behind it must not appear in the set, which shows that
             // the load stops there and does not skip.
             Store(rows, Entry(2, 1, Periodic(60)));
             Store(rows, Entry(3, 1, Periodic(60)));
             orx::Variant id;
             id.Set<orx::vtUInt32>(orx::MetaInfoTraits<orx::SchedulerSettings>::kId);
             ASSERT_EQ(Child(rows, 1)->SetValue("unique_id", &id, nullptr), orx::sOk);
         },
         "sched\tCannot load schedule descriptor. code=0x8000004a\n", orx::eNotMatched},
    };
    for (const auto& c : cases) {
        // Every case has a file of its own, so no case sees the rows of another.
        const std::string file = std::string(c.name) + ".xml";
        {
            objptr_t<IStorage> storage = Open(file, false);
            ASSERT_TRUE(storage) << c.name;
            objptr_t<IStorage> rows = Rows(*storage);
            Store(*rows, Entry(1, 1, Periodic(60)));
            c.damage(*rows);
            // The rows must be committed before the block ends, because the load below opens the
            // file anew and read only.
            ASSERT_EQ(storage->Commit(), orx::sOk) << c.name;
        }
        // Drops what was traced while the file was prepared, so a match can come only from opening
        // and loading it.
        tracer_.clear();
        objptr_t<IStorage> storage = Open(file, true);
        ASSERT_TRUE(storage) << c.name;
        ScheduleSet set(&tracer_, &allocator_);
        EXPECT_EQ(set.LoadFromStorage(storage.get(), serializer()), c.result) << c.name;
        EXPECT_TRUE(Contains(tracer_.joined(), c.trace)) << c.name << "\n" << tracer_.joined();
        // The good row before the damaged one is kept, and only it.
        ASSERT_EQ(set.RowCount(), 1u) << c.name;
        orx::SerObjectPtrT<orx::ScheduleBase> kept;
        ASSERT_EQ(set.GetSchedule(ReceiverId(1), 1, &kept), orx::sOk) << c.name;
        // A period of 60 marks the first row. In the duplicate case the second row for the same
        // pair has 90, so this shows that the first one wins and is not overwritten.
        EXPECT_EQ(orx::scheduler::ScheduleAs<orx::SecondsSchedule>(kept).periodInSeconds, 60u)
            << c.name;
    }
}

TEST_F(StoredSchedulesTest, AMissingOrUnreadableFileLoadsTheDefaults)
{
    const struct {
        const char* name;
        const char* content;  // null: no file
        bool read_only;
        orx::result_t result;
        const char* trace;
    } cases[] = {
        {"no file, read only", nullptr, true, orx::eNotFound,
         "sched\tEmpty storage detected - use default configuration. code=0x8000004c\n"},
        {"no document", "plain text", false, orx::eNotFound,
         "sched\tEmpty storage detected - use default configuration. code=0x8000004c\n"},
        {"no file, writable", nullptr, false, orx::sOk, ""},
        // Read only, the node of the schedules cannot be made: nothing is stored.
        {"a document without schedules", "<settings />\n", true, orx::eNotFound,
         "sched\tCannot add node \"schedules\". code=0x8000004b\n"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.name) + ".xml";
        // A null content leaves the file absent, which differs from a file whose content cannot be
        // read as a document.
        if (c.content) {
            FILE* out = std::fopen(folder_.File(file).c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(c.content, out);
            // Closing writes out the buffered text, so it has to happen before the storage opens
            // the file.
            std::fclose(out);
        }
        tracer_.clear();
        // The storage is not asserted here, since it may be null: a load from a null storage has
        // to report eNotFound and leave the set empty.
        objptr_t<IStorage> storage = Open(file, c.read_only);
        ScheduleSet set(&tracer_, &allocator_);
        EXPECT_EQ(set.LoadFromStorage(storage.get(), serializer()), c.result) << c.name;
        EXPECT_TRUE(Contains(tracer_.joined(), c.trace)) << c.name;
        EXPECT_EQ(set.RowCount(), 0u) << c.name;
    }
    ScheduleSet set(&tracer_, &allocator_);
    objptr_t<IStorage> storage = Open("no serializer.xml", false);
    // The missing partner is reported differently by the two directions: a load without a
    // serializer gives eNotFound, a save without a storage or without a serializer gives
    // eNotReady.
    EXPECT_EQ(set.LoadFromStorage(storage.get(), nullptr), orx::eNotFound);
    EXPECT_EQ(set.SaveToStorage(nullptr, serializer()), orx::eNotReady);
    EXPECT_EQ(set.SaveToStorage(storage.get(), nullptr), orx::eNotReady);
    EXPECT_TRUE(Contains(tracer_.joined(),
                         "sched\tCannot prepare storage to save schedules. code=0x80000063\n"));
}

TEST_F(StoredSchedulesTest, ARowWithoutFurtherTimeAtLoadIsReused)
{
    {
        objptr_t<IStorage> storage = Open("done.xml", false);
        ASSERT_TRUE(storage);
        // Delivered at its exact time: no next time, and deleted when done.
        const std::int64_t exact = orx::scheduler::ToStoredTime(DateTime::Current());
        auto done = Entry(1, 1, MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [&](auto& s) {
                              s.timeType = 1;
                              s.conditions.scheduleFrom = 1;
                              s.flags = orx::scheduler::kDeleteWhenDone;
                              s.exactTime = exact;
                          }));
        done.lastDeliveryTimeForStorage = exact;
        Store(*Rows(*storage), done);
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    objptr_t<IStorage> storage = Open("done.xml", true);
    ScheduleSet set(&tracer_, &allocator_);
    ASSERT_EQ(set.LoadFromStorage(storage.get(), serializer()), orx::sOk);
    ASSERT_EQ(set.RowCount(), 1u);
    // The load marks the finished row as deleted in memory only; the storage is open read only.
    // The state has no kUnsaved and no kReplaced, unlike a row taken out by RemoveSchedule.
    EXPECT_EQ(set.Row(0).state, kDeleted);
    ASSERT_EQ(set.SetSchedule(ReceiverId(2), 2, Periodic(60)), orx::sOk);
    // The schedule of another receiver takes over row 0, so the count stays at 1 instead of
    // growing to 2.
    EXPECT_EQ(set.RowCount(), 1u);
    EXPECT_EQ(set.Row(0).state, kUnsaved | kReplaced);
}

TEST_F(StoredSchedulesTest, ARemovedRowIsNotReusedEvenAfterASave)
{
    objptr_t<IStorage> storage = Open("removed.xml", false);
    ASSERT_TRUE(storage);
    ScheduleSet set(&tracer_, &allocator_);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Periodic(60)), orx::sOk);
    ASSERT_EQ(set.RemoveSchedule(ReceiverId(1), 1), orx::sOk);
    // An explicit removal sets all three flags, where the finished row of the test above has
    // kDeleted alone.
    EXPECT_EQ(set.Row(0).state, kDeleted | kUnsaved | kReplaced);
    // Removing an id that was never set counts as success.
    EXPECT_EQ(set.RemoveSchedule(ReceiverId(1), 99), orx::sOk);
    ASSERT_EQ(set.SaveToStorage(storage.get(), serializer()), orx::sOk);
    // Starts at 1 so that the 0 expected below can come only from the call.
    std::uint32_t stored = 1;
    ASSERT_EQ(Child(*storage, "schedules")->GetChildCount(&stored), orx::sOk);
    // The "schedules" node is written even when there is no row to put in it.
    EXPECT_EQ(stored, 0u);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 2, Periodic(60)), orx::sOk);
    // The removed row keeps its place as row 0 after the save, and the new schedule becomes row 1.
    EXPECT_EQ(set.RowCount(), 2u);
}

// A save writes a new node and replaces the stored one only once every row is written: a failed
// save leaves the stored rows as they were, keeps the store dirty and reports the failure.
TEST_F(StoredSchedulesTest, AFailedSaveKeepsTheStoredRowsAndTheStoreDirty)
{
    objptr_t<IStorage> storage = Open("full.xml", false);
    ASSERT_TRUE(storage);
    // Wraps the real serializer and passes calls through until a failure is requested, so the
    // first save with it succeeds and gives the reference state.
    scheduler_test::FailingSerializer failing(serializer());
    ScheduleSet set(&tracer_, &allocator_);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Periodic(60)), orx::sOk);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 2, Periodic(90)), orx::sOk);
    ASSERT_EQ(set.SaveToStorage(storage.get(), &failing), orx::sOk);
    const std::string saved = orx_test::ReadFileBytes(folder_.File("full.xml"));
    // Now the set differs from the file in both ways: the first row is changed and a third one is
    // new. The set holds periods 120, 90 and 30, while the file still has 60 and 90.
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Periodic(120)), orx::sOk);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 3, Periodic(30)), orx::sOk);

    // Reads through the storage that is still open, so it shows the nodes in memory. The
    // comparison of the file bytes covers the disk separately, because a half-written node could
    // be left in either place.
    const auto stored_periods = [&] {
        objptr_t<IStorage> rows = Child(*storage, "schedules");
        std::uint32_t count = 0;
        EXPECT_EQ(rows->GetChildCount(&count), orx::sOk);
        std::vector<std::uint32_t> periods;
        for (std::uint32_t i = 0; i < count; ++i) {
            const ScheduleEntry row = StoredRow(*rows, i);
            // The cast is valid only because every schedule in this test comes from Periodic. The
            // copy of the row stays alive while its schedule is read.
            periods.push_back(static_cast<const orx::SecondsSchedule*>(row.schedule.schedule.get())
                                  ->periodInSeconds);
        }
        return periods;
    };
    // Fails at the first, the middle and the last of the three rows. At 3, two rows have already
    // been written to the new node and must not show up in the stored ones.
    for (const int failing_row : {1, 2, 3}) {
        // The failure is requested again in every round and applies to one save: the last save of
        // the test uses the same serializer without resetting it and has to succeed.
        failing.FailSerializeAt(failing_row, orx::eOutOfSpace);
        EXPECT_EQ(set.SaveToStorage(storage.get(), &failing), orx::eOutOfSpace) << failing_row;
        // The set has to stay dirty, or the changes would be taken as saved and never written.
        EXPECT_TRUE(set.IsDirty());
        EXPECT_EQ(stored_periods(), (std::vector<std::uint32_t>{60, 90})) << failing_row;
        EXPECT_EQ(orx_test::ReadFileBytes(folder_.File("full.xml")), saved) << failing_row;
    }
    EXPECT_TRUE(Contains(tracer_.joined(), "sched\tCannot save schedule descriptor. code=0x80000062\n"));

    // A storage that cannot take the new node is left alone too.
    objptr_t<IStorage> read_only = Open("full.xml", true);
    ASSERT_TRUE(read_only);
    // Only the failure is checked, not its code. The file is opened a second time here, while the
    // writable storage stays open for the last save.
    EXPECT_TRUE(orx::Failed(set.SaveToStorage(read_only.get(), &failing)));
    EXPECT_TRUE(set.IsDirty());
    EXPECT_EQ(orx_test::ReadFileBytes(folder_.File("full.xml")), saved);

    // The next save writes every row.
    EXPECT_EQ(set.SaveToStorage(storage.get(), &failing), orx::sOk);
    EXPECT_FALSE(set.IsDirty());
    // A successful save clears the flags that the change of this row had set.
    EXPECT_EQ(set.Row(0).state, 0);
    // The changed schedule keeps its place, so 120 stands where 60 was, and the new one follows at
    // the end.
    EXPECT_EQ(stored_periods(), (std::vector<std::uint32_t>{120, 90, 30}));
}

}  // namespace
