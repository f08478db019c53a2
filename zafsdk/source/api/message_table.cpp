#include "zafsdk/source/api/message_table.h"

#include "orx/exception.h"

namespace zafsdk {
namespace {

constexpr const char* kSource = "message_table";
// The code of a message that a scan holds, which the C interface reports as
// ZAF_E_ALREADY_STARTED.
constexpr orx::result_t kScheduledForScanning = static_cast<orx::result_t>(0xA0100001u);

// Lowers the count under the table's write lock; the message to destroy once it reached 0.
std::unique_ptr<MessageSource> DropReference(MessageSource& message)
{
    return --message.use_state == 0 ? std::unique_ptr<MessageSource>(&message) : nullptr;
}

}  // namespace

std::uint32_t RegisterMessage(std::unique_ptr<MessageSource> message)
{
    qd_sdk::WriteLock guard(MessageTable.lock);
    const std::uint32_t handle = MessageTable.table.Insert(message.get());
    message.release();
    return handle;
}

MessageSource& MessageOpenForChange(std::uint32_t handle)
{
    MessageSource& message = *MessageTable.table.Find(handle);
    if (message.use_state >= 2)
        throw orx::ResultCodeException(kSource, __LINE__, kScheduledForScanning)
            << "This message is already scheduled to scanning";
    return message;
}

void DestroyMessage(std::uint32_t handle)
{
    std::unique_ptr<MessageSource> gone;
    qd_sdk::WriteLock guard(MessageTable.lock);
    gone = DropReference(*MessageTable.table.Take(handle));
}

void AddMessageReference(MessageSource& message)
{
    ++message.use_state;
}

void DropMessageReferenceLocked(MessageSource& message)
{
    DropReference(message);
}

void DropMessageReference(MessageSource& message)
{
    std::unique_ptr<MessageSource> gone;
    qd_sdk::WriteLock guard(MessageTable.lock);
    gone = DropReference(message);
}

MessageLease::MessageLease(std::uint32_t handle)
{
    qd_sdk::WriteLock guard(MessageTable.lock);
    source_ = &*MessageTable.table.Find(handle);
    ++source_->use_state;
}

MessageLease::~MessageLease()
{
    std::unique_ptr<MessageSource> gone;
    try {
        qd_sdk::WriteLock guard(MessageTable.lock);
        gone = DropReference(*source_);
    } catch (...) {
        // The table's lock failed: the count cannot change safely, so the message stays.
    }
}

}  // namespace zafsdk
