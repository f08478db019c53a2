// Helpers of the scheduler's tests: schedules made from a filled record, UTC instants, and
// doubles of a receiver and of the timer, and the storage serializer over its registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/datetime.h"
#include "orx/ischedule_receiver.h"
#include "orx/imeta_info_registry.h"
#include "orx/istorage_serializer.h"
#include "orx/itimer.h"
#include "orx/meta_info_catalogue.h"
#include "orx/objptr.h"
#include "orx/schedule_receiver_id.h"
#include "orx/schedule_types.h"
#include "orx/ser_object_ptr.h"
#include "orx_test/scriptable_locator.h"

namespace scheduler_test {

// An instant given in UTC.
orx::DateTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int milliseconds = 0);

// True when `text` holds `part`.
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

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

// Whether two schedules are of one kind with equal fields.
bool SameSchedule(const orx::SerObjectPtrT<orx::ScheduleBase>& a,
                  const orx::SerObjectPtrT<orx::ScheduleBase>& b);

// How a schedule's fire time comes out of a store made later.
enum class LaterFireTime {
    kSame,          // from the schedule's own fields
    kAfterStart,    // `delay_seconds` after the new store's start
    kNotCompared,   // the row has no next time
};

struct SteadySchedule {
    const char* name;
    orx::SerObjectPtrT<orx::ScheduleBase> schedule;
    LaterFireTime later;
    std::uint32_t delay_seconds;
};

// One UTC schedule of every kind, of the bare common part, and a disabled one, each with a
// start or an exact time of its own, so that a store made later computes the same fire times
// (except for the on-start kind, which counts from the store's start).
std::vector<SteadySchedule> SteadySchedules(orx::IAllocator* allocator);

// A file path (plain ASCII) as the XML storage's factory takes it.
orx::string_t Utf16Path(const std::string& path);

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
    // CancelAndWait answers `result` (a failure) instead of cancelling.
    void set_cancel_and_wait_result(orx::result_t result) { cancel_and_wait_result_ = result; }
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> result_{orx::sOk};
    std::atomic<orx::result_t> cancel_and_wait_result_{orx::sOk};
    mutable std::mutex mutex_;
    std::vector<orx::duration_t> delays_;
    orx::IRunnable* armed_ = nullptr;  // one reference while armed
    int cancel_and_wait_calls_ = 0;
};

// The storage serializer as the services module makes it, with the descriptors of the
// scheduler's meta-information provider, which it finds in the locator as the registry. Both
// are provided in `locator` while the holder lives.
class StorageServices {
public:
    explicit StorageServices(orx_test::ScriptableLocator& locator);
    StorageServices(const StorageServices&) = delete;
    StorageServices& operator=(const StorageServices&) = delete;
    ~StorageServices();

    orx::IStorageSerializer* serializer() const { return serializer_.get(); }

private:
    orx_test::ScriptableLocator& locator_;
    orx::objptr_t<orx::IMetaInfoRegistry> registry_;
    orx::objptr_t<orx::IStorageSerializer> serializer_;
};

// Passes everything to a serializer, except that a chosen Serialize fails as a full disk
// would make it fail.
class FailingSerializer final : public orx::IStorageSerializer {
public:
    explicit FailingSerializer(orx::IStorageSerializer* inner) : inner_(inner) {}

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t Serialize(orx::IStorage* storage, const void* object,
                            const orx::MetaInfo* descriptor) override
    {
        return inner_->Serialize(storage, object, descriptor);
    }
    orx::result_t Serialize(const orx::ObjectDescriptorPair& object, orx::IStorage* storage) override;
    orx::result_t Deserialize(orx::IStorage* storage, void** object,
                              const orx::MetaInfo* descriptor) override
    {
        return inner_->Deserialize(storage, object, descriptor);
    }
    orx::result_t Deserialize(orx::SerObjectPtr& holder, orx::IStorage* storage) override
    {
        return inner_->Deserialize(holder, storage);
    }

    // The n-th Serialize from now on (1 = the next) fails with `code`.
    void FailSerializeAt(int n, orx::result_t code);
    std::uint32_t refs() const { return refs_; }

private:
    orx::IStorageSerializer* inner_;
    std::atomic<std::uint32_t> refs_{0};
    int fail_countdown_ = 0;
    orx::result_t fail_code_ = orx::sOk;
};

}  // namespace scheduler_test
