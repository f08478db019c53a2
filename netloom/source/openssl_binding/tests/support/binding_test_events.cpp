#include "binding_test_events.h"

#include <mutex>

namespace netloom_test {
namespace {

std::mutex g_lock;
std::vector<std::string> g_events;

}  // namespace

std::vector<std::string> TakeBindingEvents()
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> events;
    events.swap(g_events);
    return events;
}

}  // namespace netloom_test

extern "C" __attribute__((visibility("default"))) void netloom_binding_test_event(const char* event)
{
    std::lock_guard<std::mutex> guard(netloom_test::g_lock);
    netloom_test::g_events.emplace_back(event);
}
