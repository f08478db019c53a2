// The messages of the C interface in their handle table. The table holds one reference to each
// message, every scan in flight one more. A reference is taken only while the handle is listed,
// under the table's lock (shared is enough), and dropped anywhere without it; whoever drops the
// count to 0 destroys the message. Envelope changes run under the write lock, so no scan can
// take the message meanwhile.
#pragma once

#include <cstdint>
#include <memory>

#include "zafsdk/source/common/message_source.h"
#include "zafsdk/source/tables/handle_tables.h"

namespace zafsdk {

// Lists `message` with its handle's reference and returns the new handle.
std::uint32_t RegisterMessage(std::unique_ptr<MessageSource> message);

// Lets an envelope change of `message` through, under the table's write lock: throws
// ResultCodeException 0xA0100001 "This message is already scheduled to scanning" while a scan
// holds the message.
void CheckOpenForChange(const MessageSource& message);

// Runs `change` on the SMTP data of the message under `handle`, under the table's write lock,
// once CheckOpenForChange let it through. XInvalidHandle for an unknown handle.
template <class Change>
void ChangeMessageEnvelope(std::uint32_t handle, Change&& change)
{
    MessageTable.Change(handle, [&](MessageSource& message) {
        CheckOpenForChange(message);
        change(message.smtp);
    });
}

// Removes the handle and drops its reference: the message goes now, or when the last scan that
// holds it lets go. XInvalidHandle for an unknown handle.
void DestroyMessage(std::uint32_t handle);

// A scan's reference to a message: the message stays alive and its envelope fixed while the
// lease lives, even when its handle is destroyed meanwhile. Moving hands the reference on.
class MessageLease {
public:
    // XInvalidHandle for an unknown handle; lock failures throw as qd_sdk::ReadLock does.
    explicit MessageLease(std::uint32_t handle);
    MessageLease(MessageLease&& other) noexcept : source_(other.source_) { other.source_ = nullptr; }
    MessageLease(const MessageLease&) = delete;
    MessageLease& operator=(const MessageLease&) = delete;
    MessageLease& operator=(MessageLease&&) = delete;
    // Drops the reference, destroying the message when it was the last one.
    ~MessageLease();

    const MessageSource& source() const { return *source_; }

private:
    MessageSource* source_;
};

}  // namespace zafsdk
