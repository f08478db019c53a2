// The described types of the services module: their serialization ids, descriptor cells and,
// for the types that others embed or derive from, their type records. The descriptors
// themselves live beside the code of the module. The ids are stored with every object and never
// change.
#pragma once

#include "orx/disk_records.h"
#include "orx/ip_types.h"
#include "orx/memory_cache_settings.h"
#include "orx/meta_info.h"
#include "orx/remoting_records.h"
#include "orx/schedule_types.h"
#include "orx/thread_manager_settings.h"
#include "orx/thread_pool_params.h"
#include "orx/thread_pool_settings.h"

// The six address types share kValueTypeSelf, unlike the base parts and embedded types further
// down. Listing order does not matter to a MetaInfoTable, which sorts by id: 0x0202D02F, the last
// of these six, goes ahead of 0x58E5A230, the first.
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ipv4_t, 0x58E5A230, ::orx::type_word::kValueTypeSelf);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ipv6_t, 0x5B61765E, ::orx::type_word::kValueTypeSelf);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ip_t, 0xB1550054, ::orx::type_word::kValueTypeSelf);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ipv4_endpoint_t, 0xFADBE59C, ::orx::type_word::kValueTypeSelf);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ipv6_endpoint_t, 0x16E07B03, ::orx::type_word::kValueTypeSelf);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ip_endpoint_t, 0x0202D02F, ::orx::type_word::kValueTypeSelf);

// kBasePart marks a type that others derive from, while kEmbeddedDescribed on the next entry marks
// one held inside another; the word has to match how the type is used.
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ScheduleBase, 0xA27CC0F9, ::orx::type_word::kBasePart);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ScheduleConditions, 0xE3E842C7,
                              ::orx::type_word::kEmbeddedDescribed);
// The plain form takes no type word and suits a type that no other described type embeds or
// derives from. One that gains such a use needs the embeddable form, with its id kept.
ORX_DESCRIBED_TYPE(orx::OnStartSchedule, 0x6E3FBE91);
ORX_DESCRIBED_TYPE(orx::SecondsSchedule, 0x874A7FAA);
ORX_DESCRIBED_TYPE(orx::DailySchedule, 0x8AFDEF28);
ORX_DESCRIBED_TYPE(orx::WeeklySchedule, 0xD6426858);
ORX_DESCRIBED_TYPE(orx::MonthlySchedule, 0xA8860BAE);
ORX_DESCRIBED_TYPE(orx::ExactTimeSchedule, 0x5AAF69C8);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::ScheduleDescriptor, 0x141C3D6C,
                              ::orx::type_word::kEmbeddedDescribed);
ORX_DESCRIBED_TYPE(orx::ScheduleEntry, 0xD5974E38);
ORX_DESCRIBED_TYPE(orx::SchedulerSettings, 0xFA494D3A);

// A new entry needs an id that no other type has: MetaInfoTable::Insert answers a repeated id with
// eFound and keeps the earlier descriptor, so the later type could not be found by id.
ORX_DESCRIBED_TYPE(orx::ThreadManagerSettings, 0xB169848C);
ORX_DESCRIBED_TYPE(orx::ThreadPoolSettings, 0x8447E76F);
ORX_DESCRIBED_TYPE(orx::ThreadPoolParams, 0x31752E60);
ORX_DESCRIBED_TYPE(orx::DiskPartitionLocation, 0xB2A50D78);
ORX_DESCRIBED_TYPE(orx::LogicalDriveInfo, 0xE29CD1EB);
ORX_DESCRIBED_TYPE(orx::PhysicalDiskGeometry, 0xA263242D);
ORX_DESCRIBED_TYPE(orx::MemoryCacheSettings2, 0x554BA3B3);

ORX_DESCRIBED_TYPE(orx::TransportProviderSettings, 0xDFA803EE);
ORX_DESCRIBED_TYPE(orx::ThreadBasedORPCServerFactorySettings, 0xAC96E8FA);
ORX_DESCRIBED_EMBEDDABLE_TYPE(orx::TransportConnectionInfo, 0xE9DF2714,
                              ::orx::type_word::kBasePart);
// Each concrete transport type has an id apart from the base part's, so a stored id tells TCP from
// UDS.
ORX_DESCRIBED_TYPE(orx::TcpTransportConnectionInfo, 0x56428F2C);
ORX_DESCRIBED_TYPE(orx::UdsTransportConnectionInfo, 0x27117C3B);
