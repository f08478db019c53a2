// The storage serializer's interfaces: described objects to storage trees and back.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/iserialization_error.h"
#include "orx/meta_info.h"
#include "orx/object_descriptor_pair.h"
#include "orx/ser_object_ptr.h"

namespace orx {

class IStorage;

// Bits of the flags of IStorageSerializer2's operations; other bits are ignored.
namespace storage_flags {
// No "unique_id" is written, and none is looked at on reading.
constexpr std::uint32_t kSkipId = 0x00000001;
// A missing node or value is a failure instead of leaving the field as it was.
constexpr std::uint32_t kStrict = 0x00000002;
}  // namespace storage_flags

// Each operation writes the object into, or reads it from, the given storage node.
class IStorageSerializer : public IObject {
public:
    static constexpr iid_t interface_id = 0x16FB48D6;
    static constexpr iid_t service_id = interface_id;
    static constexpr clsid_t class_id = 0x79131E29;

    virtual result_t Serialize(IStorage* storage, const void* object,
                               const MetaInfo* descriptor) = 0;
    virtual result_t Serialize(const ObjectDescriptorPair& object, IStorage* storage) = 0;
    // *object receives the object (created when it was null). Without a descriptor the type
    // comes from the stored "unique_id".
    virtual result_t Deserialize(IStorage* storage, void** object,
                                 const MetaInfo* descriptor) = 0;
    // An empty holder takes the new object, its descriptor and the serializer's allocator;
    // a holder with an object is read into and otherwise left as it was.
    virtual result_t Deserialize(SerObjectPtr& holder, IStorage* storage) = 0;

protected:
    ~IStorageSerializer() = default;
};

// The same with flags (storage_flags) and a chain of failure records: when `error` is not null
// and the result is negative, *error receives the chain's head (null when nothing was
// recorded) with one reference.
class IStorageSerializer2 : public IObject {
public:
    static constexpr iid_t interface_id = 0x7CC64BFF;

    virtual result_t Serialize(const ObjectDescriptorPair& object, IStorage* storage,
                               std::uint32_t flags, ISerializationError** error) = 0;
    virtual result_t Deserialize(SerObjectPtr& holder, IStorage* storage, std::uint32_t flags,
                                 ISerializationError** error) = 0;

protected:
    ~IStorageSerializer2() = default;
};

// The storage serializer's failure records' second interface: the node of the failure, and
// the chain from the innermost failing field outwards.
class ISerializationErrorChain : public IObject {
public:
    static constexpr iid_t interface_id = 0xFEC74DE4;

    // Always sOk; *node receives the failing node with one reference, or null.
    virtual result_t GetFailedNode(IStorage** node) = 0;
    // Always sOk.
    virtual result_t GetDetails(SerializationErrorDetails* details) = 0;
    // sFalse and null at the end of the chain; eInvalidArg for a null argument.
    virtual result_t GetNext(ISerializationErrorChain** next) = 0;

protected:
    ~ISerializationErrorChain() = default;
};

}  // namespace orx
