// TLS without a socket: a session consumes the bytes that its owner received from the network
// and produces the bytes that its owner must send, while the owner moves them over whatever
// connection it has. The class 0xD7EB7D14 of the network module gives the factory of client
// sessions and server logics; a server logic makes one session per accepted connection.
//
// Calling order for an owner: pass received bytes to ProcessNetworkInput, call Handshake (Read
// and Write once it has given 0), and send whatever GetNetworkOutput yields; kSecureNeedsInput
// means that more input must be fed in before the call is repeated. Shutdown sends the close
// alert and gives 0 once the peer's has been processed too. A session is used by one thread at
// a time.
//
// Sessions speak TLS 1.2 and later with OpenSSL's default cipher list, which has no suite
// without encryption or without authentication. Mode 1 with encryption 0, on both ends, is the
// explicit request for the one suite without encryption, NULL-SHA (authenticated and integrity
// protected, TLS 1.2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "netloom/der_blob_list.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/isecure_transport.h"

namespace netloom {

constexpr orx::clsid_t kSecureLogicFactoryClassId = 0xD7EB7D14;

// Session results besides 0 (done).
// Not finished yet: the session needs more network input (also a shutdown that has sent its
// alert and waits for the peer's).
constexpr orx::result_t kSecureNeedsInput = orx::sSecureNeedsInput;
// The session asked to write (cannot happen with memory buffers).
constexpr orx::result_t kSecureWantsWrite = static_cast<orx::result_t>(0x80000040u);
// TLS protocol failure.
constexpr orx::result_t kSecureProtocolError = static_cast<orx::result_t>(0x80020227u);
// The peer closed the TLS connection.
constexpr orx::result_t kSecureClosedByPeer = static_cast<orx::result_t>(0x80020223u);
// Any other failure of the TLS library.
constexpr orx::result_t kSecureOtherError = static_cast<orx::result_t>(0x8000004Bu);
// The handshake finished, but the peer sent no certificate or it did not verify.
constexpr orx::result_t kSecurePeerNotVerified = static_cast<orx::result_t>(0x80020228u);
// Received bytes could not all be stored.
constexpr orx::result_t kSecureInputNotStored = static_cast<orx::result_t>(0x80000041u);

// The mode and encryption words that ask for NULL-SHA; callers define the other values.
constexpr std::uint32_t kSecureModeAuthenticatedOnly = 1;
constexpr std::uint32_t kSecureEncryptionNone = 0;

struct SecureClientSettings {
    static constexpr std::uint32_t kTypeId = 0x7820A5B0;

    // Must not be empty.
    DerBlobList caCertificates;
    // -1 leaves the TLS library's default.
    std::int32_t verifyDepth = -1;
    // The session's certificate first; used only together with a private key.
    DerBlobList certificateChain;
    orx::ConstByteRange privateKey{nullptr, nullptr};
    std::uint32_t mode = 0;
    std::uint32_t encryption = 0;
};

struct SecureServerSettings {
    static constexpr std::uint32_t kTypeId = 0x5863FA71;

    // The server's certificate first; must not be empty.
    DerBlobList certificateChain;
    // Must not be empty.
    orx::ConstByteRange privateKey{nullptr, nullptr};
    // Nonzero: a client certificate is required and checked against caCertificates.
    std::uint8_t verifyClients = 0;
    DerBlobList caCertificates;
    // -1 leaves the TLS library's default.
    std::int32_t verifyDepth = -1;
    std::uint32_t mode = 0;
    std::uint32_t encryption = 0;
};

#if defined(__i386__)
static_assert(sizeof(SecureClientSettings) == 36);
static_assert(offsetof(SecureClientSettings, verifyDepth) == 8);
static_assert(offsetof(SecureClientSettings, certificateChain) == 12);
static_assert(offsetof(SecureClientSettings, privateKey) == 20);
static_assert(offsetof(SecureClientSettings, mode) == 28);
static_assert(offsetof(SecureClientSettings, encryption) == 32);
static_assert(sizeof(SecureServerSettings) == 40);
static_assert(offsetof(SecureServerSettings, privateKey) == 8);
static_assert(offsetof(SecureServerSettings, verifyClients) == 16);
static_assert(offsetof(SecureServerSettings, caCertificates) == 20);
static_assert(offsetof(SecureServerSettings, verifyDepth) == 28);
static_assert(offsetof(SecureServerSettings, mode) == 32);
static_assert(offsetof(SecureServerSettings, encryption) == 36);
#endif

// The interfaces of the sessions, the server logic and the factory, which the framework's stream
// transports use too.
using orx::ISecureLogicFactory;
using orx::ISecureServerLogic;
using orx::ISecureSession;
using orx::SecureSettingsRef;

}  // namespace netloom
