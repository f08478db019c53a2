// Helpers of the scheduler's tests: schedules made from a filled record, UTC instants, and
// doubles of a receiver, of the timer and of the storage serializer.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include "orx/datetime.h"
#include "orx/ischedule_receiver.h"
#include "orx/istorage_serializer.h"
#include "orx/itimer.h"
#include "orx/meta_info_catalogue.h"
#include "orx/schedule_receiver_id.h"
#include "orx/schedule_types.h"
#include "orx/ser_object_ptr.h"

namespace scheduler_test {

// An instant given in UTC.
orx::DateTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int milliseconds = 0);

// A schedule of kind T, filled by `fill`, held with memory from `allocator`.
template <class T>
orx::SerObjectPtrT<orx::ScheduleBase> MakeSchedule(orx::IAllocator* allocator,
                                                   const std::function<void(T&)>& fill)
{
    T record{};
    fill(record);
    const orx::MetaInfo* descriptor = orx::DescriptorOf<T>();
    void* object = descriptor->operations->Create(&record, allocator);
    return orx::SerObjectPtrT<orx::ScheduleBase>(static_cast<T*>(object), descriptor, allocator);
}

// The receiver id whose bytes are all `byte`.
orx::ScheduleReceiverId ReceiverId(std::uint8_t byte);

// Records every OnSchedule and answers a programmed result; an optional body runs first.
class ReceiverDouble final : public orx::IScheduleReceiver {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t OnSchedule(std::uint32_t schedule_id) override;

    void set_result(orx::result_t result) { result_ = result; }
    void set_body(std::function<void(std::uint32_t)> body) { body_ = std::move(body); }
    std::vector<std::uint32_t> calls() const;
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> result_{orx::sOk};
    std::function<void(std::uint32_t)> body_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> calls_;
};

// Records Set and the cancels; the test runs the armed task itself.
class TimerDouble final : public orx::ITimer {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t Set(orx::IRunnable* task, orx::duration_t delay) override;
    orx::result_t SetRepeating(orx::IRunnable*, orx::duration_t) override { return orx::eNotImplemented; }
    orx::result_t SetRepeatingUntil(orx::IRunnable*, orx::duration_t, orx::duration_t) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Cancel(orx::IRunnable* task) override;
    orx::result_t CancelAndWait(orx::IRunnable* task) override;

    std::vector<orx::duration_t> delays() const;
    int cancel_and_wait_calls() const;
    // Runs the armed task once as the timer's pool would; false when nothing is armed.
    bool Fire();
    void set_result(orx::result_t result) { result_ = result; }
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> result_{orx::sOk};
    mutable std::mutex mutex_;
    std::vector<orx::duration_t> delays_;
    orx::IRunnable* armed_ = nullptr;  // one reference while armed
    int cancel_and_wait_calls_ = 0;
};

// A storage serializer double for schedule rows: it keeps a copy of the serialised fields of
// every written ScheduleEntry and puts the copy's number into the node, and reads rows back from
// those copies. Planted entries stand for stored rows of any content.
class EntrySerializerDouble final : public orx::IStorageSerializer {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t Serialize(orx::IStorage*, const void*, const orx::MetaInfo*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Serialize(const orx::ObjectDescriptorPair& object, orx::IStorage* storage) override;
    orx::result_t Deserialize(orx::IStorage*, void**, const orx::MetaInfo*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Deserialize(orx::SerObjectPtr& holder, orx::IStorage* storage) override;

    // A node under `parent` that reads back as `entry`.
    void Plant(orx::IStorage* parent, const orx::ScheduleEntry& entry);
    // The copy written into (or planted under) the n-th node, in write order.
    const orx::ScheduleEntry& written(std::size_t n) const { return entries_.at(n); }
    std::size_t written_count() const { return entries_.size(); }
    // Drops the copies (and the schedules they hold).
    void Forget() { entries_.clear(); }
    // The n-th Serialize from now on (1 = the next) fails with `code`.
    void FailSerializeAt(int n, orx::result_t code);
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::vector<orx::ScheduleEntry> entries_;
    int fail_countdown_ = 0;
    orx::result_t fail_code_ = orx::sOk;
};

}  // namespace scheduler_test
