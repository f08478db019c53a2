/*
 * Runs two sessions against each other in memory, with no socket between them. TakeOutput drains
 * what one side has to send and Feed hands it to the other; Transfer joins the two, and
 * HandshakeBoth alternates the sides through it. WriteText and ReadText only call the session's
 * own Write and Read, so carrying the bytes across stays the caller's step.
 */
#include "session_pump.h"

namespace netloom_test {

std::vector<std::uint8_t> TakeOutput(netloom::ISecureSession& session)
{
    std::vector<std::uint8_t> all;
    for (;;) {
        std::uint8_t chunk[1024];
        orx::ByteRange range{chunk, chunk + sizeof chunk};
        // An error ends the drain just as an empty range does, so the caller gets what was
        // collected until then.
        if (session.GetNetworkOutput(&range) != orx::sOk || range.begin == range.end)
            return all;
        all.insert(all.end(), range.begin, range.end);
    }
}

orx::result_t Feed(netloom::ISecureSession& session, const std::vector<std::uint8_t>& bytes)
{
    const orx::ConstByteRange range{bytes.data(), bytes.data() + bytes.size()};
    return session.ProcessNetworkInput(&range);
}

std::vector<std::uint8_t> Transfer(netloom::ISecureSession& from, netloom::ISecureSession& to)
{
    std::vector<std::uint8_t> bytes = TakeOutput(from);
    Feed(to, bytes);
    return bytes;
}

HandshakeResults HandshakeBoth(netloom::ISecureSession& client, netloom::ISecureSession& server)
{
    HandshakeResults results{netloom::kSecureNeedsInput, netloom::kSecureNeedsInput};
    // The bound ends a handshake that keeps sending without settling; an unsettled side then still
    // reports kSecureNeedsInput.
    for (int round = 0; round < 16; ++round) {
        // A side is asked again only while it needs input: one that failed has sent its alert,
        // and the other side gets its turn to read it.
        if (results.client == netloom::kSecureNeedsInput)
            results.client = client.Handshake();
        const bool client_sent = !Transfer(client, server).empty();
        if (results.server == netloom::kSecureNeedsInput)
            results.server = server.Handshake();
        const bool server_sent = !Transfer(server, client).empty();
        const bool settled = results.client != netloom::kSecureNeedsInput &&
                             results.server != netloom::kSecureNeedsInput;
        // Checked after both transfers, so the last bytes of a finished or failed side have been
        // passed on. A round in which nobody sent brings no new input, and another would change
        // nothing.
        if (settled || (!client_sent && !server_sent))
            break;
    }
    return results;
}

orx::result_t WriteText(netloom::ISecureSession& session, const std::string& text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const orx::ConstByteRange range{bytes, bytes + text.size()};
    return session.Write(&range);
}

ReadResult ReadText(netloom::ISecureSession& session, std::size_t room)
{
    std::vector<std::uint8_t> buffer(room);
    orx::ByteRange range{buffer.data(), buffer.data() + buffer.size()};
    ReadResult read{session.Read(&range), "", false};
    read.range_cleared = range.begin == nullptr && range.end == nullptr;
    // The text is copied because the range is expected to point into the local buffer, which ends
    // with this call.
    if (read.result == orx::sOk)
        read.text.assign(range.begin, range.end);
    return read;
}

}  // namespace netloom_test
