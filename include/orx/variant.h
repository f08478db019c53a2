// The tagged value that travels through the storages, the serializers and type-descriptor
// defaults: a 32-bit type tag and a payload whose meaning the tag gives.
//
// Owned payloads (interface, strings, described object, byte vector) are released by Clear and
// by the destructor. A by-reference tag (vtByRef added to a base tag) holds only a pointer to a
// variable of the base type that the caller owns: conversions read and write through it
// (Get<Tag>() returns that pointer), and the Variant owns nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "orx/basic_string.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/ser_object_ptr.h"
#include "orx/vector.h"

namespace orx {

using variant_tag_t = std::uint32_t;

constexpr variant_tag_t vtEmpty = 0;
constexpr variant_tag_t vtBool = 2;
constexpr variant_tag_t vtInt8 = 3;
constexpr variant_tag_t vtInt16 = 4;
constexpr variant_tag_t vtInt32 = 5;
constexpr variant_tag_t vtInt64 = 6;
constexpr variant_tag_t vtUInt8 = 7;
constexpr variant_tag_t vtUInt16 = 8;
constexpr variant_tag_t vtUInt32 = 9;
constexpr variant_tag_t vtUInt64 = 10;
constexpr variant_tag_t vtDouble = 11;
// 100-ns ticks since 1601-01-01 00:00:00 UTC; -1 stands for no time.
constexpr variant_tag_t vtDateTime = 12;
constexpr variant_tag_t vtInterface = 13;
constexpr variant_tag_t vtString8 = 14;
constexpr variant_tag_t vtString16 = 15;
// Memory that the caller owns.
constexpr variant_tag_t vtByteRange = 16;
// Object, descriptor and allocator.
constexpr variant_tag_t vtObject = 17;
// Marks a vector of the base type; a vector of unsigned bytes is the only one in use.
constexpr variant_tag_t vtVectorFlag = 0x1000;
constexpr variant_tag_t vtByteVector = vtVectorFlag | vtUInt8;
// Added to a base tag: the payload is a pointer to the caller's variable of the base type.
constexpr variant_tag_t vtByRef = 0x4000;

// The C++ type of the value that a base tag names.
template <variant_tag_t Tag>
struct VariantValue;

#define ORX_VARIANT_VALUE(tag, type_) \
    template <>                       \
    struct VariantValue<tag> {        \
        using type = type_;           \
    }
// One byte, 0 or 1 when the Variant produced it; a referenced byte may hold anything.
ORX_VARIANT_VALUE(vtBool, std::uint8_t);
ORX_VARIANT_VALUE(vtInt8, std::int8_t);
ORX_VARIANT_VALUE(vtInt16, std::int16_t);
ORX_VARIANT_VALUE(vtInt32, std::int32_t);
ORX_VARIANT_VALUE(vtInt64, std::int64_t);
ORX_VARIANT_VALUE(vtUInt8, std::uint8_t);
ORX_VARIANT_VALUE(vtUInt16, std::uint16_t);
ORX_VARIANT_VALUE(vtUInt32, std::uint32_t);
ORX_VARIANT_VALUE(vtUInt64, std::uint64_t);
ORX_VARIANT_VALUE(vtDouble, double);
ORX_VARIANT_VALUE(vtDateTime, std::int64_t);
ORX_VARIANT_VALUE(vtInterface, IObject*);
ORX_VARIANT_VALUE(vtString8, string8_t);
ORX_VARIANT_VALUE(vtString16, string_t);
ORX_VARIANT_VALUE(vtByteRange, ByteRange);
ORX_VARIANT_VALUE(vtObject, SerObjectPtr);
ORX_VARIANT_VALUE(vtByteVector, vector_t<std::uint8_t>);
#undef ORX_VARIANT_VALUE

template <variant_tag_t Tag>
using variant_value_t = typename VariantValue<Tag>::type;

// True for the base tags that carry a value (2 to 17 and the byte vector).
constexpr bool IsValueTag(variant_tag_t tag)
{
    return (tag >= vtBool && tag <= vtObject) || tag == vtByteVector;
}

class Variant {
public:
    Variant() noexcept = default;

    // Strings and byte vectors are copied with the source's allocator, an interface gains a
    // reference, a described object is cloned through its descriptor with the source's
    // allocator (std::bad_alloc when that fails), a by-reference Variant copies its pointer.
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() { Clear(); }

    // The whole tag, by-reference flag included.
    variant_tag_t type() const noexcept { return tag_; }
    // The tag without the by-reference flag.
    variant_tag_t base_type() const noexcept { return tag_ & ~vtByRef; }
    bool is_by_reference() const noexcept { return (tag_ & vtByRef) != 0; }
    bool empty() const noexcept { return tag_ == vtEmpty; }

    // Releases what the tag owns (nothing for by-reference tags and plain values) and sets the
    // tag to 0.
    void Clear() noexcept;

    // Makes the Variant hold a value of `Tag` built from `args` and returns it. The value is
    // built before the old content is cleared, so `args` may refer into this Variant. A
    // by-reference Variant stops referring (its variable is left alone). An interface pointer
    // gains one reference; a described object holder is taken as it is (use SetObjectCopy to
    // clone).
    template <variant_tag_t Tag, class... Args>
    variant_value_t<Tag>& Set(Args&&... args)
    {
        using T = variant_value_t<Tag>;
        T value(std::forward<Args>(args)...);
        if constexpr (Tag == vtInterface) {
            if (value)
                value->AddRef();
        }
        Clear();
        T* stored = ::new (static_cast<void*>(payload_)) T(std::move(value));
        tag_ = Tag;
        return *stored;
    }

    // Holds a clone of `object` made by the descriptor's create-from-copy operation with memory
    // from `allocator` (which gains one reference). A null object gives an empty holder.
    // Throws std::bad_alloc when there is no allocator or the clone comes back null.
    void SetObjectCopy(const void* object, const MetaInfo* descriptor, IAllocator* allocator);

    // Makes the Variant refer to the caller's variable of type `Tag`.
    template <variant_tag_t Tag>
    void SetReference(variant_value_t<Tag>* target) noexcept
    {
        SetReference(Tag, target);
    }

    // The same with a tag known at run time; false (the Variant unchanged) for a tag that
    // carries no value, or a null target.
    bool SetReference(variant_tag_t base_tag, void* target) noexcept;

    // Makes the Variant hold the zero value of `tag`: 0, 1 (no payload), 2 to 12, 14, 15, 17
    // (an empty holder) and the byte vector. False (the Variant left empty) for any other tag.
    bool ResetTo(variant_tag_t tag);

    // The value of type `Tag`: in place, or the caller's variable for the by-reference form of
    // `Tag`. Null when the Variant holds another type.
    template <variant_tag_t Tag>
    variant_value_t<Tag>* Get() noexcept
    {
        using T = variant_value_t<Tag>;
        if (tag_ == Tag)
            return std::launder(reinterpret_cast<T*>(payload_));
        if (tag_ == (Tag | vtByRef))
            return static_cast<T*>(Referenced());
        return nullptr;
    }

    template <variant_tag_t Tag>
    const variant_value_t<Tag>* Get() const noexcept
    {
        return const_cast<Variant*>(this)->Get<Tag>();
    }

    // The caller's variable of a by-reference Variant; null otherwise.
    void* Referenced() const noexcept { return is_by_reference() ? reference_ : nullptr; }

    void swap(Variant& other) noexcept;

private:
    static constexpr std::size_t kPayloadSize =
        std::max({sizeof(std::uint64_t), sizeof(double), sizeof(void*), sizeof(string8_t),
                  sizeof(string_t), sizeof(ByteRange), sizeof(SerObjectPtr),
                  sizeof(vector_t<std::uint8_t>)});
    static constexpr std::size_t kPayloadAlign =
        std::max({alignof(std::uint64_t), alignof(double), alignof(void*), alignof(string8_t),
                  alignof(string_t), alignof(ByteRange), alignof(SerObjectPtr),
                  alignof(vector_t<std::uint8_t>)});

    // Copies or moves the payload of `other` into this Variant, which holds nothing.
    void CopyFrom(const Variant& other);
    void MoveFrom(Variant& other) noexcept;

    variant_tag_t tag_ = vtEmpty;
    union {
        alignas(kPayloadAlign) unsigned char payload_[kPayloadSize];
        void* reference_;
    };
};

inline void swap(Variant& a, Variant& b) noexcept { a.swap(b); }

// A framework string fits in place.
static_assert(sizeof(Variant) >= sizeof(variant_tag_t) + sizeof(string_t));

}  // namespace orx
