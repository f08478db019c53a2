// Moving the bytes of secure sessions in memory: between two sessions of the module, and helpers
// for the data they read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netloom/secure_transport.h"

namespace netloom_test {

// Everything the session has to send now.
std::vector<std::uint8_t> TakeOutput(netloom::ISecureSession& session);
// Feeds `bytes` to the session as received from the network; its result.
orx::result_t Feed(netloom::ISecureSession& session, const std::vector<std::uint8_t>& bytes);
// What `from` has to send, fed to `to`; the bytes that went over.
std::vector<std::uint8_t> Transfer(netloom::ISecureSession& from, netloom::ISecureSession& to);

struct HandshakeResults {
    orx::result_t client;
    orx::result_t server;
};

// Both handshakes, with the bytes going over after each step, until neither needs more input
// (each is done or has failed) or neither moves on.
HandshakeResults HandshakeBoth(netloom::ISecureSession& client, netloom::ISecureSession& server);

orx::result_t WriteText(netloom::ISecureSession& session, const std::string& text);
// Read into a buffer of `room` bytes: the result, and the text read on 0.
struct ReadResult {
    orx::result_t result;
    std::string text;
    bool range_cleared;
};
ReadResult ReadText(netloom::ISecureSession& session, std::size_t room = 4096);

}  // namespace netloom_test
