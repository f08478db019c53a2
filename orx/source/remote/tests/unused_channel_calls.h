// The calls of a connection end that the channel doubles are never asked for.
#pragma once

#include <cstdint>

#include "iremote_channel.h"

namespace remote_test {

template <class Base = orx::IRemoteChannel>
class UnusedChannelCalls : public Base {
public:
    orx::result_t Attach(orx::ITransportConnection*) override { return orx::eNotImplemented; }
    orx::result_t GetRemoteServiceLocator(orx::IServiceLocator**) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Close() override { return orx::eNotImplemented; }
    orx::result_t SendReceiveAsync(std::uintptr_t, std::uintptr_t, std::uint32_t, std::uint32_t,
                                   std::uint16_t, const orx::ConstByteRange*,
                                   orx::IRemoteCallCallback*, orx::RemoteAsyncCall**) override
    {
        return orx::eNotImplemented;
    }
};

}  // namespace remote_test
