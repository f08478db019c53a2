// How each kind of value codes itself, so that lists, choice records and records of several
// fields hold any of them: records and elements derived from `Atom` code through their own
// operations; numbers, flags, doubles and fixed-length bytes through the element functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "ZUtils/zaf_allocator.h"
#include "hvn/atom.h"
#include "hvn/binary_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

// Bytes whose length the record type fixes; written as they are.
template <std::size_t N>
struct FixedBytes {
    std::uint8_t bytes[N] = {};
};

// Declared without a body, so a type that matches none of the specializations below, such as a
// signed 32-bit integer, stops the build where it is first used instead of picking up a default
// coding. `Kind` exists only to carry the enable_if conditions.
template <class T, class Kind = void>
struct Coding;

namespace detail {

// Tells whether `ReadXml` can be called on a non-const T with a text pointer, length, depth and
// name. Only the form of the call is tested; when it is ill-formed the void_t specialization drops
// out and this false case remains.
template <class T, class = void>
struct HasReadXml : std::false_type {};
template <class T>
struct HasReadXml<T, std::void_t<decltype(std::declval<T&>().ReadXml(
                         static_cast<const char*>(nullptr), std::uint64_t{}, std::int32_t{},
                         static_cast<const char*>(nullptr)))>> : std::true_type {};

// `bool` is an unsigned integral type too, but its one byte fails the size test, which leaves it
// to its own specialization. Testing the size rather than naming types lets both `unsigned long`
// and `unsigned long long` match where each has 64 bits.
template <class T>
constexpr bool kIsUnsigned64Or32 =
    std::is_integral_v<T> && std::is_unsigned_v<T> && (sizeof(T) == 8 || sizeof(T) == 4);
template <class T>
constexpr bool kIsSigned64 = std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 8;

// Varint values are whole or absent: nothing to keep between calls.
inline CodeResult DecodeVarint(std::uint64_t* value, const void* bytes, std::uint64_t length)
{
    return hvn_varint_decode(value, bytes, length);
}

}  // namespace detail

// Records and elements.
template <class T>
struct Coding<T, std::enable_if_t<std::is_base_of_v<Atom, T>>> {
    // Records of numbers alone take no allocator.
    static void Construct(void* where, const ZafAllocator* allocator)
    {
        // `SequenceOF` takes its allocator through an explicit constructor, which is_constructible
        // accepts. Either branch begins the object's lifetime in raw storage, so `where` must have
        // T's size and alignment, and the destructor must be run by whoever asked for the object.
        if constexpr (std::is_constructible_v<T, const ZafAllocator*>)
            new (where) T(allocator);
        else
            new (where) T();
    }
    static CodeResult Encode(const T& value, WriteCallback writer, void* user_data)
    {
        return value.Encode(writer, user_data);
    }
    // Records keep their decoding progress inside themselves, so after kCodeMoreInput the next
    // call has to pass the same object, not a fresh one.
    static CodeResult Decode(T& value, const void* bytes, std::uint64_t length)
    {
        return value.Decode(bytes, length);
    }
    static CodeResult WriteXml(const T& value, WriteCallback writer, void* user_data,
                               std::int32_t depth, const char* name)
    {
        return value.WriteXml(writer, user_data, depth, name);
    }
    static CodeResult WriteJson(const T& value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name)
    {
        return value.WriteJson(writer, user_data, depth, name);
    }
    static CodeResult ReadXml(T& value, const char* input, std::uint64_t length, std::int32_t depth,
                              const char* name)
    {
        // ElementOpsOf refers to ReadXml for every kind it is built for, so a record without a
        // text reader must still compile here; reading it fails at run time with nothing consumed.
        if constexpr (detail::HasReadXml<T>::value)
            return value.ReadXml(input, length, depth, name);
        else
            return CodeResult::Fail();
    }
};

// Signed 64-bit integers: the varint of the two's-complement bits.
template <class T>
struct Coding<T, std::enable_if_t<detail::kIsSigned64<T>>> {
    // Numbers own no memory, so the allocator is ignored; the parameter stays because lists and
    // ElementOps build every kind through this one signature.
    static void Construct(void* where, const ZafAllocator*) { new (where) T(0); }
    static CodeResult Encode(T value, WriteCallback writer, void* user_data)
    {
        // The cast keeps the bits: -1 goes out as 18446744073709551615, and the cast in Decode
        // turns that back into -1.
        return hvn_varint_encode(static_cast<std::uint64_t>(value), writer, user_data);
    }
    static CodeResult Decode(T& value, const void* bytes, std::uint64_t length)
    {
        // Decoded into a local first, so a varint that is cut short or malformed leaves `value` as
        // it was.
        std::uint64_t decoded = 0;
        const CodeResult result = detail::DecodeVarint(&decoded, bytes, length);
        if (result.done())
            value = static_cast<T>(decoded);
        return result;
    }
    static CodeResult WriteXml(T value, WriteCallback writer, void* user_data, std::int32_t depth,
                               const char* name)
    {
        return Int64::WriteText(value, writer, user_data, depth, name);
    }
    static CodeResult WriteJson(T value, WriteCallback writer, void* user_data, std::int32_t depth,
                                const char* name)
    {
        return Int64::WriteJson(value, writer, user_data, depth, name);
    }
    static CodeResult ReadXml(T& value, const char* input, std::uint64_t length, std::int32_t depth,
                              const char* name)
    {
        // T may be `long` or `long long`, and only one of them is std::int64_t; a local of the
        // exact type gives the reader a pointer it accepts and also protects `value` when the read
        // fails.
        std::int64_t read = 0;
        const CodeResult result = Int64::ReadText(&read, input, length, depth, name);
        if (result.done())
            value = read;
        return result;
    }
};

// Unsigned 64-bit and 32-bit integers: a 32-bit one keeps the low 32 bits of the varint.
template <class T>
struct Coding<T, std::enable_if_t<detail::kIsUnsigned64Or32<T>>> {
    static void Construct(void* where, const ZafAllocator*) { new (where) T(0); }
    static CodeResult Encode(T value, WriteCallback writer, void* user_data)
    {
        return hvn_varint_encode(value, writer, user_data);
    }
    static CodeResult Decode(T& value, const void* bytes, std::uint64_t length)
    {
        std::uint64_t decoded = 0;
        const CodeResult result = detail::DecodeVarint(&decoded, bytes, length);
        // No range check is made: for a 32-bit T a varint of 4294967301 succeeds and stores 5, the
        // remainder modulo 4294967296.
        if (result.done())
            value = static_cast<T>(decoded);
        return result;
    }
    static CodeResult WriteXml(T value, WriteCallback writer, void* user_data, std::int32_t depth,
                               const char* name)
    {
        return hvn_text_encode_uint64(value, writer, user_data, depth, name);
    }
    static CodeResult WriteJson(T value, WriteCallback writer, void* user_data, std::int32_t depth,
                                const char* name)
    {
        return hvn_text_encode_uint64_value(value, writer, user_data, depth, name);
    }
    static CodeResult ReadXml(T& value, const char* input, std::uint64_t length, std::int32_t depth,
                              const char* name)
    {
        std::uint64_t read = 0;
        const CodeResult result = hvn_text_decode_uint64(&read, input, length, depth, name);
        if (result.done())
            value = static_cast<T>(read);
        return result;
    }
};

// Flags: one byte, 0 or 1; any non-zero value read is 1.
template <>
struct Coding<bool> {
    static void Construct(void* where, const ZafAllocator*) { new (where) bool(false); }
    static CodeResult Encode(bool value, WriteCallback writer, void* user_data)
    {
        return hvn_varint_encode(value ? 1 : 0, writer, user_data);
    }
    static CodeResult Decode(bool& value, const void* bytes, std::uint64_t length)
    {
        std::uint64_t decoded = 0;
        const CodeResult result = detail::DecodeVarint(&decoded, bytes, length);
        // A decoded 2 is stored as true and encodes again as 1, so encoding a decoded flag need
        // not reproduce the input bytes.
        if (result.done())
            value = decoded != 0;
        return result;
    }
    static CodeResult WriteXml(bool value, WriteCallback writer, void* user_data, std::int32_t depth,
                               const char* name)
    {
        return hvn_text_encode_uint64(value ? 1 : 0, writer, user_data, depth, name);
    }
    static CodeResult WriteJson(bool value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name)
    {
        return hvn_text_encode_uint64_value(value ? 1 : 0, writer, user_data, depth, name);
    }
    static CodeResult ReadXml(bool& value, const char* input, std::uint64_t length,
                              std::int32_t depth, const char* name)
    {
        std::uint64_t read = 0;
        const CodeResult result = hvn_text_decode_uint64(&read, input, length, depth, name);
        if (result.done())
            value = read != 0;
        return result;
    }
};

// Doubles: the varint of the 64 bits of the IEEE 754 value.
template <>
struct Coding<double> {
    static void Construct(void* where, const ZafAllocator*) { new (where) double(0.0); }
    static CodeResult Encode(double value, WriteCallback writer, void* user_data)
    {
        std::uint64_t bits = 0;
        // memcpy takes the bits without breaking the aliasing rules and without rounding, so
        // signed zeros and infinities survive. For 1.0 the bits are 0x3FF0000000000000, and the
        // varint carries 4607182418800017408.
        std::memcpy(&bits, &value, sizeof bits);
        return hvn_varint_encode(bits, writer, user_data);
    }
    static CodeResult Decode(double& value, const void* bytes, std::uint64_t length)
    {
        std::uint64_t bits = 0;
        const CodeResult result = detail::DecodeVarint(&bits, bytes, length);
        if (result.done())
            std::memcpy(&value, &bits, sizeof value);
        return result;
    }
    static CodeResult WriteXml(double value, WriteCallback writer, void* user_data,
                               std::int32_t depth, const char* name)
    {
        return hvn_text_encode_double(value, writer, user_data, depth, name);
    }
    static CodeResult WriteJson(double value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name)
    {
        return hvn_json_encode_double(value, writer, user_data, depth, name);
    }
    static CodeResult ReadXml(double& value, const char* input, std::uint64_t length,
                              std::int32_t depth, const char* name)
    {
        return hvn_text_decode_double(&value, input, length, depth, name);
    }
};

// Fixed-length bytes. An empty input inside a record asks for more rather than failing, so that
// a piece boundary just before the bytes does not break a resumed decode.
template <std::size_t N>
struct Coding<FixedBytes<N>> {
    static void Construct(void* where, const ZafAllocator*) { new (where) FixedBytes<N>(); }
    static CodeResult Encode(const FixedBytes<N>& value, WriteCallback writer, void* user_data)
    {
        return hvn_write_bytes(value.bytes, N, writer, user_data);
    }
    static CodeResult Decode(FixedBytes<N>& value, const void* bytes, std::uint64_t length)
    {
        // More(0) consumes nothing, so a record stays on this field and a later call starts again
        // at its first byte. A null input is let through to hvn_decode_fixed_bytes, which decides
        // its result.
        if (bytes && length == 0 && N > 0)
            return CodeResult::More(0);
        return hvn_decode_fixed_bytes(value.bytes, N, bytes, length, nullptr);
    }
    static CodeResult WriteXml(const FixedBytes<N>& value, WriteCallback writer, void* user_data,
                               std::int32_t depth, const char* name)
    {
        return hvn_text_encode_raw(value.bytes, N, writer, user_data, depth, name);
    }
    static CodeResult WriteJson(const FixedBytes<N>& value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name)
    {
        return hvn_text_encode_notsupported(value.bytes, writer, user_data, depth, name);
    }
    // The text form of raw bytes cannot be read back.
    static CodeResult ReadXml(FixedBytes<N>&, const char*, std::uint64_t, std::int32_t, const char*)
    {
        // A record with a field of this kind fails in FieldsRecord::ReadXml as soon as it reaches
        // that field.
        return CodeResult::Fail();
    }
};

// The coding of one value kind behind plain function pointers, for records that hold values of
// several kinds.
struct ElementOps {
    // Bytes of storage one value needs. Alignment is not recorded, so whoever supplies the storage
    // has to guarantee it.
    std::size_t size;
    void (*construct)(void* where, const ZafAllocator* allocator);
    // The value of a freshly selected choice alternative (a flag holds 1).
    void (*construct_selected)(void* where, const ZafAllocator* allocator);
    // Expects raw storage, whereas `assign` expects a live value; the two share one signature, so
    // the compiler cannot tell them apart.
    void (*copy_construct)(void* where, const void* source);
    void (*assign)(void* target, const void* source);
    void (*destroy)(void* value);
    // Here and in the operations below, `value` must point to a live object of the very type the
    // table was built for; the untyped pointer is cast back unchecked.
    CodeResult (*encode)(const void* value, WriteCallback writer, void* user_data);
    CodeResult (*decode)(void* value, const void* bytes, std::uint64_t length);
    CodeResult (*write_xml)(const void* value, WriteCallback writer, void* user_data,
                            std::int32_t depth, const char* name);
    CodeResult (*write_json)(const void* value, WriteCallback writer, void* user_data,
                             std::int32_t depth, const char* name);
    CodeResult (*read_xml)(void* value, const char* input, std::uint64_t length,
                           std::int32_t depth, const char* name);
};

// Casts untyped pointers back to T and forwards to `Coding<T>` or to T's own copy operations.
// Building the table uses all of these functions, so T needs a copy constructor and an assignment
// operator besides a matching specialization.
template <class T>
struct ElementOpsOf {
    static void ConstructSelected(void* where, const ZafAllocator* allocator)
    {
        // Plain Construct would leave a flag at 0; here it starts as true and so encodes as 1.
        // Other kinds start from their usual default.
        if constexpr (std::is_same_v<T, bool>)
            new (where) bool(true);
        else
            Coding<T>::Construct(where, allocator);
    }
    static void CopyConstruct(void* where, const void* source)
    {
        // T's own copy runs here and may throw, as a list's does when it cannot allocate; nothing
        // then lives at `where`, so it must not be destroyed.
        new (where) T(*static_cast<const T*>(source));
    }
    static void Assign(void* target, const void* source)
    {
        *static_cast<T*>(target) = *static_cast<const T*>(source);
    }
    static void Destroy(void* value) { static_cast<T*>(value)->~T(); }
    static CodeResult Encode(const void* value, WriteCallback writer, void* user_data)
    {
        return Coding<T>::Encode(*static_cast<const T*>(value), writer, user_data);
    }
    static CodeResult Decode(void* value, const void* bytes, std::uint64_t length)
    {
        return Coding<T>::Decode(*static_cast<T*>(value), bytes, length);
    }
    static CodeResult WriteXml(const void* value, WriteCallback writer, void* user_data,
                               std::int32_t depth, const char* name)
    {
        return Coding<T>::WriteXml(*static_cast<const T*>(value), writer, user_data, depth, name);
    }
    static CodeResult WriteJson(const void* value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name)
    {
        return Coding<T>::WriteJson(*static_cast<const T*>(value), writer, user_data, depth, name);
    }
    static CodeResult ReadXml(void* value, const char* input, std::uint64_t length,
                              std::int32_t depth, const char* name)
    {
        return Coding<T>::ReadXml(*static_cast<T*>(value), input, length, depth, name);
    }

    // Filled by position, so the order must follow ElementOps. Swapping encode and decode would
    // not compile, but construct and construct_selected, copy_construct and assign, or write_xml
    // and write_json have equal types and would be exchanged silently. Construct needs no wrapper
    // because it already takes an untyped pointer.
    static constexpr ElementOps kOps = {
        sizeof(T), &Coding<T>::Construct, &ConstructSelected, &CopyConstruct, &Assign, &Destroy,
        &Encode,   &Decode,               &WriteXml,          &WriteJson,     &ReadXml,
    };
};

template <class T>
constexpr const ElementOps* OpsOf()
{
    // The table is a static constant, so the pointer stays valid for the whole run, needs no
    // freeing and can appear in constant-initialized field tables.
    return &ElementOpsOf<T>::kOps;
}

}  // namespace hvn
