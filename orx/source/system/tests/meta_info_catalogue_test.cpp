// The descriptors of the services module: ids, field tables, type records and the defaults and
// copies of their generated operations.
#include "orx/meta_info_catalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "orx_test/counting_allocator.h"

namespace {

using orx::DescriptorOf;
using orx::MetaInfo;
using orx::MetaInfoField;
using orx_test::CountingAllocator;
namespace tw = orx::type_word;
namespace tc = orx::type_code;

// Collects the entries in front of the terminator, so the size of the result is also the index of
// the terminator. The table must not be null and must have a terminator, or the walk runs past its
// end.
std::vector<const MetaInfoField*> FieldsOf(const MetaInfo* descriptor)
{
    std::vector<const MetaInfoField*> fields;
    for (const MetaInfoField* f = descriptor->fields; f->type_word != tw::kTerminator; ++f)
        fields.push_back(f);
    return fields;
}

// The names of the fields, a base part as "(base)".
std::string NamesOf(const MetaInfo* descriptor)
{
    std::string names;
    for (const MetaInfoField* f : FieldsOf(descriptor)) {
        if (!names.empty())
            names += ' ';
        // A base part has a null name, which must not be appended to a string. OnStartSchedule,
        // for example, gives "(base) delayInSeconds".
        names += f->name ? f->name : "(base)";
    }
    return names;
}

// What is expected of one descriptor. The field list is in the form NamesOf gives: names in table
// order with one space between them, and an empty string for a table that holds the terminator
// alone.
struct CatalogueEntry {
    const MetaInfo* descriptor;
    std::uint32_t id;
    const char* name;
    std::size_t size;
    const char* fields;
};

// Ids and names are written out as literals, so a change in a descriptor shows up here. Most sizes
// come from sizeof, which checks the descriptor against the real type; the two empty records are
// given as 1. Letter case counts in field names: ThreadPoolSettings has maximumThreads,
// ThreadPoolParams has MaximumThreads. A new descriptor needs a row here and a higher count in the
// test below.
const CatalogueEntry kCatalogue[] = {
    {DescriptorOf<orx::ipv4_t>(), 0x58E5A230, "ipv4_t", sizeof(orx::ipv4_t), ""},
    {DescriptorOf<orx::ipv6_t>(), 0x5B61765E, "ipv6_t", sizeof(orx::ipv6_t), ""},
    {DescriptorOf<orx::ip_t>(), 0xB1550054, "ip_t", sizeof(orx::ip_t), ""},
    {DescriptorOf<orx::ipv4_endpoint_t>(), 0xFADBE59C, "ipv4_endpoint_t",
     sizeof(orx::ipv4_endpoint_t), ""},
    {DescriptorOf<orx::ipv6_endpoint_t>(), 0x16E07B03, "ipv6_endpoint_t",
     sizeof(orx::ipv6_endpoint_t), ""},
    {DescriptorOf<orx::ip_endpoint_t>(), 0x0202D02F, "ip_endpoint_t", sizeof(orx::ip_endpoint_t),
     ""},
    {DescriptorOf<orx::ScheduleBase>(), 0xA27CC0F9, "ScheduleBase", sizeof(orx::ScheduleBase),
     "flags executionCount postponeTime conditions timeType"},
    {DescriptorOf<orx::ScheduleConditions>(), 0xE3E842C7, "ScheduleConditions",
     sizeof(orx::ScheduleConditions),
     "from duration weekDays monthDays scheduleFrom scheduleTo"},
    {DescriptorOf<orx::OnStartSchedule>(), 0x6E3FBE91, "OnStartSchedule",
     sizeof(orx::OnStartSchedule), "(base) delayInSeconds"},
    {DescriptorOf<orx::SecondsSchedule>(), 0x874A7FAA, "SecondsSchedule",
     sizeof(orx::SecondsSchedule), "(base) periodInSeconds"},
    {DescriptorOf<orx::DailySchedule>(), 0x8AFDEF28, "DailySchedule", sizeof(orx::DailySchedule),
     "(base) periodInDays timeOfDay"},
    {DescriptorOf<orx::WeeklySchedule>(), 0xD6426858, "WeeklySchedule",
     sizeof(orx::WeeklySchedule), "(base) weekDays timeOfDay"},
    {DescriptorOf<orx::MonthlySchedule>(), 0xA8860BAE, "MonthlySchedule",
     sizeof(orx::MonthlySchedule), "(base) monthDays timeOfDay"},
    {DescriptorOf<orx::ExactTimeSchedule>(), 0x5AAF69C8, "ExactTimeSchedule",
     sizeof(orx::ExactTimeSchedule), "(base) exactTime"},
    {DescriptorOf<orx::ScheduleDescriptor>(), 0x141C3D6C, "ScheduleDescriptor",
     sizeof(orx::ScheduleDescriptor), "scheduleReceiverId scheduleId schedule"},
    {DescriptorOf<orx::ScheduleEntry>(), 0xD5974E38, "ScheduleEntry", sizeof(orx::ScheduleEntry),
     "schedule lastDeliveryTimeForStorage isDisabled"},
    {DescriptorOf<orx::SchedulerSettings>(), 0xFA494D3A, "SchedulerSettings",
     sizeof(orx::SchedulerSettings), "asyncConcurrentSchedulesProcessing"},
    {DescriptorOf<orx::ThreadManagerSettings>(), 0xB169848C, "ThreadManagerSettings",
     sizeof(orx::ThreadManagerSettings), "maximumThreads idleTimeout"},
    {DescriptorOf<orx::ThreadPoolSettings>(), 0x8447E76F, "ThreadPoolSettings",
     sizeof(orx::ThreadPoolSettings),
     "minimumThreads maximumThreads taskQueueMaxLength idleTimeout asyncReservation"},
    {DescriptorOf<orx::ThreadPoolParams>(), 0x31752E60, "ThreadPoolParams",
     sizeof(orx::ThreadPoolParams),
     "MinimumThreads MaximumThreads DefaultThreadPriority AllowTerminating TerminateTimeout "
     "YieldTimeout TasksQueueMaxLen MaxIdleTimeout"},
    {DescriptorOf<orx::DiskPartitionLocation>(), 0xB2A50D78, "DiskPartitionLocation",
     sizeof(orx::DiskPartitionLocation), "FirstSector LastSector"},
    {DescriptorOf<orx::LogicalDriveInfo>(), 0xE29CD1EB, "LogicalDriveInfo",
     sizeof(orx::LogicalDriveInfo),
     "DeviceType SerialNumber FileSystemType Clusters BytesPerCluster Bootable Removable"},
    {DescriptorOf<orx::PhysicalDiskGeometry>(), 0xA263242D, "PhysicalDiskGeometry",
     sizeof(orx::PhysicalDiskGeometry),
     "Cylinders TracksPerCylinder SectorsPerTrack BytesPerSector"},
    {DescriptorOf<orx::MemoryCacheSettings2>(), 0x554BA3B3, "MemoryCacheSettings2",
     sizeof(orx::MemoryCacheSettings2), "minimumCacheSize maximumCacheSize shrinkAgeLimit"},
    {DescriptorOf<orx::TransportProviderSettings>(), 0xDFA803EE, "TransportProviderSettings", 1,
     ""},
    {DescriptorOf<orx::ThreadBasedORPCServerFactorySettings>(), 0xAC96E8FA,
     "ThreadBasedORPCServerFactorySettings", sizeof(orx::ThreadBasedORPCServerFactorySettings),
     "maxProcessorThreads maxRequestQueueLength limitPerServer"},
    {DescriptorOf<orx::TransportConnectionInfo>(), 0xE9DF2714, "TransportConnectionInfo", 1, ""},
    {DescriptorOf<orx::TcpTransportConnectionInfo>(), 0x56428F2C, "TcpTransportConnectionInfo",
     sizeof(orx::TcpTransportConnectionInfo),
     "(base) localAddress localPort remoteAddress remotePort"},
    {DescriptorOf<orx::UdsTransportConnectionInfo>(), 0x27117C3B, "UdsTransportConnectionInfo",
     sizeof(orx::UdsTransportConnectionInfo), "(base) path"},
};

TEST(MetaInfoCatalogueTest, EveryDescriptorHasItsIdNameSizeAndFields)
{
    // The loop can check just the rows that exist, so the fixed count catches a row that was
    // dropped.
    ASSERT_EQ(std::size(kCatalogue), 29u);
    for (const CatalogueEntry& entry : kCatalogue) {
        ASSERT_NE(entry.descriptor, nullptr) << entry.name;
        EXPECT_EQ(entry.descriptor->serialization_id, entry.id) << entry.name;
        EXPECT_STREQ(entry.descriptor->type_name, entry.name);
        EXPECT_EQ(entry.descriptor->size, entry.size) << entry.name;
        // Even a type without fields needs a table, because NamesOf reads the first entry to find
        // the terminator. A null pointer therefore stops the test before that read.
        ASSERT_NE(entry.descriptor->fields, nullptr) << entry.name;
        EXPECT_NE(entry.descriptor->operations, nullptr) << entry.name;
        EXPECT_EQ(NamesOf(entry.descriptor), entry.fields) << entry.name;
        EXPECT_EQ(entry.descriptor->operations->Reserved(), orx::sOk) << entry.name;
    }
}

TEST(MetaInfoCatalogueTest, TableEndsAreTerminatorsWithEveryOtherWordZero)
{
    for (const CatalogueEntry& entry : kCatalogue) {
        // Stepping over the counted fields lands on the terminator. ScheduleBase has five fields,
        // so its end is fields[5]; for a type without fields it is fields[0].
        const MetaInfoField* end = entry.descriptor->fields + FieldsOf(entry.descriptor).size();
        EXPECT_EQ(end->code, 0u) << entry.name;
        EXPECT_EQ(end->name, nullptr) << entry.name;
        EXPECT_EQ(end->offset, 0u) << entry.name;
        EXPECT_EQ(end->size, 0u) << entry.name;
        EXPECT_EQ(end->hook, nullptr) << entry.name;
        EXPECT_EQ(end->type_record.record, nullptr) << entry.name;
        // The entries in front of the terminator are checked too: in these tables none has a
        // converter or a nonzero reserved word.
        for (const MetaInfoField* f : FieldsOf(entry.descriptor)) {
            EXPECT_EQ(f->converter, nullptr) << entry.name;
            EXPECT_EQ(f->reserved, 0u) << entry.name;
        }
    }
}

TEST(MetaInfoCatalogueTest, TheEmptyRecordsHoldOnlyTheTerminator)
{
    for (const MetaInfo* descriptor : {DescriptorOf<orx::TransportProviderSettings>(),
                                       DescriptorOf<orx::TransportConnectionInfo>()}) {
        EXPECT_EQ(descriptor->fields[0].type_word, tw::kTerminator);
        CountingAllocator allocator;
        void* made = descriptor->operations->Create(nullptr, &allocator);
        ASSERT_NE(made, nullptr);
        // A C++ object takes at least one byte even when its class has no members, so the
        // allocator is asked for 1 and not 0.
        EXPECT_EQ(allocator.size_of(made), 1u);
        // Destroy ends the object but leaves its memory alone. The block goes back to the
        // allocator in a separate step, which must come second.
        descriptor->operations->Destroy(made);
        allocator.Free(made);
    }
}

TEST(MetaInfoCatalogueTest, ABasePartHasNoNameOffsetOrSizeAndPointsAtTheBaseRecord)
{
    for (const MetaInfo* descriptor :
         {DescriptorOf<orx::OnStartSchedule>(), DescriptorOf<orx::DailySchedule>(),
          DescriptorOf<orx::ExactTimeSchedule>(), DescriptorOf<orx::TcpTransportConnectionInfo>(),
          DescriptorOf<orx::UdsTransportConnectionInfo>()}) {
        // The base part is the first entry of the table, in front of the type's own fields.
        const MetaInfoField& base = descriptor->fields[0];
        EXPECT_EQ(base.name, nullptr) << descriptor->type_name;
        EXPECT_EQ(base.offset, 0u) << descriptor->type_name;
        EXPECT_EQ(base.size, 0u) << descriptor->type_name;
        EXPECT_EQ(base.type_word, 0x20040080u) << descriptor->type_name;
        ASSERT_NE(base.type_record.record, nullptr);
        EXPECT_EQ(base.type_record.record->type_word, 0x20040080u);
        // The record points at a cell that holds the descriptor pointer, not at the descriptor
        // itself, so two dereferences are needed to reach it.
        const MetaInfo* base_descriptor = *base.type_record.record->descriptor_cell;
        // The field's own size is 0, so a reader learns which base it is from the code, which is
        // the base's serialization id, and how large it is from the type record.
        EXPECT_EQ(base.code, base_descriptor->serialization_id);
        EXPECT_EQ(base.type_record.record->size, base_descriptor->size);
    }
    // The loop compares descriptors with one another and would not notice if both sides changed
    // together. These two literals tie the codes to the ids of ScheduleBase and
    // TransportConnectionInfo in the catalogue.
    EXPECT_EQ(DescriptorOf<orx::DailySchedule>()->fields[0].code, 0xA27CC0F9u);
    EXPECT_EQ(DescriptorOf<orx::UdsTransportConnectionInfo>()->fields[0].code, 0xE9DF2714u);
}

TEST(MetaInfoCatalogueTest, TypeRecordsOfTheEmbeddableTypes)
{
    struct Case {
        const orx::FieldTypeRecord* record;
        std::uint32_t word;
        const MetaInfo* descriptor;
    };
    using orx::detail::GetFieldTypeRecord;
    // Three type words occur. The two types used as base parts have 0x20040080, the same word
    // their base entries carry; the schedule conditions and the schedule descriptor have
    // 0x20010000; the six address types have 0x60010000.
    const Case cases[] = {
        {GetFieldTypeRecord<orx::ScheduleBase>(), 0x20040080, DescriptorOf<orx::ScheduleBase>()},
        {GetFieldTypeRecord<orx::ScheduleConditions>(), 0x20010000,
         DescriptorOf<orx::ScheduleConditions>()},
        {GetFieldTypeRecord<orx::ScheduleDescriptor>(), 0x20010000,
         DescriptorOf<orx::ScheduleDescriptor>()},
        {GetFieldTypeRecord<orx::TransportConnectionInfo>(), 0x20040080,
         DescriptorOf<orx::TransportConnectionInfo>()},
        {GetFieldTypeRecord<orx::ipv4_t>(), 0x60010000, DescriptorOf<orx::ipv4_t>()},
        {GetFieldTypeRecord<orx::ipv6_t>(), 0x60010000, DescriptorOf<orx::ipv6_t>()},
        {GetFieldTypeRecord<orx::ip_t>(), 0x60010000, DescriptorOf<orx::ip_t>()},
        {GetFieldTypeRecord<orx::ipv4_endpoint_t>(), 0x60010000,
         DescriptorOf<orx::ipv4_endpoint_t>()},
        {GetFieldTypeRecord<orx::ipv6_endpoint_t>(), 0x60010000,
         DescriptorOf<orx::ipv6_endpoint_t>()},
        {GetFieldTypeRecord<orx::ip_endpoint_t>(), 0x60010000,
         DescriptorOf<orx::ip_endpoint_t>()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record->format_word, 2u) << c.descriptor->type_name;
        EXPECT_EQ(c.record->type_word, c.word) << c.descriptor->type_name;
        EXPECT_EQ(c.record->reserved, 0u);
        EXPECT_EQ(c.record->size, c.descriptor->size) << c.descriptor->type_name;
        EXPECT_EQ(c.record->container_ops, nullptr);
        EXPECT_EQ(c.record->value_ops, nullptr);
        ASSERT_NE(c.record->descriptor_cell, nullptr);
        // Pointers are compared, not contents: the cell must lead to the very descriptor that
        // DescriptorOf returns.
        EXPECT_EQ(*c.record->descriptor_cell, c.descriptor);
    }
    EXPECT_EQ(GetFieldTypeRecord<orx::TransportConnectionInfo>()->size, 1u);
}

// Where the conditions lie in a schedule object, measured on one.
std::size_t ConditionsOffset()
{
    // ScheduleBase is polymorphic and so not a standard-layout type, for which offsetof is not
    // guaranteed to work. The distance is taken in bytes between the member and the start of a
    // real object instead.
    const orx::ScheduleBase probe;
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&probe.conditions) -
                                    reinterpret_cast<const char*>(&probe));
}

TEST(MetaInfoCatalogueTest, FieldCodesWordsAndOffsets)
{
    // The index counts table entries, including a base part at 0. In TcpTransportConnectionInfo,
    // localAddress is therefore 1 and remotePort is 4.
    struct Case {
        const MetaInfo* descriptor;
        std::size_t index;
        std::uint32_t code;
        std::uint32_t word;
        std::size_t offset;
        std::size_t size;
    };
    using orx::ScheduleBase;
    using orx::ScheduleConditions;
    using orx::ScheduleDescriptor;
    using orx::ScheduleEntry;
    using orx::TcpTransportConnectionInfo;
    using orx::ThreadPoolParams;
    // An embedded record has its type's id as code and a field size of 0: entry 3 of ScheduleBase
    // carries 0xE3E842C7, the id of ScheduleConditions. The schedule pointer in ScheduleDescriptor
    // carries the id of ScheduleBase but has the size of the pointer object and another word. The
    // receiver id has the code of a single kInt8 with word 0x4000 and a size of 16, so the size
    // there covers the whole array.
    const Case cases[] = {
        {DescriptorOf<ScheduleBase>(), 3, 0xE3E842C7, 0x20010000, ConditionsOffset(), 0},
        {DescriptorOf<ScheduleConditions>(), 2, tc::kInt8, 0,
         offsetof(ScheduleConditions, weekDays), 1},
        {DescriptorOf<ScheduleConditions>(), 4, tc::kDateTime, 0,
         offsetof(ScheduleConditions, scheduleFrom), 8},
        {DescriptorOf<ScheduleDescriptor>(), 0, tc::kInt8, 0x4000,
         offsetof(ScheduleDescriptor, scheduleReceiverId), 16},
        {DescriptorOf<ScheduleDescriptor>(), 1, tc::kInt32, 0,
         offsetof(ScheduleDescriptor, scheduleId), 4},
        {DescriptorOf<ScheduleDescriptor>(), 2, 0xA27CC0F9, 0x00030000,
         offsetof(ScheduleDescriptor, schedule), sizeof(orx::SerObjectPtr)},
        {DescriptorOf<ScheduleEntry>(), 0, 0x141C3D6C, 0x20010000,
         offsetof(ScheduleEntry, schedule), 0},
        {DescriptorOf<ScheduleEntry>(), 1, tc::kDateTime, 0,
         offsetof(ScheduleEntry, lastDeliveryTimeForStorage), 8},
        {DescriptorOf<ScheduleEntry>(), 2, tc::kBool, 0, offsetof(ScheduleEntry, isDisabled), 1},
        {DescriptorOf<ThreadPoolParams>(), 3, tc::kBool, 0,
         offsetof(ThreadPoolParams, AllowTerminating), 1},
        {DescriptorOf<ThreadPoolParams>(), 7, tc::kInt32, 0,
         offsetof(ThreadPoolParams, MaxIdleTimeout), 4},
        {DescriptorOf<orx::MemoryCacheSettings2>(), 1, tc::kInt64, 0,
         offsetof(orx::MemoryCacheSettings2, maximumCacheSize), 8},
        {DescriptorOf<TcpTransportConnectionInfo>(), 1, tc::kString8, 0,
         offsetof(TcpTransportConnectionInfo, localAddress), sizeof(orx::string8_t)},
        {DescriptorOf<TcpTransportConnectionInfo>(), 4, tc::kInt16, 0,
         offsetof(TcpTransportConnectionInfo, remotePort), 2},
    };
    for (const Case& c : cases) {
        const MetaInfoField& field = c.descriptor->fields[c.index];
        EXPECT_EQ(field.code, c.code) << c.descriptor->type_name << " " << c.index;
        EXPECT_EQ(field.type_word, c.word) << c.descriptor->type_name << " " << c.index;
        EXPECT_EQ(field.offset, c.offset) << c.descriptor->type_name << " " << c.index;
        EXPECT_EQ(field.size, c.size) << c.descriptor->type_name << " " << c.index;
    }
}

TEST(MetaInfoCatalogueTest, ServerFactorySettingsDefaults)
{
    const auto* ops = DescriptorOf<orx::ThreadBasedORPCServerFactorySettings>()->operations;
    alignas(orx::ThreadBasedORPCServerFactorySettings) unsigned char memory[sizeof(
        orx::ThreadBasedORPCServerFactorySettings)];
    // The fill makes a default that was not written visible. In zeroed memory limitPerServer would
    // read as false even if Construct had skipped it.
    std::memset(memory, 0xEE, sizeof memory);
    // A null source asks for the default values; with a source, the same operation makes a copy.
    ops->Construct(memory, nullptr);
    const auto& settings = *reinterpret_cast<orx::ThreadBasedORPCServerFactorySettings*>(memory);
    EXPECT_EQ(settings.maxProcessorThreads, 8u);
    EXPECT_EQ(settings.maxRequestQueueLength, 10000u);
    EXPECT_FALSE(settings.limitPerServer);
    // The object lies in a local buffer, so it is destroyed in place and nothing is given back to
    // an allocator.
    ops->Destroy(memory);
}

// This type has no defaults of its own. Whoever builds one without a source must set each field
// before reading it, since the fields hold whatever the memory held.
TEST(MetaInfoCatalogueTest, ThreadPoolParamsBuiltWithoutSourceKeepTheirMemory)
{
    const auto* ops = DescriptorOf<orx::ThreadPoolParams>()->operations;
    alignas(orx::ThreadPoolParams) unsigned char memory[sizeof(orx::ThreadPoolParams)];
    std::memset(memory, 0x5A, sizeof memory);
    ops->Construct(memory, nullptr);
    for (const unsigned char byte : memory)
        EXPECT_EQ(byte, 0x5A);
    // A null target must be accepted as well; the check is that the call returns.
    ops->Construct(nullptr, nullptr);
}

TEST(MetaInfoCatalogueTest, CreateWithAFailingAllocatorGivesNull)
{
    CountingAllocator allocator;
    // Create reports a failed allocation by returning null and does not throw, so its callers have
    // to test the pointer.
    allocator.FailAllAllocs();
    for (const CatalogueEntry& entry : kCatalogue)
        EXPECT_EQ(entry.descriptor->operations->Create(nullptr, &allocator), nullptr) << entry.name;
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

// Schedule objects made and freed through the descriptors, in memory from counting allocators.
class ScheduleOpsTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so by now each block and each
    // allocator reference must have been given back. A block freed through the wrong allocator
    // shows up as a foreign free.
    void TearDown() override
    {
        for (const CountingAllocator* allocator : {&a_, &b_}) {
            EXPECT_EQ(allocator->live_blocks(), 0u);
            EXPECT_EQ(allocator->refs(), 0u);
            EXPECT_EQ(allocator->foreign_frees(), 0);
        }
    }

    template <class T>
    static const orx::MetaInfoOps& Ops()
    {
        return *DescriptorOf<T>()->operations;
    }

    // Takes the object apart through T's descriptor and then returns the block. The allocator must
    // be the one that was passed to Create.
    template <class T>
    static void Free(void* object, CountingAllocator& allocator)
    {
        Ops<T>().Destroy(object);
        allocator.Free(object);
    }

    // A descriptor whose schedule is a daily schedule in memory from `allocator`.
    static void HoldDaily(orx::ScheduleDescriptor& descriptor, CountingAllocator& allocator,
                          std::uint32_t period)
    {
        auto* daily = static_cast<orx::DailySchedule*>(
            Ops<orx::DailySchedule>().Create(nullptr, &allocator));
        daily->periodInDays = period;
        // The schedule pointer takes over the object. It is given the descriptor and the allocator
        // because it needs them later to destroy, clone and free a schedule whose concrete type it
        // does not know, and it holds a reference on the allocator meanwhile.
        descriptor.schedule.Attach(daily, DescriptorOf<orx::DailySchedule>(), &allocator);
    }

    CountingAllocator a_;
    CountingAllocator b_;
};

TEST_F(ScheduleOpsTest, AKindBuiltWithoutSourceGetsTheScheduleDefaults)
{
    for (const MetaInfo* descriptor :
         {DescriptorOf<orx::ScheduleBase>(), DescriptorOf<orx::OnStartSchedule>(),
          DescriptorOf<orx::SecondsSchedule>(), DescriptorOf<orx::DailySchedule>(),
          DescriptorOf<orx::WeeklySchedule>(), DescriptorOf<orx::MonthlySchedule>(),
          DescriptorOf<orx::ExactTimeSchedule>()}) {
        void* made = descriptor->operations->Create(nullptr, &a_);
        ASSERT_NE(made, nullptr);
        // The block has the size of the concrete kind, not that of ScheduleBase.
        EXPECT_EQ(a_.size_of(made), descriptor->size);
        // Create returns an untyped pointer to the whole object. Reading it as ScheduleBase relies
        // on the base part lying at offset 0 in each of these kinds.
        const auto* schedule = static_cast<const orx::ScheduleBase*>(made);
        EXPECT_EQ(schedule->flags, 0u);
        EXPECT_EQ(schedule->executionCount, 0u);
        EXPECT_EQ(schedule->postponeTime, 0u);
        EXPECT_EQ(schedule->timeType, 0u);
        EXPECT_EQ(schedule->conditions.from, 0u);
        EXPECT_EQ(schedule->conditions.duration, 0u);
        // The defaults for the days are full masks, not zero: 127 has the low 7 bits set and
        // 0x7FFFFFFF the low 31. The other fields start at 0.
        EXPECT_EQ(schedule->conditions.weekDays, 127u);
        EXPECT_EQ(schedule->conditions.monthDays, 0x7FFFFFFFu);
        EXPECT_EQ(schedule->conditions.scheduleFrom, 0);
        EXPECT_EQ(schedule->conditions.scheduleTo, 0);
        descriptor->operations->Destroy(made);
        a_.Free(made);
    }
}

TEST_F(ScheduleOpsTest, CopiesKeepTheirKindAndAssignmentKeepsTheTarget)
{
    orx::DailySchedule daily;
    daily.periodInDays = 3;
    daily.timeOfDay = 3600;
    daily.flags = 1;
    void* copy = Ops<orx::DailySchedule>().Create(&daily, &a_);
    const auto* made = static_cast<const orx::ScheduleBase*>(copy);
    // The base pointer must still lead to a DailySchedule, which shows that the copy was built as
    // its own kind and not cut down to the base part.
    ASSERT_NE(dynamic_cast<const orx::DailySchedule*>(made), nullptr);
    EXPECT_EQ(static_cast<const orx::DailySchedule*>(made)->timeOfDay, 3600u);
    EXPECT_EQ(made->flags, 1u);

    orx::ScheduleBase base;
    // The source comes first and the target second. Just the base part is copied: flags arrive,
    // while periodInDays and timeOfDay have no place in the target, whose type stays ScheduleBase.
    Ops<orx::ScheduleBase>().Assign(&daily, &base);
    EXPECT_EQ(base.flags, 1u);
    EXPECT_EQ(typeid(base), typeid(orx::ScheduleBase));
    // Destroying through the base descriptor reaches the kind's own destructor.
    Free<orx::ScheduleBase>(copy, a_);
}

TEST_F(ScheduleOpsTest, ADescriptorBuiltWithoutSourceIsEmpty)
{
    alignas(orx::ScheduleDescriptor) unsigned char memory[sizeof(orx::ScheduleDescriptor)];
    // With this fill, an id or pointer that Construct leaves unset is not mistaken for a zero or
    // null default.
    std::memset(memory, 0xCD, sizeof memory);
    Ops<orx::ScheduleDescriptor>().Construct(memory, nullptr);
    auto& descriptor = *reinterpret_cast<orx::ScheduleDescriptor*>(memory);
    for (const std::uint8_t byte : descriptor.scheduleReceiverId)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(descriptor.schedule.get(), nullptr);
    EXPECT_EQ(descriptor.schedule.descriptor(), nullptr);
    EXPECT_EQ(descriptor.schedule.allocator(), nullptr);
    Ops<orx::ScheduleDescriptor>().Destroy(memory);
}

TEST_F(ScheduleOpsTest, AnEntryBuiltWithoutSourceHasNoTimes)
{
    void* made = Ops<orx::ScheduleEntry>().Create(nullptr, &a_);
    const auto& entry = *static_cast<const orx::ScheduleEntry*>(made);
    for (const std::int64_t time : {entry.nextTime, entry.fireTime, entry.lastDelivery}) {
        // Both checks are on the same 64 bits, once read as unsigned and once as signed. The value
        // is not 0, so code that looks for an unset time must not compare these three members with
        // 0.
        EXPECT_EQ(static_cast<std::uint64_t>(time), 0xFE624E212AC17FFFull);
        EXPECT_EQ(time, -116444736000000001);
    }
    // The time kept for storage has a different default from the three above: it starts at 0.
    EXPECT_EQ(entry.lastDeliveryTimeForStorage, 0);
    EXPECT_EQ(entry.state, 0);
    EXPECT_FALSE(entry.isDisabled);
    EXPECT_TRUE(entry.schedule.schedule.empty());
    Free<orx::ScheduleEntry>(made, a_);
}

TEST_F(ScheduleOpsTest, ACopyOfADescriptorClonesTheScheduleIntoTheSourceAllocator)
{
    orx::ScheduleDescriptor source;
    source.scheduleId = 5;
    source.scheduleReceiverId[3] = 9;
    HoldDaily(source, a_, 4);

    // Two allocators are in play: the new descriptor itself is placed in memory from b_, while the
    // schedule inside it is cloned into a_, where the source keeps its own.
    void* copy = Ops<orx::ScheduleDescriptor>().Create(&source, &b_);
    const auto& made = *static_cast<const orx::ScheduleDescriptor*>(copy);
    EXPECT_TRUE(b_.owns(copy));
    EXPECT_EQ(made.scheduleId, 5u);
    EXPECT_EQ(made.scheduleReceiverId[3], 9);
    ASSERT_NE(made.schedule.get(), nullptr);
    // The clone is a separate object, so changing or freeing one descriptor's schedule leaves the
    // other's alone.
    EXPECT_NE(made.schedule.get(), source.schedule.get());
    EXPECT_TRUE(a_.owns(made.schedule.get()));
    EXPECT_EQ(made.schedule.descriptor(), DescriptorOf<orx::DailySchedule>());
    EXPECT_EQ(static_cast<const orx::DailySchedule*>(made.schedule.get())->periodInDays, 4u);
    // One reference belongs to the source's schedule pointer and one to the copy's.
    EXPECT_EQ(a_.refs(), 2u);

    // The copy's destruction releases its own clone and its allocator reference.
    Free<orx::ScheduleDescriptor>(copy, b_);
    // What remains is the source's own schedule and its reference; they go when the source leaves
    // the scope.
    EXPECT_EQ(a_.live_blocks(), 1u);
    EXPECT_EQ(a_.refs(), 1u);
}

TEST_F(ScheduleOpsTest, AssignmentReplacesTheHeldScheduleAndEmptiesOnAnEmptySource)
{
    orx::ScheduleDescriptor source;
    HoldDaily(source, a_, 1);
    orx::ScheduleDescriptor target;
    HoldDaily(target, b_, 2);

    // The target gives up its old schedule together with the block and the reference in b_. It
    // then holds a clone in a_, because the allocator follows the source and not the target.
    Ops<orx::ScheduleDescriptor>().Assign(&source, &target);
    EXPECT_EQ(b_.live_blocks(), 0u);
    EXPECT_EQ(b_.refs(), 0u);
    EXPECT_EQ(target.schedule.allocator(), &a_);
    EXPECT_EQ(static_cast<const orx::DailySchedule*>(target.schedule.get())->periodInDays, 1u);

    const orx::ScheduleDescriptor empty;
    Ops<orx::ScheduleDescriptor>().Assign(&empty, &target);
    EXPECT_TRUE(target.schedule.empty());
    EXPECT_EQ(target.schedule.allocator(), nullptr);
    // a_ held two blocks after the first assignment, the source's schedule and the target's clone.
    // Assigning the empty descriptor frees the clone, which leaves 1.
    EXPECT_EQ(a_.live_blocks(), 1u);
}

TEST_F(ScheduleOpsTest, AssigningADescriptorToItselfKeepsTheSchedule)
{
    orx::ScheduleDescriptor descriptor;
    HoldDaily(descriptor, a_, 6);
    void* held = descriptor.schedule.get();
    Ops<orx::ScheduleDescriptor>().Assign(&descriptor, &descriptor);
    // The pointer must be unchanged. Freeing the held schedule before cloning would destroy the
    // source as well, since both sides are the same descriptor here.
    EXPECT_EQ(descriptor.schedule.get(), held);
    EXPECT_EQ(static_cast<const orx::DailySchedule*>(held)->periodInDays, 6u);
    EXPECT_EQ(a_.live_blocks(), 1u);
}

TEST_F(ScheduleOpsTest, ASourceScheduleHeldWithoutAllocatorCannotBeCopied)
{
    orx::DailySchedule daily;
    orx::ScheduleDescriptor source;
    // The schedule is a local object and no allocator is named, so there is nothing a clone could
    // be allocated from.
    source.schedule.Attach(&daily, DescriptorOf<orx::DailySchedule>(), nullptr);
    orx::ScheduleDescriptor target;
    EXPECT_THROW(Ops<orx::ScheduleDescriptor>().Assign(&source, &target), std::bad_alloc);
    // Here the failure comes from the schedule inside, after b_ has been asked for the descriptor,
    // and it surfaces as an exception rather than as null. The block from b_ must be returned on
    // the way out, which the next check confirms.
    EXPECT_THROW(Ops<orx::ScheduleDescriptor>().Create(&source, &b_), std::bad_alloc);
    EXPECT_EQ(b_.live_blocks(), 0u);
    // The pointer has to let go of the local object before it is destroyed; otherwise the schedule
    // would be destroyed through the pointer and again at the end of its own scope.
    source.schedule.Detach();
}

TEST(ConnectionRecordOpsTest, CopiesShareEachSourceStringsAllocator)
{
    CountingAllocator strings;
    const auto& ops = *DescriptorOf<orx::TcpTransportConnectionInfo>()->operations;
    orx::TcpTransportConnectionInfo source;
    // The text is too long for the string's inline storage, so its characters lie in memory from
    // the allocator. The remote address below is given no allocator, which lets the test tell the
    // two cases apart in one record.
    source.localAddress = orx::string8_t("a local address longer than inline", &strings);
    source.localPort = 80;
    source.remoteAddress = orx::string8_t("10.1.2.3");
    source.remotePort = 8080;
    {
        orx::TcpTransportConnectionInfo copy;
        // Construct builds into memory that holds no live object, so the default-built copy is
        // ended first. The object built in its place is then destroyed as usual at the end of the
        // scope.
        ops.Destroy(&copy);
        ops.Construct(&copy, &source);
        EXPECT_EQ(copy.localAddress, source.localAddress);
        // The characters are copied, although the allocator is shared.
        EXPECT_NE(copy.localAddress.data(), source.localAddress.data());
        EXPECT_EQ(copy.localAddress.allocator(), &strings);
        EXPECT_EQ(copy.remoteAddress.allocator(), nullptr);
        EXPECT_EQ(copy.localPort, 80);
        EXPECT_EQ(copy.remotePort, 8080);
        // The source's local address holds one reference and the copy's the other. The count falls
        // back to 1 when the copy leaves the scope.
        EXPECT_EQ(strings.refs(), 2u);
    }
    EXPECT_EQ(strings.refs(), 1u);

    alignas(orx::UdsTransportConnectionInfo) unsigned char memory[sizeof(
        orx::UdsTransportConnectionInfo)];
    // Built without a source, the path is empty and has no allocator, so no allocator has to be
    // supplied for the default state.
    DescriptorOf<orx::UdsTransportConnectionInfo>()->operations->Construct(memory, nullptr);
    auto& uds = *reinterpret_cast<orx::UdsTransportConnectionInfo*>(memory);
    EXPECT_TRUE(uds.path.empty());
    EXPECT_EQ(uds.path.allocator(), nullptr);
    DescriptorOf<orx::UdsTransportConnectionInfo>()->operations->Destroy(memory);
}

}  // namespace
