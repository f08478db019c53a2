// TLS without a socket, as the network module's secure transport offers it and the stream
// transports use it: a session turns received network bytes into application bytes and
// application bytes into network bytes, while its owner moves them over its own connection.
#pragma once

#include <cstdint>

#include "orx/byte_range.h"
#include "orx/iobject.h"

namespace orx {

// The argument of the secure-logic factory's creation operations: a settings record and the
// type id of that record.
struct SecureSettingsRef {
    const void* settings;
    std::uint32_t typeId;
};

#if defined(__i386__)
static_assert(sizeof(SecureSettingsRef) == 8);
#endif

// Result of a handshake, read or shutdown step that needs more network input before it is
// repeated (a success code).
constexpr result_t sSecureNeedsInput = static_cast<result_t>(0x20010001u);

class ISecureSession : public IObject {
public:
    static constexpr iid_t interface_id = 0x096A94D7;

    // Takes bytes received from the network.
    virtual result_t ProcessNetworkInput(const ConstByteRange* received) = 0;
    // Fills the range with pending network output: its end moves to the end of the bytes placed.
    virtual result_t GetNetworkOutput(ByteRange* output) = 0;
    // One handshake step: 0 when done, sSecureNeedsInput, or a failure.
    virtual result_t Handshake() = 0;
    // Takes application bytes to encrypt.
    virtual result_t Write(const ConstByteRange* data) = 0;
    // Fills the range with decrypted application bytes (its end moves); without any, both
    // pointers are cleared and a status is returned (sSecureNeedsInput, eConnectionClosed, ...).
    virtual result_t Read(ByteRange* data) = 0;
    // One step of the close exchange: 0 when done, sSecureNeedsInput, or a failure.
    virtual result_t Shutdown() = 0;

protected:
    ~ISecureSession() = default;
};

class ISecureServerLogic : public IObject {
public:
    static constexpr iid_t interface_id = 0x8147AB9F;

    // The server-side session of one accepted connection, with one reference for the caller.
    virtual result_t CreateSession(ISecureSession** out) = 0;

protected:
    ~ISecureServerLogic() = default;
};

class ISecureLogicFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0xA7F8A299;
    static constexpr iid_t service_id = interface_id;

    virtual result_t CreateServerLogic(const SecureSettingsRef* settings,
                                       ISecureServerLogic** out) = 0;
    virtual result_t CreateClientSession(const SecureSettingsRef* settings,
                                         ISecureSession** out) = 0;

protected:
    ~ISecureLogicFactory() = default;
};

}  // namespace orx
