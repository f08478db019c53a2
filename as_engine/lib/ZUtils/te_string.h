// The engine library's growable narrow string. Its buffer comes from a `ZafAllocator`, grows by
// doubling from 16 bytes and shrinks by halving.
#pragma once

#include <cstdint>

#include "ZUtils/zaf_allocator.h"

template <class C>
class ConstTEString {
public:
    ConstTEString(const ConstTEString&) = delete;
    ConstTEString& operator=(const ConstTEString&) = delete;
    virtual ~ConstTEString() = default;
    // The length for a constant string, the capacity for a growable one.
    virtual std::int32_t Size() const { return length_; }

    // Null while no buffer is allocated.
    const C* data() const { return data_; }
    // The text, or "" without a buffer.
    const C* c_str() const;
    std::int32_t length() const { return length_; }
    std::int32_t capacity() const { return capacity_; }
    const ZafAllocator* allocator() const { return allocator_; }

protected:
    explicit ConstTEString(const ZafAllocator* allocator) : allocator_(allocator) {}

    C* data_ = nullptr;
    std::int32_t length_ = 0;
    std::int32_t capacity_ = 0;
    const ZafAllocator* allocator_;
};

template <class C>
class TEString : public ConstTEString<C> {
public:
    explicit TEString(const ZafAllocator* allocator);
    // length -1: up to the terminator. Throws ZAFErrorException (ZAF_ERROR_NO_MEMORY).
    TEString(const ZafAllocator* allocator, const C* text, std::int32_t length = -1);
    // Shares the source's allocator; throws ZAFErrorException when the buffer cannot be had.
    TEString(const TEString& other);
    // Keeps its own allocator; throws ZAFErrorException when the buffer cannot grow.
    TEString& operator=(const TEString& other);
    ~TEString() override;

    std::int32_t Size() const override { return this->capacity_; }

    // n <= 0 frees the buffer. Grows to 16 doubled until above n, or halves while n + 1 stays
    // below half the capacity and the capacity above 16. False (string unchanged) on failure.
    bool Reserve(std::int32_t n);
    // length -1: up to the terminator; a null text empties the string. 0, or ZAF_ERROR_NO_MEMORY
    // with the string unchanged.
    int Assign(const C* text, std::int32_t length = -1);
    // length -1: up to the terminator. 0, or ZAF_ERROR_NO_MEMORY with the string unchanged.
    int Append(const C* text, std::int32_t length);

protected:
    // Drops the text but keeps the buffer.
    void Empty();

private:
    bool Owns(const C* text) const;
};

extern template class ConstTEString<char>;
extern template class TEString<char>;
