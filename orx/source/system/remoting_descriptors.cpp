// The descriptors of the remote-call layer's settings and connection records.
#include "orx/field_table.h"
#include "orx/meta_info_catalogue.h"

namespace orx {

namespace {

using detail::BasePartField;
using detail::Describe;

// The two empty records hold only the terminator.
constexpr MetaInfoField kEmptyFields[] = {kFieldTableEnd};

// This record has no base part, so the table starts with its own fields. New fields go ahead of
// kFieldTableEnd, which closes the table.
constexpr MetaInfoField kServerFactorySettingsFields[] = {
    ORX_SIMPLE_FIELD(ThreadBasedORPCServerFactorySettings, maxProcessorThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadBasedORPCServerFactorySettings, maxRequestQueueLength,
                     type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadBasedORPCServerFactorySettings, limitPerServer, type_code::kBool),
    kFieldTableEnd,
};

// The base part stands ahead of the own fields, and is listed although the table of
// TransportConnectionInfo has no fields of its own. The ports have the 16-bit code: port 65535
// needs all 16 bits, and read as a signed number it is -1.
constexpr MetaInfoField kTcpConnectionFields[] = {
    BasePartField<TransportConnectionInfo>(),
    ORX_SIMPLE_FIELD(TcpTransportConnectionInfo, localAddress, type_code::kString8),
    ORX_SIMPLE_FIELD(TcpTransportConnectionInfo, localPort, type_code::kInt16),
    ORX_SIMPLE_FIELD(TcpTransportConnectionInfo, remoteAddress, type_code::kString8),
    ORX_SIMPLE_FIELD(TcpTransportConnectionInfo, remotePort, type_code::kInt16),
    kFieldTableEnd,
};

constexpr MetaInfoField kUdsConnectionFields[] = {
    BasePartField<TransportConnectionInfo>(),
    ORX_SIMPLE_FIELD(UdsTransportConnectionInfo, path, type_code::kString8),
    kFieldTableEnd,
};

// The descriptors have static storage, so pointers to them stay valid for the whole run. The name
// is passed as text beside the type argument, so renaming a record means changing both.
constexpr MetaInfo kTransportProviderSettings =
    Describe<TransportProviderSettings>("TransportProviderSettings", kEmptyFields);
constexpr MetaInfo kServerFactorySettings = Describe<ThreadBasedORPCServerFactorySettings>(
    "ThreadBasedORPCServerFactorySettings", kServerFactorySettingsFields);
constexpr MetaInfo kTransportConnectionInfo =
    Describe<TransportConnectionInfo>("TransportConnectionInfo", kEmptyFields);
constexpr MetaInfo kTcpConnectionInfo =
    Describe<TcpTransportConnectionInfo>("TcpTransportConnectionInfo", kTcpConnectionFields);
constexpr MetaInfo kUdsConnectionInfo =
    Describe<UdsTransportConnectionInfo>("UdsTransportConnectionInfo", kUdsConnectionFields);

}  // namespace

// The descriptors above are local to this source, and these cells are how other code reaches them.
// Each cell starts from the address of a static object, which is a constant, so it is set before
// constructors of static objects run.
const MetaInfo* const MetaInfoTraits<TransportProviderSettings>::cell = &kTransportProviderSettings;
const MetaInfo* const MetaInfoTraits<ThreadBasedORPCServerFactorySettings>::cell =
    &kServerFactorySettings;
const MetaInfo* const MetaInfoTraits<TransportConnectionInfo>::cell = &kTransportConnectionInfo;
const MetaInfo* const MetaInfoTraits<TcpTransportConnectionInfo>::cell = &kTcpConnectionInfo;
const MetaInfo* const MetaInfoTraits<UdsTransportConnectionInfo>::cell = &kUdsConnectionInfo;

}  // namespace orx
