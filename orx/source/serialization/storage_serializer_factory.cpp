/*
 * Binds a caller's provider to a new serializer and hands it out holding one reference; an
 * exception on the way becomes a traced result code instead of leaving the call.
 */
#include "storage_serializer_factory.h"

#include "storage_serializer.h"

namespace orx {

result_t StorageSerializerFactory::CreateSerializer(IMetaInfoProvider* provider,
                                                    bool use_registry, IStorageSerializer2** out)
{
    if (!out)
        return eInvalidArg;
    try {
        auto* serializer = new StorageSerializer(GetServiceLocator(), provider, use_registry);
        // Runs before the pointer is handed out, so the caller owns this reference and must
        // release it.
        serializer->AddRef();
        *out = serializer;
        return sOk;
    } catch (...) {
        return TraceCurrentException(GetTracer(), kTraceError, nullptr);
    }
}

}  // namespace orx
