// The stand-in cloud client facade's control service as the tests register it: it records the
// facade's events and the records it received, and hands it the table it answers from.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hvn_facade/hvn_facade_control.h"
#include "zafsdk/test_support/scan_check_doubles.h"

namespace hvn_test {

// The control service: the facade's events, the records it received and the table it answers
// from. It lives on the test's stack and outlives the facade module.
class FacadeControl final : public zafsdk_test::StackObject<standins::IHvnFacadeControl> {
public:
    void Record(const char* event) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.emplace_back(event);
    }
    void RecordClientSettings(const hvn_facade::HvnClientSettings& settings) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        client_settings = settings;
        std::memcpy(client_bytes, &settings, sizeof client_bytes);
    }
    void RecordUrlSettings(const hvn_facade::UrlReputationSettings& settings) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        url_settings.assign(settings.bytes, settings.bytes + sizeof settings.bytes);
    }
    void GetTable(std::string* out) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        *out = table;
    }
    void SetTable(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mutex);
        table = text;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    bool Saw(const std::string& event) { return Count(event) > 0; }
    std::size_t Count(const std::string& event)
    {
        std::size_t count = 0;
        for (const std::string& seen : Events())
            count += seen == event;
        return count;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::string table;
    hvn_facade::HvnClientSettings client_settings;
    unsigned char client_bytes[sizeof(hvn_facade::HvnClientSettings)] = {};
    std::vector<std::uint8_t> url_settings;
};

}  // namespace hvn_test
