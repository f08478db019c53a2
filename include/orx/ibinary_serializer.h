// The binary serializer's interfaces: described objects to compact byte strings and back.
#pragma once

#include <cstdint>

#include "orx/iallocator.h"
#include "orx/iobject.h"
#include "orx/iserialization_error.h"
#include "orx/meta_info.h"
#include "orx/object_descriptor_pair.h"
#include "orx/ser_object_ptr.h"
#include "orx/variant.h"

namespace orx {

// Bits of the flags of a write or read.
namespace binary_flags {
constexpr std::uint32_t kHeaderLowBits = 0x00000003;
constexpr std::uint32_t kNoFrames = 0x00000008;
constexpr std::uint32_t kNoHeader = 0x00000010;
constexpr std::uint32_t kCountingAllowed = 0x00000100;
constexpr std::uint32_t kAbsoluteFrames = 0x00100000;
constexpr std::uint32_t kCompatibility = 0x00200000;
}  // namespace binary_flags

class IBinarySerializer : public IObject {
public:
    static constexpr iid_t interface_id = 0x239FC1DB;
    static constexpr iid_t service_id = interface_id;
    static constexpr clsid_t class_id = 0x7BBEDF0D;

    virtual result_t Serialize(const void* object, const MetaInfo* descriptor,
                               IAllocator* allocator, void** buffer, std::uint32_t* size) = 0;
    // On entry *buffer is the caller's block or null and *size its capacity; on success they
    // are the output (a block from `allocator` then belongs to the caller).
    virtual result_t SerializeEx(const ObjectDescriptorPair* object, IAllocator* allocator,
                                 void** buffer, std::uint32_t* size, std::uint32_t flags) = 0;
    // *object receives the object (created when it was null).
    virtual result_t Deserialize(const void* data, std::uint32_t size, void** object,
                                 const MetaInfo* descriptor) = 0;
    virtual result_t DeserializeEx(const ByteRange* input, SerObjectPtr* target,
                                   std::uint32_t* consumed, std::uint32_t flags) = 0;

protected:
    ~IBinarySerializer() = default;
};

// Each operation may hand back a chain of failure records through its last argument (null:
// none wanted).
class IBinarySerializer2 : public IObject {
public:
    static constexpr iid_t interface_id = 0x08C25A9C;

    virtual result_t SerializeToRange(const ObjectDescriptorPair* object, IAllocator* allocator,
                                      const std::uint32_t* flags, ByteRange* buffer,
                                      ISerializationError** failures) = 0;
    virtual result_t GetSerializedSize(const ObjectDescriptorPair* object,
                                       const std::uint32_t* flags, std::uint32_t* size,
                                       ISerializationError** failures) = 0;
    // flags_and_version[0]: the flags (receives the stored ones when 0); [1]: the version.
    virtual result_t DeserializeFromRange(SerObjectPtr* target, std::uint32_t flags_and_version[2],
                                          ByteRange* input, ISerializationError** failures) = 0;

protected:
    ~IBinarySerializer2() = default;
};

// The binary failure records' second interface: where the operation stopped, and the chain.
class IBinarySerializationErrorChain : public IObject {
public:
    static constexpr iid_t interface_id = 0x8A6B4C6D;

    virtual result_t GetOffset(std::uint32_t* offset) = 0;
    virtual result_t GetDetails(SerializationErrorDetails* details) = 0;
    // sFalse and null at the end of the chain; eInvalidArg for a null argument.
    virtual result_t GetNext(IBinarySerializationErrorChain** next) = 0;

protected:
    ~IBinarySerializationErrorChain() = default;
};

}  // namespace orx
