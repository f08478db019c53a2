/*
 * Imitates a secure transport in memory, so that tests can run a handshake, data and a shutdown
 * without real cryptography. Each session turns its calls into records of a type byte, a four-byte
 * length and a payload: 'H' for the hello, 'A' for data, 'C' for the close alert. Write and
 * Handshake fill an output queue that GetNetworkOutput drains; the peer takes those bytes in
 * ProcessNetworkInput, and Read hands out the plain data. The factory keeps a reference to every
 * session it makes, so its logs can be read later.
 */
#include "stand_in_secure_transport.h"

#include <algorithm>
#include <cstring>

namespace remote_test {

namespace {

// XOR with the same value undoes itself: 'A' (0x41) travels as 0x1B and comes back as 0x41. It
// only makes the bytes on the wire differ from the plain ones.
constexpr std::uint8_t kScramble = 0x5A;
constexpr std::size_t kRecordHeader = 5;

// What a real factory checks of the settings it is given.
orx::result_t CheckSettings(const orx::SecureSettingsRef* settings, const void* out)
{
    // The null checks come first because the next step reads through settings.
    if (!settings || !settings->settings || !out)
        return orx::eInvalidArg;
    return settings->typeId == StandInSecureFactory::kSettingsKind ? orx::sOk
                                                                 : orx::eSecureTransportFailure;
}

}  // namespace

StandInSession::StandInSession(bool server, std::size_t hello_size,
                               const SessionFailures& failures)
    : hello_size_(hello_size), failures_(failures)
{
    log_.server = server;
}

SessionLog StandInSession::log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// The caller holds mutex_. The length goes out lowest byte first, so 300 becomes 2C 01 00 00. A
// null payload is fine with size 0, as Shutdown uses it.
void StandInSession::Queue(char type, const std::uint8_t* payload, std::size_t size)
{
    output_.push_back(static_cast<std::uint8_t>(type));
    for (int shift = 0; shift < 32; shift += 8)
        output_.push_back(static_cast<std::uint8_t>(size >> shift));
    output_.insert(output_.end(), payload, payload + size);
}

// The caller holds mutex_. Takes every complete record from the front of the input and leaves an
// unfinished one for the next call, so the network may split the bytes anywhere.
void StandInSession::ParseInput()
{
    std::size_t at = 0;
    while (input_.size() - at >= kRecordHeader) {
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<std::size_t>(input_[at + 1 + i]) << (8 * i);
        // With a length of 10 and only 4 payload bytes present, the loop stops before the header
        // is consumed, and the record is read again from its start later.
        if (input_.size() - at - kRecordHeader < size)
            break;
        const std::uint8_t* payload = input_.data() + at + kRecordHeader;
        // A record of another type has no effect, but its bytes are still skipped below.
        switch (input_[at]) {
        case 'H':
            hello_received_ = true;
            break;
        case 'A':
            for (std::size_t i = 0; i < size; ++i)
                plain_.push_back(payload[i] ^ kScramble);
            break;
        case 'C':
            log_.close_alert_received = true;
            break;
        }
        at += kRecordHeader + size;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
}

orx::result_t StandInSession::ProcessNetworkInput(const orx::ConstByteRange* received)
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_.insert(input_.end(), received->begin, received->end);
    ParseInput();
    return orx::sOk;
}

// The range is both input and output: its end is moved back to the last byte written. What does
// not fit stays queued, and an empty queue gives an empty range with sOk.
orx::result_t StandInSession::GetNetworkOutput(orx::ByteRange* output)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t size =
        std::min(output_.size(), static_cast<std::size_t>(output->end - output->begin));
    std::memcpy(output->begin, output_.data(), size);
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(size));
    output->end = output->begin + size;
    return orx::sOk;
}

// The first call of a client queues its hello and asks for input. A server asks for input until
// that hello has arrived, then queues its own and is done in the same call. The client finishes on
// its next call after the answer.
orx::result_t StandInSession::Handshake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++log_.handshake_calls;
    // The counter has already been raised, so calls count from 1, and a handshake_call of 0
    // matches none.
    if (failures_.handshake_call == log_.handshake_calls)
        return failures_.handshake_code;
    // The client speaks first; the server answers once it has heard the client.
    if (!hello_sent_ && (!log_.server || hello_received_)) {
        const std::vector<std::uint8_t> hello(hello_size_, 'h');
        Queue('H', hello.data(), hello.size());
        hello_sent_ = true;
    }
    if (hello_sent_ && hello_received_) {
        log_.handshake_done = true;
        return orx::sOk;
    }
    ++log_.needs_input_answers;
    return orx::sSecureNeedsInput;
}

orx::result_t StandInSession::Write(const orx::ConstByteRange* data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the handshake is done nothing is queued or logged, so the caller has to write the
    // same data again.
    if (!log_.handshake_done)
        return orx::sSecureNeedsInput;
    const std::size_t size = static_cast<std::size_t>(data->end - data->begin);
    // Logs the size that the caller passed, without the record header.
    log_.write_sizes.push_back(size);
    std::vector<std::uint8_t> scrambled(data->begin, data->end);
    for (std::uint8_t& byte : scrambled)
        byte ^= kScramble;
    Queue('A', scrambled.data(), scrambled.size());
    return orx::sOk;
}

orx::result_t StandInSession::Read(orx::ByteRange* data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The configured failure appears only after one successful Read, and then comes before any
    // plain data still waiting.
    if (delivered_ && failures_.read_code != 0) {
        data->begin = data->end = nullptr;
        return failures_.read_code;
    }
    if (plain_.empty()) {
        data->begin = data->end = nullptr;
        // Reached only when the plain data is used up, so data that came before the close alert is
        // still delivered.
        return log_.close_alert_received ? orx::eConnectionClosed : orx::sSecureNeedsInput;
    }
    const std::size_t size =
        std::min(plain_.size(), static_cast<std::size_t>(data->end - data->begin));
    std::memcpy(data->begin, plain_.data(), size);
    plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(size));
    data->end = data->begin + size;
    delivered_ = true;
    return orx::sOk;
}

// Queues the alert only once, so it can be called again until the alert of the peer has arrived.
orx::result_t StandInSession::Shutdown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!log_.close_alert_sent) {
        Queue('C', nullptr, 0);
        log_.close_alert_sent = true;
    }
    return log_.close_alert_received ? orx::sOk : orx::sSecureNeedsInput;
}

orx::result_t StandInServerLogic::CreateSession(orx::ISecureSession** out)
{
    return factory_->MakeSession(true, out);
}

StandInSecureFactory::~StandInSecureFactory()
{
    // Drops the references that MakeSession added for this list.
    for (StandInSession* session : sessions_)
        session->Release();
}

orx::result_t StandInSecureFactory::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::ISecureLogicFactory*>(this);
    return orx::sOk;
}

// MakeSession passes these on when it builds a session, so set them before the connection under
// test is made.
void StandInSecureFactory::set_failures(const SessionFailures& failures)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_ = failures;
}

std::vector<SessionLog> StandInSecureFactory::sessions() const
{
    // The lock of the factory is held while each log() takes the lock of its session. Session code
    // must therefore not call into the factory under its own lock.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SessionLog> logs;
    for (const StandInSession* session : sessions_)
        logs.push_back(session->log());
    return logs;
}

orx::result_t StandInSecureFactory::MakeSession(bool server, orx::ISecureSession** out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* session = new StandInSession(server, hello_size_, failures_);
    // One reference is for the list of the factory, and the second one below is for the caller.
    session->AddRef();
    sessions_.push_back(session);
    session->AddRef();
    *out = session;
    return orx::sOk;
}

orx::result_t StandInSecureFactory::CreateServerLogic(const orx::SecureSettingsRef* settings,
                                                      orx::ISecureServerLogic** out)
{
    // The check covers out as well, so the later store through it cannot meet a null pointer.
    const orx::result_t checked = CheckSettings(settings, out);
    if (orx::Failed(checked))
        return checked;
    auto* logic = new StandInServerLogic(this);
    logic->AddRef();
    *out = logic;
    return orx::sOk;
}

orx::result_t StandInSecureFactory::CreateClientSession(const orx::SecureSettingsRef* settings,
                                                        orx::ISecureSession** out)
{
    const orx::result_t checked = CheckSettings(settings, out);
    return orx::Failed(checked) ? checked : MakeSession(false, out);
}

}  // namespace remote_test
