// An event that the SDK raises to the host program outside its calls (an automatic update's
// outcome, a proxy failure): made on the stack of the component that raises it and reachable
// through an event handle while the host program's callback runs.
#pragma once

#include <cstdint>
#include <string>

namespace zafsdk {

class SdkEvent {
public:
    SdkEvent(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

    std::int32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    // INFO for the update outcomes that went well, ERROR for the failed update and the proxy
    // failures, INVALID for any other code.
    std::int32_t Severity() const;

private:
    std::int32_t code_;
    std::string message_;
};

}  // namespace zafsdk
