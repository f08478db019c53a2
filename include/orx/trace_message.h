// Trace records: a record is asked from the tracer, formatted from a writer chain and handed back.
//
//     ORX_TRACE(tracer, kTraceError) << "Can't open " << name << ": " << std::hex << code;
//
// When the tracer refuses the level (or has no sink, or is null) the statement ends after that
// one AllocMessage call: the operands are neither evaluated nor formatted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/format_chain.h"
#include "orx/itracer.h"

namespace orx::detail {

class TraceMessage {
public:
    TraceMessage() = default;
    TraceMessage(ITracer* tracer, std::uint32_t level) { Begin(tracer, level); }
    TraceMessage(const TraceMessage&) = delete;
    TraceMessage& operator=(const TraceMessage&) = delete;
    // A record still open (an operand threw before the record was formatted) is handed back, as
    // WriteMessage is the only way to return it to the tracer.
    ~TraceMessage() { Commit(); }

    // Asks the tracer for a 512-byte record at `level`; false when it refused (nothing further is
    // to be done) or the tracer is null.
    bool Begin(ITracer* tracer, std::uint32_t level);
    bool IsOpen() const { return buffer_ != nullptr; }
    // Formats the operands into the record. A writer that throws ends the formatting; what was
    // written stays. A failed growth may leave the record without a buffer.
    void Format(const text::ChainEntry* head, const text::OperandSlot* slots) noexcept;
    // Hands the record to the tracer's WriteMessage; a record without a buffer is dropped.
    void Commit();

    // Formats and commits: the end of a trace expression (see ORX_TRACE).
    template <class Link, std::size_t N>
    void operator&(const text::FormatChain<Link, N>& chain)
    {
        Format(chain.head(), chain.slots.data());
        Commit();
    }

private:
    ITracer* tracer_ = nullptr;
    char* buffer_ = nullptr;
    std::uint32_t length_ = 0;
};

}  // namespace orx::detail

// A loop rather than an if, so that an else after the trace statement binds as it reads; the
// body runs once at most, as it commits the record that the condition tests.
#define ORX_TRACE(tracer, level)                                                                 \
    for (::orx::detail::TraceMessage orx_trace_record_((tracer), (level));                       \
         orx_trace_record_.IsOpen();)                                                            \
    orx_trace_record_ & ::orx::text::FormatChain<>{}
