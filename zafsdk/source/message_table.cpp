#include "zafsdk/source/message_table.h"

#include "orx/exception.h"

namespace zafsdk {
namespace {

constexpr const char* kMessageTableSource = "message_table";
// The code of a message that a scan holds, which the C interface reports as
// ZAF_E_ALREADY_STARTED.
constexpr orx::result_t kScheduledForScanning = static_cast<orx::result_t>(0xA0100001u);

// Lowers the count; the message to destroy once it reached 0.
std::unique_ptr<MessageSource> DropReference(MessageSource& message)
{
    return message.use_state.fetch_sub(1, std::memory_order_acq_rel) == 1
               ? std::unique_ptr<MessageSource>(&message)
               : nullptr;
}

}  // namespace

std::uint32_t RegisterMessage(std::unique_ptr<MessageSource> message)
{
    const std::uint32_t handle = MessageTable.Insert(message.get());
    message.release();
    return handle;
}

void CheckOpenForChange(const MessageSource& message)
{
    if (message.use_state.load(std::memory_order_acquire) >= 2)
        throw orx::ResultCodeException(kMessageTableSource, __LINE__, kScheduledForScanning)
            << "This message is already scheduled to scanning";
}

void DestroyMessage(std::uint32_t handle)
{
    // The handle's reference is this call's once the handle is gone.
    DropReference(*MessageTable.Take(handle));
}

MessageLease::MessageLease(std::uint32_t handle)
    : source_(MessageTable.Read(handle, [](MessageSource& message) {
          // The handle's own reference keeps the count above 0 while the lock is held.
          message.use_state.fetch_add(1, std::memory_order_relaxed);
          return &message;
      }))
{
}

MessageLease::~MessageLease()
{
    if (source_)
        DropReference(*source_);
}

}  // namespace zafsdk
