// The settings record of an engine: what the host program configures between creating the
// engine and initialising it in process, with the defaults that a new engine starts from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orx/iallocator.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/source/event_callback.h"
#include "zafsdk/source/proxy_settings.h"
#include "zafsdk/source/tables/names.h"

namespace zafsdk {

// The options, the time-out and the lists are the scan settings that the checks read.
struct EngineSettings : ScanSettings {
    explicit EngineSettings(orx::IAllocator* text_allocator = nullptr) noexcept
        : proxy(text_allocator)
    {
    }

    std::uint32_t async_queue_limit = 0x1000000;
    std::uint32_t async_thread_count = 16;
    // Bytes; 0 means no cloud cache.
    std::uint32_t cloud_cache_size = 0;
    // Reputation filtering: minutes and MiB.
    std::uint32_t message_ttl = 40;
    std::uint32_t storage_size = 100;
    EventCallback event_callback;
    ProxySettings proxy;
};

// Validates `item` for its list and appends it: true when added, false when the list holds it
// already (byte for byte). An IP list takes only a dotted IPv4 address ("address is not IPv4"),
// an e-mail list only text with an '@' between other characters ("address is not valid email
// address"); both refusals throw ResultCodeException eInvalidArg with that text. `list_type`
// must be below kListCount.
bool AddListItem(EngineSettings& settings, std::int32_t list_type, const std::string& item);

}  // namespace zafsdk
