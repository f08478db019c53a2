// The metainfo provider of the remote-call layer: the descriptors of its settings and
// connection-information records, in the order of their insertion.
#pragma once

#include "meta_info_provider.h"
#include "orx/remoting_records.h"

namespace orx {

namespace detail {

using RemotingDescriptorGroup =
    DescriptorGroup<TransportProviderSettings, ThreadBasedORPCServerFactorySettings,
                    TcpTransportConnectionInfo, TransportConnectionInfo,
                    UdsTransportConnectionInfo>;

}  // namespace detail

using RemotingMetaInfoProvider = MetaInfoProvider<0x7642A319, detail::RemotingDescriptorGroup>;

}  // namespace orx
