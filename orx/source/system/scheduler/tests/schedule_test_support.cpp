/*
 * Supplies the scheduler's tests with known schedules, a field-by-field comparison of them, and
 * doubles for the services around the scheduler. The doubles count references but do not delete
 * themselves, so a test owns them by scope and can check that the references came back. What the
 * receiver and timer doubles record is kept under a mutex, which is released before a receiver
 * body or a timer task runs, so that these may call back into the double. The real storage
 * serializer is also set up here, and it needs its registry in the locator first.
 */
#include "schedule_test_support.h"

#include <cstring>

#include "orx/irunnable.h"
#include "orx/istorage.h"
#include "orx/objptr.h"
#include "orx_test/create_by_factory.h"
#include "schedule_kinds.h"
#include "meta_info_provider.h"
#include "storage_serializer.h"

namespace scheduler_test {

orx::DateTime Utc(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the result
    // does not change when a test switches the time zone.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Ticks are 100 ns counted from the Unix epoch: 2 January 1970 at 0:00 with 5 milliseconds
    // gives 864000000000 + 50000.
    return orx::DateTime(static_cast<std::int64_t>(timegm(&fields)) * 10000000 +
                         static_cast<std::int64_t>(milliseconds) * 10000);
}

namespace {

bool SameConditions(const orx::ScheduleConditions& a, const orx::ScheduleConditions& b)
{
    return a.from == b.from && a.duration == b.duration && a.weekDays == b.weekDays &&
           a.monthDays == b.monthDays && a.scheduleFrom == b.scheduleFrom &&
           a.scheduleTo == b.scheduleTo;
}

// The cast is unchecked, so the caller must already know that the held object is a T. SameSchedule
// makes sure of it through the descriptor.
template <class T>
const T& As(const orx::SerObjectPtrT<orx::ScheduleBase>& holder)
{
    return static_cast<const T&>(*holder.get());
}

}  // namespace

bool SameSchedule(const orx::SerObjectPtrT<orx::ScheduleBase>& a,
                  const orx::SerObjectPtrT<orx::ScheduleBase>& b)
{
    // Two empty holders do not count as the same. Requiring one descriptor for both also makes the
    // casts of `b` below valid, since the switch looks only at the id of `a`.
    if (!a.get() || !b.get() || a.descriptor() != b.descriptor())
        return false;
    const orx::ScheduleBase& x = *a.get();
    const orx::ScheduleBase& y = *b.get();
    if (x.flags != y.flags || x.executionCount != y.executionCount ||
        x.postponeTime != y.postponeTime || x.timeType != y.timeType ||
        !SameConditions(x.conditions, y.conditions))
        return false;
    switch (a.descriptor()->serialization_id) {
    case orx::MetaInfoTraits<orx::OnStartSchedule>::kId:
        return As<orx::OnStartSchedule>(a).delayInSeconds == As<orx::OnStartSchedule>(b).delayInSeconds;
    case orx::MetaInfoTraits<orx::SecondsSchedule>::kId:
        return As<orx::SecondsSchedule>(a).periodInSeconds ==
               As<orx::SecondsSchedule>(b).periodInSeconds;
    case orx::MetaInfoTraits<orx::DailySchedule>::kId:
        return As<orx::DailySchedule>(a).periodInDays == As<orx::DailySchedule>(b).periodInDays &&
               As<orx::DailySchedule>(a).timeOfDay == As<orx::DailySchedule>(b).timeOfDay;
    case orx::MetaInfoTraits<orx::WeeklySchedule>::kId:
        return As<orx::WeeklySchedule>(a).weekDays == As<orx::WeeklySchedule>(b).weekDays &&
               As<orx::WeeklySchedule>(a).timeOfDay == As<orx::WeeklySchedule>(b).timeOfDay;
    case orx::MetaInfoTraits<orx::MonthlySchedule>::kId:
        return As<orx::MonthlySchedule>(a).monthDays == As<orx::MonthlySchedule>(b).monthDays &&
               As<orx::MonthlySchedule>(a).timeOfDay == As<orx::MonthlySchedule>(b).timeOfDay;
    case orx::MetaInfoTraits<orx::ExactTimeSchedule>::kId:
        return As<orx::ExactTimeSchedule>(a).exactTime == As<orx::ExactTimeSchedule>(b).exactTime;
    // The bare common part ends up here, with its fields already compared above. A new kind with
    // fields of its own needs a case, or differences in them would go unnoticed.
    default: return true;
    }
}

std::vector<SteadySchedule> SteadySchedules(orx::IAllocator* allocator)
{
    // Dividing ticks by kDay drops the time of day: at 15:00 on day 20000 the quotient is 20000,
    // and adding 3 before multiplying back gives midnight of day 20003.
    constexpr std::int64_t kDay = 86400LL * 10000000;
    constexpr std::int64_t kHour = 3600LL * 10000000;
    // Midnight (UTC) three days ahead: the start of the periodic and calendar kinds.
    const orx::DateTime start((orx::DateTime::Current().ticks() / kDay + 3) * kDay);
    // A duration of 86400 seconds keeps the window open for the whole day, so the times of day
    // chosen below all fall inside it.
    const auto whole_days = [&](orx::ScheduleBase& s) {
        s.timeType = 1;
        s.conditions.duration = 86400;
        s.conditions.scheduleFrom = start.ToUtcTimeStamp();
    };
    // A start of its own keeps the store from adding a daily window.
    const auto no_window = [](orx::ScheduleBase& s) {
        s.timeType = 1;
        s.conditions.scheduleFrom = 1;
    };
    using Later = LaterFireTime;
    std::vector<SteadySchedule> schedules;
    // The trailing 600 must match delayInSeconds, because kAfterStart makes a test expect the fire
    // time that many seconds after the new store's start.
    schedules.push_back({"on start", MakeSchedule<orx::OnStartSchedule>(allocator, [&](auto& s) {
                             no_window(s);
                             s.delayInSeconds = 600;
                         }), Later::kAfterStart, 600});
    schedules.push_back({"seconds", MakeSchedule<orx::SecondsSchedule>(allocator, [&](auto& s) {
                             whole_days(s);
                             s.periodInSeconds = 90;
                             // The execution count, the postpone time and the flags are each set
                             // on some entry, which gives SameSchedule values other than the
                             // defaults to compare.
                             s.executionCount = 3;
                         }), Later::kSame, 0});
    schedules.push_back({"daily", MakeSchedule<orx::DailySchedule>(allocator, [&](auto& s) {
                             whole_days(s);
                             s.periodInDays = 2;
                             s.timeOfDay = 3600;
                             s.postponeTime = 1500;
                         }), Later::kSame, 0});
    schedules.push_back({"weekly", MakeSchedule<orx::WeeklySchedule>(allocator, [&](auto& s) {
                             whole_days(s);
                             s.weekDays = 0x15;
                             s.timeOfDay = 7200;
                         }), Later::kSame, 0});
    schedules.push_back({"monthly", MakeSchedule<orx::MonthlySchedule>(allocator, [&](auto& s) {
                             whole_days(s);
                             // 0x4001 sets bits 0 and 14, so the mask holds two separate days.
                             s.monthDays = 0x4001;
                             s.timeOfDay = 1800;
                             s.flags = orx::scheduler::kDeleteWhenDone;
                         }), Later::kSame, 0});
    schedules.push_back({"exact time", MakeSchedule<orx::ExactTimeSchedule>(allocator, [&](auto& s) {
                             no_window(s);
                             s.exactTime = (start + 5 * kHour).ToUtcTimeStamp();
                         }), Later::kSame, 0});
    schedules.push_back({"common part only",
                         MakeSchedule<orx::ScheduleBase>(allocator, [&](auto& s) { no_window(s); }),
                         Later::kSame, 0});
    schedules.push_back({"disabled", MakeSchedule<orx::SecondsSchedule>(allocator, [&](auto& s) {
                             whole_days(s);
                             s.periodInSeconds = 120;
                             s.flags = orx::scheduler::kDisabled;
                         }), Later::kSame, 0});
    return schedules;
}

orx::string_t Utf16Path(const std::string& path)
{
    orx::string_t units;
    // Going through unsigned char stops a signed char from being sign-extended: 0xE9 becomes
    // 0x00E9 and not 0xFFE9. Bytes are widened one by one without decoding UTF-8.
    for (const char c : path)
        units.append(1, static_cast<char16_t>(static_cast<unsigned char>(c)));
    return units;
}

orx::ScheduleReceiverId ReceiverId(std::uint8_t byte)
{
    orx::ScheduleReceiverId id;
    // With all bytes equal, the id reads the same in any byte order, and ids compare in the order
    // of their byte values.
    std::memset(id.bytes, byte, sizeof(id.bytes));
    return id;
}

namespace {

template <class Interface, class Object>
orx::result_t AnswerOnly(Object* object, orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (iid != orx::IObject::interface_id && iid != Interface::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    // The caller receives a reference of its own and must release it, or the count checked through
    // refs() stays above zero.
    object->AddRef();
    *out = static_cast<Interface*>(object);
    return orx::sOk;
}

}  // namespace

// Only IObject is answered. A request for any other interface clears `*out` and returns
// eNoInterface.
orx::result_t ReceiverDouble::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (iid != orx::IObject::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IObject*>(this);
    return orx::sOk;
}

orx::result_t ReceiverDouble::OnSchedule(std::uint32_t schedule_id)
{
    {
        // The lock ends before the body runs, so a body may call calls() or cause another
        // OnSchedule without blocking on this mutex. The result is read after the body, which can
        // therefore still change it.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(schedule_id);
    }
    if (body_)
        body_(schedule_id);
    return result_;
}

std::vector<std::uint32_t> ReceiverDouble::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

orx::result_t TimerDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOnly<orx::ITimer>(this, iid, out);
}

orx::result_t TimerDouble::Set(orx::IRunnable* task, orx::duration_t delay)
{
    // A programmed failure records no delay and leaves an earlier task armed.
    if (orx::Failed(result_))
        return result_;
    std::lock_guard<std::mutex> lock(mutex_);
    delays_.push_back(delay);
    // The new reference is taken before the old one is released, so arming the same task again
    // cannot drop its last reference in between.
    task->AddRef();
    if (armed_)
        armed_->Release();
    armed_ = task;
    return orx::sOk;
}

orx::result_t TimerDouble::Cancel(orx::IRunnable* task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the armed task can be cancelled; for another one the answer is sFalse and the armed
    // task stays.
    if (!armed_ || armed_ != task)
        return orx::sFalse;
    armed_->Release();
    armed_ = nullptr;
    return orx::sOk;
}

orx::result_t TimerDouble::CancelAndWait(orx::IRunnable* task)
{
    {
        // The count includes calls that go on to fail. The lock must be released before Cancel,
        // which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        ++cancel_and_wait_calls_;
    }
    if (orx::Failed(cancel_and_wait_result_))
        return cancel_and_wait_result_;
    return Cancel(task);
}

std::vector<orx::duration_t> TimerDouble::delays() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delays_;
}

int TimerDouble::cancel_and_wait_calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_and_wait_calls_;
}

bool TimerDouble::Fire()
{
    orx::IRunnable* task = nullptr;
    {
        // The extra reference keeps the task alive while it runs outside the lock, where it may
        // call Set or Cancel and so drop the timer's own reference. Firing does not disarm: the
        // task stays armed until it is replaced or cancelled.
        std::lock_guard<std::mutex> lock(mutex_);
        task = armed_;
        if (task)
            task->AddRef();
    }
    if (!task)
        return false;
    task->Run(0);
    task->Release();
    return true;
}

StorageServices::StorageServices(orx_test::ScriptableLocator& locator) : locator_(locator)
{
    // The registry is created and provided first because the serializer looks it up in the
    // locator.
    registry_ = orx_test::CreateByFactory<orx::SchedulerMetaInfoProvider, orx::IMetaInfoRegistry>(
        &locator_);
    locator_.Provide(orx::IMetaInfoRegistry::service_id, registry_.get());
    serializer_ =
        orx_test::CreateByFactory<orx::StorageSerializer, orx::IStorageSerializer>(&locator_);
    locator_.Provide(orx::IStorageSerializer::service_id, serializer_.get());
}

StorageServices::~StorageServices()
{
    // The locator forgets both services before the members release them, so it offers neither
    // during their destruction.
    locator_.Forget(orx::IStorageSerializer::service_id);
    locator_.Forget(orx::IMetaInfoRegistry::service_id);
}

orx::result_t FailingSerializer::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOnly<orx::IStorageSerializer>(this, iid, out);
}

orx::result_t FailingSerializer::Serialize(const orx::ObjectDescriptorPair& object,
                                           orx::IStorage* storage)
{
    // After FailSerializeAt(2, code) the first call takes the countdown to 1 and passes through,
    // the second takes it to 0 and fails, and later calls pass again. The overload that takes the
    // storage first does not count.
    if (fail_countdown_ > 0 && --fail_countdown_ == 0)
        return fail_code_;
    return inner_->Serialize(object, storage);
}

void FailingSerializer::FailSerializeAt(int n, orx::result_t code)
{
    // A new call replaces a countdown still running, and an `n` of 0 switches the failure off.
    fail_countdown_ = n;
    fail_code_ = code;
}

}  // namespace scheduler_test
