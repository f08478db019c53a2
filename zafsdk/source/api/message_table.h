// The messages of the C interface in their handle table. The table holds one reference to each
// message, every scan in flight one more; each count change happens under the table's write
// lock, and whoever drops the count to 0 destroys the message.
#pragma once

#include <cstdint>
#include <memory>

#include "oem/helpers/rwlock.h"
#include "zafsdk/source/api/handle_tables.h"
#include "zafsdk/source/message_source.h"

namespace zafsdk {

// Lists `message` with its handle's reference and returns the new handle.
std::uint32_t RegisterMessage(std::unique_ptr<MessageSource> message);

// The message under `handle` for an envelope change; the caller holds the table's write lock.
// Throws XInvalidHandle for an unknown handle, and ResultCodeException 0xA0100001 "This message
// is already scheduled to scanning" while a scan holds the message.
MessageSource& MessageOpenForChange(std::uint32_t handle);

// Runs `change` on the SMTP data of the message under `handle`, under the table's write lock,
// once MessageOpenForChange let it through.
template <class Change>
void ChangeMessageEnvelope(std::uint32_t handle, Change&& change)
{
    qd_sdk::WriteLock guard(MessageTable.lock);
    change(MessageOpenForChange(handle).smtp);
}

// Removes the handle and drops its reference: the message goes now, or when the last scan that
// holds it lets go. XInvalidHandle for an unknown handle.
void DestroyMessage(std::uint32_t handle);

// One more reference for a scan that outlives the call that started it; the caller holds the
// table's write lock.
void AddMessageReference(MessageSource& message);
// Drops such a reference, destroying the message when it was the last one. The Locked form is
// for callers that hold the table's write lock; the other takes it (lock failures throw).
void DropMessageReferenceLocked(MessageSource& message);
void DropMessageReference(MessageSource& message);

// A scan's reference to a message: the message stays alive and its envelope fixed while the
// lease lives, even when its handle is destroyed meanwhile.
class MessageLease {
public:
    // XInvalidHandle for an unknown handle; lock failures throw as qd_sdk::WriteLock does.
    explicit MessageLease(std::uint32_t handle);
    MessageLease(const MessageLease&) = delete;
    MessageLease& operator=(const MessageLease&) = delete;
    // Drops the reference, destroying the message when it was the last one.
    ~MessageLease();

    const MessageSource& source() const { return *source_; }

private:
    MessageSource* source_;
};

}  // namespace zafsdk
