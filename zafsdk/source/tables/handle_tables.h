// The five handle tables of the C interface, each with its own locks. They exist once in the
// library (inline variables: every unit that names one reaches the same object), are built
// while the library loads and go away when it unloads, without touching the objects still
// listed. Building them must not fail: nothing could catch a failure at load, so a lock that
// could not be created reports it to the first call that takes it.
#pragma once

#include <type_traits>

#include "oem/helpers/rwlock.h"
#include "zafsdk/source/tables/engine_slots.h"
#include "zafsdk/source/tables/handle_table.h"

namespace zafsdk {

class MessageSource;
class CheckResult;
class SdkEvent;
struct AsyncScanRegistration;

// The engine table is small and changes seldom: one lock for all of it.
template <class Table>
struct LockedTable {
    qd_sdk::RWLock lock;
    Table table;
};

inline LockedTable<EngineSlots> EngineTable;
inline HandleTable<MessageSource> MessageTable;
inline HandleTable<CheckResult> CheckResultTable;
inline HandleTable<SdkEvent> EventTable;
inline HandleTable<AsyncScanRegistration> AsyncScanTable;

static_assert(std::is_nothrow_default_constructible_v<LockedTable<EngineSlots>> &&
                  std::is_nothrow_default_constructible_v<HandleTable<MessageSource>>,
              "building the tables at load must not throw");

}  // namespace zafsdk
