#include "orx/trace_message.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "orx/format_stream.h"

namespace orx::detail {

bool TraceMessage::Begin(ITracer* tracer, std::uint32_t level)
{
    static_assert(sizeof(void*) != 4 || sizeof(TraceMessage) == 12);

    Commit();
    tracer_ = tracer;
    length_ = 0;
    if (!tracer || tracer->AllocMessage(level, &buffer_, kTraceRecordSize) != sOk)
        buffer_ = nullptr;
    return buffer_ != nullptr;
}

void TraceMessage::Format(const text::ChainEntry* head, const text::OperandSlot* slots) noexcept
{
    if (!buffer_)
        return;
    text::FormatStream stream(tracer_, buffer_, kTraceRecordSize);
    try {
        text::WriteFormatChain(stream, head, slots);
    } catch (...) {
        // A trace line never fails its caller: the record keeps what was written before.
    }
    buffer_ = stream.buffer();
    length_ = stream.position();
}

void TraceMessage::Commit()
{
    if (!buffer_)
        return;
    char* record = std::exchange(buffer_, nullptr);
    // WriteMessage reads a negative length as "up to the terminating zero", which a record does
    // not have.
    const auto length = static_cast<std::int32_t>(
        std::min<std::uint32_t>(length_, std::numeric_limits<std::int32_t>::max()));
    length_ = 0;
    tracer_->WriteMessage(record, length);
}

}  // namespace orx::detail
