// The binary serializer: described objects to a compact byte string and back. Field names
// never appear in the bytes; a reader must use the same descriptors, field for field, as the
// writer. Little-endian fixed-width numbers, base-128 varints (most significant group first),
// optional frames around objects so that newer and older readers can skip or miss fields.
#pragma once

#include <cstdint>

#include "orx/ibinary_serializer.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"
#include "serializer_base.h"

namespace orx {

// The bytes of one write: the caller's block or one from the allocator; without an allocator
// it cannot grow and, when counting is allowed, goes on counting instead of storing.
struct OutputBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
    IAllocator* allocator = nullptr;
    std::uint8_t callers_block = 0;
    std::uint8_t mode = 0;

    static constexpr std::uint8_t kCountingAllowed = 1;
    static constexpr std::uint8_t kCounting = 2;

    // Writes `n` bytes at `position` (the end, or a frame size to fill in).
    result_t Put(std::uint32_t position, const void* bytes, std::uint32_t n);
    result_t Append(const void* bytes, std::uint32_t n) { return Put(length, bytes, n); }
    bool counting() const { return (mode & kCounting) != 0; }
};

// The bytes of one read; never owns them. Every read checks position < limit first.
struct InputCursor {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t limit = 0;
    std::uint32_t position = 0;

    std::uint32_t left() const { return limit - position; }
};

struct BinaryContext : SerializationContext {
    OutputBuffer* output = nullptr;
    InputCursor* input = nullptr;
    // Writing: the output length where the object's frame starts; reading: the limit to
    // restore after a framed object.
    std::uint32_t mark = 0;
    std::uint32_t flags = 0;
    // Set by each field read of the level: the input ended exactly where the field starts, so
    // the field and those after it are not stored (an older writer's object).
    bool ended_at_field_start = false;
    // Set when an object of an unknown type could not be skipped (no frames): nothing after
    // it can be read.
    bool input_lost = false;
};

// The walker with the binary medium's visitor operations.
class BinaryWalker final : public SerializerBase {
public:
    using SerializerBase::SerializerBase;

    result_t WriteValue(SerializationContext& context, const char* name, std::int32_t code,
                        const Variant* value, const MetaInfoField* field) override;
    result_t ReadValue(SerializationContext& context, const char* name, std::int32_t code,
                       Variant* value, const MetaInfoField* field) override;
    result_t WriteNestedObject(SerializationContext& context, const char* name,
                               std::int32_t code, const void* object,
                               const MetaInfo* descriptor, std::uint32_t mode) override;
    result_t ReadNestedObject(SerializationContext& context, const char* name, std::int32_t code,
                              void** object, const MetaInfo** descriptor,
                              const MetaInfoField& field, std::uint32_t mode) override;
    result_t WriteContainer(SerializationContext& context, const char* name, std::int32_t code,
                            const void* container, const MetaInfoField& field) override;
    result_t ReadContainer(SerializationContext& context, const char* name, std::int32_t code,
                           void* container, const MetaInfoField& field) override;
    result_t WriteWithHook(SerializationContext& context, const void* value,
                           const MetaInfoField& field) override;
    result_t ReadWithHook(SerializationContext& context, void* value,
                          const MetaInfoField& field) override;
    result_t EndReadObject(SerializationContext& context, result_t result) override;
    result_t ReadFieldAt(SerializationContext& context, void* object,
                         const MetaInfoField& field) override;
    bool SkipsMissingField(SerializationContext& context, result_t result) override;
    result_t WriteObject(SerializationContext& context, const MetaInfo* descriptor,
                         const void* object, bool framed) override;
    result_t ReadObject(SerializationContext& context, const MetaInfo* descriptor, void** object,
                        bool framed) override;
    result_t OnFieldError(SerializationContext& context, const MetaInfo* descriptor,
                          const MetaInfoField& field, result_t result) override;

private:
    // Skips the frame of an object whose type is unknown, so that what follows reads right.
    result_t SkipFrame(BinaryContext& context);
};

class BinarySerializer final
    : public detail::ObjectBaseImpl<IBinarySerializer, IBinarySerializer2>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // The class factory's form: descriptors from the locator's registry.
    explicit BinarySerializer(IServiceLocator* locator);
    // `mode` must be 0 or 1 (CheckFailedException otherwise).
    BinarySerializer(IServiceLocator* locator, IMetaInfoProvider* provider, std::uint32_t mode,
                     bool use_registry);

    result_t Serialize(const void* object, const MetaInfo* descriptor, IAllocator* allocator,
                       void** buffer, std::uint32_t* size) override;
    result_t SerializeEx(const ObjectDescriptorPair* object, IAllocator* allocator,
                         void** buffer, std::uint32_t* size, std::uint32_t flags) override;
    result_t Deserialize(const void* data, std::uint32_t size, void** object,
                         const MetaInfo* descriptor) override;
    result_t DeserializeEx(const ByteRange* input, SerObjectPtr* target, std::uint32_t* consumed,
                           std::uint32_t flags) override;

    result_t SerializeToRange(const ObjectDescriptorPair* object, IAllocator* allocator,
                              const std::uint32_t* flags, ByteRange* buffer,
                              ISerializationError** failures) override;
    result_t GetSerializedSize(const ObjectDescriptorPair* object, const std::uint32_t* flags,
                               std::uint32_t* size, ISerializationError** failures) override;
    result_t DeserializeFromRange(SerObjectPtr* target, std::uint32_t flags_and_version[2],
                                  ByteRange* input, ISerializationError** failures) override;

private:
    ~BinarySerializer() override = default;

    // One write into `output`; the failures of the fields go to `failures` when it is set.
    result_t Write(const ObjectDescriptorPair& object, OutputBuffer& output, std::uint32_t flags,
                   ISerializationError** failures);
    // One read; *flags receives the stored flags when it is 0.
    result_t Read(const ByteRange& input, SerObjectPtr* target, std::uint32_t* flags,
                  std::uint32_t* version, std::uint32_t* consumed,
                  ISerializationError** failures);

    BinaryWalker walker_;
};

}  // namespace orx
