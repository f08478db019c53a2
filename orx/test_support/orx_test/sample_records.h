// A described test record that uses every field form the serializers know: plain numbers,
// texts and times, an inline byte array and a byte vector, a Variant, a container of plain
// values and one of embedded objects, an embedded object, a value type with its own hook, and
// a polymorphic object held through a SerObjectPtr; and the descriptors a reader of it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orx/basic_string.h"
#include "orx/generated_meta_info_ops.h"
#include "orx/meta_info.h"
#include "orx/meta_info_catalogue.h"
#include "orx/ser_object_ptr.h"
#include "orx/variant.h"
#include "orx/vector.h"
#include "orx/vector_container_ops.h"
#include "orx_test/plain_vector_ops.h"

namespace orx_test {

struct SampleRecord {
    std::int32_t number = 0;
    std::int64_t wide = 0;
    double real = 0;
    bool flag = false;
    std::int64_t time = 0;
    orx::string8_t text8;
    orx::string_t text16;
    std::uint8_t bytes[8] = {};
    orx::vector_t<std::uint8_t> blob;
    orx::Variant any;
    orx::vector_t<std::int32_t> numbers;
    orx::vector_t<orx::ScheduleConditions> conditions;
    orx::ScheduleConditions embedded{};
    orx::ip_endpoint_t endpoint{};
    orx::SerObjectPtr object;
};

inline constexpr std::uint32_t kSampleRecordId = 0x7E570001;

namespace sample_detail {

namespace tc = orx::type_code;
namespace tw = orx::type_word;

template <class T>
constexpr orx::MetaInfoField Simple(const char* name, std::uint32_t code, std::size_t offset,
                                    std::uint32_t word = 0, std::size_t size = sizeof(T))
{
    return {code, name, word, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size),
            nullptr, nullptr, {}, 0};
}

inline const orx::MetaInfoField kSampleFields[] = {
    Simple<std::int32_t>("number", tc::kInt32, offsetof(SampleRecord, number)),
    Simple<std::int64_t>("wide", tc::kInt64, offsetof(SampleRecord, wide)),
    Simple<double>("real", 32, offsetof(SampleRecord, real)),
    Simple<bool>("flag", tc::kBool, offsetof(SampleRecord, flag)),
    Simple<std::int64_t>("time", tc::kDateTime, offsetof(SampleRecord, time)),
    Simple<orx::string8_t>("text8", tc::kString8, offsetof(SampleRecord, text8)),
    Simple<orx::string_t>("text16", tc::kString16, offsetof(SampleRecord, text16)),
    Simple<std::uint8_t[8]>("bytes", tc::kInt8, offsetof(SampleRecord, bytes),
                            tw::kInlineByteArrayField),
    Simple<orx::vector_t<std::uint8_t>>("blob", tc::kInt8, offsetof(SampleRecord, blob),
                                        tw::kContainer),
    Simple<orx::Variant>("any", tc::kVariant, offsetof(SampleRecord, any)),
    {tc::kInt32, "numbers", tw::kContainer, offsetof(SampleRecord, numbers),
     sizeof(orx::vector_t<std::int32_t>), nullptr, nullptr, &kPlainVectorOps<std::int32_t>, 0},
    {orx::MetaInfoTraits<orx::ScheduleConditions>::kId, "conditions", tc::kDescribed,
     offsetof(SampleRecord, conditions), sizeof(orx::vector_t<orx::ScheduleConditions>), nullptr,
     nullptr, &orx::detail::kVectorTypeRecord<orx::ScheduleConditions>, 0},
    orx::detail::MakeFieldInfo<orx::ScheduleConditions>("embedded",
                                                        offsetof(SampleRecord, embedded)),
    orx::detail::MakeFieldInfo<orx::ip_endpoint_t>("endpoint", offsetof(SampleRecord, endpoint)),
    {0, "object", tw::kSerObjectPtrField, offsetof(SampleRecord, object),
     sizeof(orx::SerObjectPtr), nullptr, nullptr, {}, 0},
    orx::kFieldTableEnd,
};

}  // namespace sample_detail

inline const orx::MetaInfo kSampleRecordDescriptor{
    kSampleRecordId, "SampleRecord", sizeof(SampleRecord), sample_detail::kSampleFields,
    &orx::detail::kGeneratedMetaInfoOps<SampleRecord>};

// The sample record and the module's own described types that can occur inside it or be read
// in its place.
inline std::vector<const orx::MetaInfo*> SampleDescriptors()
{
    using orx::DescriptorOf;
    return {&kSampleRecordDescriptor,
            DescriptorOf<orx::ThreadManagerSettings>(),
            DescriptorOf<orx::ThreadPoolParams>(),
            DescriptorOf<orx::ScheduleConditions>(),
            DescriptorOf<orx::ScheduleEntry>(),
            DescriptorOf<orx::OnStartSchedule>(),
            DescriptorOf<orx::SecondsSchedule>(),
            DescriptorOf<orx::DailySchedule>(),
            DescriptorOf<orx::WeeklySchedule>(),
            DescriptorOf<orx::MonthlySchedule>(),
            DescriptorOf<orx::ExactTimeSchedule>(),
            DescriptorOf<orx::ip_endpoint_t>(),
            DescriptorOf<orx::TcpTransportConnectionInfo>()};
}

}  // namespace orx_test
