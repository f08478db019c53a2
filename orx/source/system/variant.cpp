/*
 * Manages the lifetime of a tagged value stored in raw bytes: building, copying, moving, swapping
 * and destroying it by its run-time tag. VisitValueTag turns that tag into a compile-time
 * constant, so one generic lambda serves each payload type. CopyFrom and MoveFrom expect a variant
 * without a live payload, which is why the constructors call them directly and move assignment
 * calls Clear first. A tag with vtByRef holds only a pointer to a value owned elsewhere, and such
 * a value is never destroyed here.
 */
#include "orx/variant.h"

#include <type_traits>

namespace orx {

namespace {

template <variant_tag_t Tag>
using TagConstant = std::integral_constant<variant_tag_t, Tag>;

// Calls `visit(TagConstant<tag>)` for a base tag that carries a value and returns true; false
// for any other tag (nothing is called).
template <class Visit>
bool VisitValueTag(variant_tag_t tag, Visit&& visit)
{
    // A new tag with a payload needs a case here; without one, Clear would not destroy its value
    // and copies and moves would carry over the tag alone.
    switch (tag) {
    case vtBool: visit(TagConstant<vtBool>{}); return true;
    case vtInt8: visit(TagConstant<vtInt8>{}); return true;
    case vtInt16: visit(TagConstant<vtInt16>{}); return true;
    case vtInt32: visit(TagConstant<vtInt32>{}); return true;
    case vtInt64: visit(TagConstant<vtInt64>{}); return true;
    case vtUInt8: visit(TagConstant<vtUInt8>{}); return true;
    case vtUInt16: visit(TagConstant<vtUInt16>{}); return true;
    case vtUInt32: visit(TagConstant<vtUInt32>{}); return true;
    case vtUInt64: visit(TagConstant<vtUInt64>{}); return true;
    case vtDouble: visit(TagConstant<vtDouble>{}); return true;
    case vtDateTime: visit(TagConstant<vtDateTime>{}); return true;
    case vtInterface: visit(TagConstant<vtInterface>{}); return true;
    case vtString8: visit(TagConstant<vtString8>{}); return true;
    case vtString16: visit(TagConstant<vtString16>{}); return true;
    case vtByteRange: visit(TagConstant<vtByteRange>{}); return true;
    case vtObject: visit(TagConstant<vtObject>{}); return true;
    case vtByteVector: visit(TagConstant<vtByteVector>{}); return true;
    default: return false;
    }
}

// Tag 1 is a tag without a payload; ReadVariantField may meet it in stored data.
constexpr variant_tag_t kValuelessTag = 1;

}  // namespace

Variant::Variant(const Variant& other) { CopyFrom(other); }

Variant::Variant(Variant&& other) noexcept { MoveFrom(other); }

Variant& Variant::operator=(const Variant& other)
{
    // The copy is made before anything changes, so an exception while copying leaves this variant
    // as it was. The old value dies with `copy`.
    if (this != &other) {
        Variant copy(other);
        swap(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    // Without this test, a self-move would destroy the value in Clear before moving it.
    if (this != &other) {
        Clear();
        MoveFrom(other);
    }
    return *this;
}

void Variant::Clear() noexcept
{
    const variant_tag_t tag = tag_;
    // The tag is reset first, so the variant already reads as empty while its old value is
    // released.
    tag_ = vtEmpty;
    if (tag & vtByRef)
        return;
    VisitValueTag(tag, [this](auto constant) {
        using T = variant_value_t<decltype(constant)::value>;
        T* value = std::launder(reinterpret_cast<T*>(payload_));
        // An interface payload is a plain pointer that stands for one reference, so it is given
        // back with Release, and null is allowed.
        if constexpr (decltype(constant)::value == vtInterface) {
            if (*value)
                (*value)->Release();
        } else {
            value->~T();
        }
    });
}

void Variant::SetObjectCopy(const void* object, const MetaInfo* descriptor, IAllocator* allocator)
{
    // The clone is complete before Set touches the payload, so `object` may lie inside this
    // variant's present value.
    SerObjectPtr clone;
    // The source is only referred to (no allocator): CopyFrom clones it into `allocator`.
    const SerObjectPtr source(const_cast<void*>(object), descriptor, nullptr);
    clone.CopyFrom(source, allocator);
    Set<vtObject>(std::move(clone));
}

// Stores the pointer without copying, so the target must outlive its use through this variant. A
// refused call leaves the old value in place.
bool Variant::SetReference(variant_tag_t base_tag, void* target) noexcept
{
    if (!IsValueTag(base_tag) || !target)
        return false;
    Clear();
    reference_ = target;
    tag_ = base_tag | vtByRef;
    return true;
}

bool Variant::ResetTo(variant_tag_t tag)
{
    // The old value is gone even when the call then returns false.
    Clear();
    if (tag == vtEmpty || tag == kValuelessTag) {
        tag_ = tag;
        return true;
    }
    if (tag == vtInterface || tag == vtByteRange)
        return false;
    return VisitValueTag(tag, [this](auto constant) { Set<decltype(constant)::value>(); });
}

void Variant::swap(Variant& other) noexcept
{
    if (this == &other)
        return;
    // Uses moves only; copy assignment relies on swap, so going through it here would recurse.
    Variant held(std::move(*this));
    *this = std::move(other);
    other = std::move(held);
}

void Variant::CopyFrom(const Variant& other)
{
    if (other.is_by_reference()) {
        // Only the pointer is copied, so both variants then refer to the same target.
        reference_ = other.reference_;
        tag_ = other.tag_;
        return;
    }
    const bool valued = VisitValueTag(other.tag_, [&](auto constant) {
        constexpr variant_tag_t tag = decltype(constant)::value;
        Set<tag>(*other.Get<tag>());
    });
    if (!valued)
        tag_ = other.tag_;
}

void Variant::MoveFrom(Variant& other) noexcept
{
    if (other.is_by_reference()) {
        reference_ = other.reference_;
        tag_ = other.tag_;
        other.tag_ = vtEmpty;
        return;
    }
    // Payload-less tags (0 and 1) have nothing to move.
    VisitValueTag(other.tag_, [&](auto constant) {
        constexpr variant_tag_t tag = decltype(constant)::value;
        using T = variant_value_t<tag>;
        T* source = other.Get<tag>();
        ::new (static_cast<void*>(payload_)) T(std::move(*source));
        // The source object ends here, and the empty tag set below keeps the other variant's Clear
        // from destroying it again. An interface pointer thus changes owner without a call to
        // AddRef or Release.
        source->~T();
    });
    tag_ = other.tag_;
    other.tag_ = vtEmpty;
}

}  // namespace orx
