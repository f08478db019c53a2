// The message source of ZAF_PrepareMessage: it holds the raw message bytes given in memory.
#pragma once

#include <string>

#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

class MemoryMessageSource final : public MessageSource {
public:
    // The bytes are kept unchanged, zero bytes included.
    explicit MemoryMessageSource(std::string message) : message_(std::move(message)) {}

    // Copies the envelope and the message bytes and adds their digest; needs no tracer.
    MessageEnvelope Prepare(orx::ITracer* tracer) const override;

    const std::string& message() const { return message_; }

private:
    std::string message_;
};

}  // namespace zafsdk
