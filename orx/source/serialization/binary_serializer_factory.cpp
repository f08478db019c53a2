/*
 * Builds a binary serializer over the caller's descriptor provider and hands it out holding a
 * reference for the caller to release.
 */
#include "binary_serializer_factory.h"

#include <memory>

#include "binary_serializer.h"

namespace orx {

result_t BinarySerializerFactory::CreateSerializer(IMetaInfoProvider* provider,
                                                   std::uint32_t mode, bool use_registry,
                                                   IBinarySerializer2** out)
{
    if (!out)
        return eInvalidArg;
    // The constructor throws for a mode such as 2; the catch turns that into a result code,
    // leaving *out unwritten.
    try {
        auto* serializer = new BinarySerializer(GetServiceLocator(), provider, mode, use_registry);
        serializer->AddRef();
        *out = serializer;
        return sOk;
    } catch (...) {
        return TraceCurrentException(GetTracer(), kTraceError, nullptr);
    }
}

}  // namespace orx
