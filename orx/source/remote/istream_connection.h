// The interfaces between a connected stream socket and what sits on it: the stream that sends
// gathered buffers and delivers received bytes, its connection information, the thread that
// receives for it, and the receiver.
#pragma once

#include <cstdint>

#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/ser_object_ptr.h"
#include "orx/vector.h"

namespace orx {

// Why a stream closed itself (the argument of OnClosed).
enum StreamCloseReason : std::int32_t {
    // The socket failed or the peer closed it.
    kStreamFailed = 1,
    // The receiver or the TLS session failed on received bytes.
    kStreamReceiveFailed = 2,
};

class IStreamReceiver : public IObject {
public:
    static constexpr iid_t interface_id = 0xB7E52C4F;

    // Bytes received in order; a failure closes the stream.
    virtual result_t OnData(const ConstByteRange* bytes) = 0;
    // Once, when the stream closed itself (StreamCloseReason).
    virtual result_t OnClosed(std::int32_t reason) = 0;

protected:
    ~IStreamReceiver() = default;
};

class IStreamConnection : public IObject {
public:
    static constexpr iid_t interface_id = 0x63748860;

    // The ranges' bytes in order, as one piece of the stream: 0 or the first failure.
    virtual result_t Send(const vector_t<ConstByteRange>* ranges) = 0;
    // The receiver of the bytes from now on (null: none; bytes wait in the socket).
    virtual result_t SetReceiver(IStreamReceiver* receiver) = 0;

protected:
    ~IStreamConnection() = default;
};

class IConnectionInfoSource : public IObject {
public:
    static constexpr iid_t interface_id = 0xF03744CE;

    // A new TcpTransportConnectionInfo or UdsTransportConnectionInfo record in `record`.
    virtual result_t GetConnectionInfo(SerObjectPtr* record) = 0;

protected:
    ~IConnectionInfoSource() = default;
};

// Whether the calling thread is the one that receives for the stream.
class IReceivingThread : public IObject {
public:
    static constexpr iid_t interface_id = 0x3D91C0A7;

    // 0 on the thread that delivers the stream's received bytes (and those of every stream that
    // shares its poll loop) while it delivers them, else 1: a wait there for the stream's
    // input would never end.
    virtual result_t IsReceivingThread() = 0;

protected:
    ~IReceivingThread() = default;
};

}  // namespace orx
