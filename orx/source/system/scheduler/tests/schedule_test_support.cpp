#include "schedule_test_support.h"

#include <cstring>

#include "orx/irunnable.h"
#include "orx/istorage.h"
#include "orx/objptr.h"
#include "orx/variant.h"

namespace scheduler_test {

orx::DateTime Utc(int year, int month, int day, int hour, int minute, int second, int milliseconds)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return orx::DateTime(static_cast<std::int64_t>(timegm(&fields)) * 10000000 +
                         static_cast<std::int64_t>(milliseconds) * 10000);
}

orx::ScheduleReceiverId ReceiverId(std::uint8_t byte)
{
    orx::ScheduleReceiverId id;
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
    object->AddRef();
    *out = static_cast<Interface*>(object);
    return orx::sOk;
}

}  // namespace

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
    if (orx::Failed(result_))
        return result_;
    std::lock_guard<std::mutex> lock(mutex_);
    delays_.push_back(delay);
    task->AddRef();
    if (armed_)
        armed_->Release();
    armed_ = task;
    return orx::sOk;
}

orx::result_t TimerDouble::Cancel(orx::IRunnable* task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_ || armed_ != task)
        return orx::sFalse;
    armed_->Release();
    armed_ = nullptr;
    return orx::sOk;
}

orx::result_t TimerDouble::CancelAndWait(orx::IRunnable* task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cancel_and_wait_calls_;
    }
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

orx::result_t EntrySerializerDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOnly<orx::IStorageSerializer>(this, iid, out);
}

namespace {

constexpr const char* kCopyValue = "copy";

// The serialised fields of a row.
void CopySerialised(const orx::ScheduleEntry& from, orx::ScheduleEntry& to)
{
    std::memcpy(to.schedule.scheduleReceiverId, from.schedule.scheduleReceiverId,
                sizeof(to.schedule.scheduleReceiverId));
    to.schedule.scheduleId = from.schedule.scheduleId;
    to.schedule.schedule = from.schedule.schedule;
    to.lastDeliveryTimeForStorage = from.lastDeliveryTimeForStorage;
    to.isDisabled = from.isDisabled;
}

orx::result_t StoreNumber(orx::IStorage* node, std::size_t number)
{
    orx::Variant value;
    value.Set<orx::vtInt32>(static_cast<std::int32_t>(number));
    return node->SetValue(kCopyValue, &value, nullptr);
}

}  // namespace

orx::result_t EntrySerializerDouble::Serialize(const orx::ObjectDescriptorPair& object,
                                               orx::IStorage* storage)
{
    if (fail_countdown_ > 0 && --fail_countdown_ == 0)
        return fail_code_;
    if (object.descriptor != orx::DescriptorOf<orx::ScheduleEntry>())
        return orx::eInvalidArg;
    orx::ScheduleEntry copy;
    CopySerialised(*static_cast<const orx::ScheduleEntry*>(object.object), copy);
    entries_.push_back(std::move(copy));
    return StoreNumber(storage, entries_.size() - 1);
}

orx::result_t EntrySerializerDouble::Deserialize(orx::SerObjectPtr& holder, orx::IStorage* storage)
{
    if (holder.descriptor() != orx::DescriptorOf<orx::ScheduleEntry>() || !holder.get())
        return orx::eInvalidArg;
    orx::Variant number;
    number.Set<orx::vtInt32>(0);
    const orx::result_t read = storage->GetValue(kCopyValue, &number, nullptr);
    if (orx::Failed(read))
        return read;
    const auto index = static_cast<std::size_t>(*number.Get<orx::vtInt32>());
    if (index >= entries_.size())
        return orx::eInvalidIndex;
    CopySerialised(entries_[index], *static_cast<orx::ScheduleEntry*>(holder.get()));
    return orx::sOk;
}

void EntrySerializerDouble::Plant(orx::IStorage* parent, const orx::ScheduleEntry& entry)
{
    orx::ScheduleEntry copy;
    CopySerialised(entry, copy);
    entries_.push_back(std::move(copy));
    orx::objptr_t<orx::IStorage> node;
    parent->CreateChild("descriptor", node.Ref());
    StoreNumber(node.get(), entries_.size() - 1);
}

void EntrySerializerDouble::FailSerializeAt(int n, orx::result_t code)
{
    fail_countdown_ = n;
    fail_code_ = code;
}

}  // namespace scheduler_test
