/*
 * Appends event texts to a list in the order the calls get the mutex, so several threads can
 * record into one sequence. Readers receive a copy of the list, which later events do not change,
 * and a reference count of zero deletes nothing.
 */
#include "orx_test/event_recorder.h"

namespace orx_test {

std::uint32_t EventRecorder::AddRef() { return ++refs_; }

std::uint32_t EventRecorder::Release() { return --refs_; }

orx::result_t EventRecorder::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == IEventRecorder::interface_id) {
        AddRef();
        *out = static_cast<IEventRecorder*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

void EventRecorder::Record(const char* event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event);
}

std::vector<std::string> EventRecorder::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void EventRecorder::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

}  // namespace orx_test
