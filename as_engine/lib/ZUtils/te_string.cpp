/*
 * Keeps a growable, zero-terminated string in one buffer obtained from a ZafAllocator.
 * Construction, copying and assignment go through Assign, which, like Append, relies on Reserve to
 * size the buffer and reports failure as a code; constructors and operator= turn that code into an
 * exception. While a buffer exists, the capacity stays above the length, leaving room for the
 * terminator. Text may come from the string's own buffer, so Owns is asked before anything can
 * move it.
 */
#include "ZUtils/te_string.h"

#include <cstring>
#include <functional>
#include <limits>

#include "ZUtils/zaf_error.h"

namespace {

constexpr std::int32_t kSmallestCapacity = 16;
constexpr std::int64_t kLargestCapacity = std::numeric_limits<std::int32_t>::max();

// Gives -1 for text too long for a 32-bit length; Assign and Append test for a negative length
// again after the call.
std::int32_t TextLength(const char* text)
{
    const std::size_t length = std::strlen(text);
    return length > static_cast<std::size_t>(kLargestCapacity) ? -1 : static_cast<std::int32_t>(length);
}

}  // namespace

template <class C>
const C* ConstTEString<C>::c_str() const
{
    // A string without a buffer still yields a valid terminated pointer, and the static array
    // outlives the string.
    static const C empty[1] = {};
    return data_ ? data_ : empty;
}

template <class C>
TEString<C>::TEString(const ZafAllocator* allocator) : ConstTEString<C>(allocator)
{
}

template <class C>
TEString<C>::TEString(const ZafAllocator* allocator, const C* text, std::int32_t length)
    : ConstTEString<C>(allocator)
{
    // The destructor does not run when a constructor throws, but a failed Assign here has stored
    // no buffer, so nothing leaks.
    const int result = Assign(text, length);
    if (result != ZAF_OK)
        throw ZAFErrorException(result);
}

template <class C>
TEString<C>::TEString(const TEString& other) : ConstTEString<C>(other.allocator_)
{
    // A source without text gives an empty string without a buffer.
    if (other.length_ > 0 && Assign(other.data_, other.length_) != ZAF_OK)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
}

template <class C>
TEString<C>& TEString<C>::operator=(const TEString& other)
{
    if (&other != this) {
        const int result = other.data_ ? Assign(other.data_, other.length_) : Assign(nullptr);
        if (result != ZAF_OK)
            throw ZAFErrorException(result);
    }
    return *this;
}

template <class C>
TEString<C>::~TEString()
{
    if (this->data_)
        zaf_allocator_free(this->allocator_, this->data_);
}

template <class C>
bool TEString<C>::Owns(const C* text) const
{
    // std::less orders unrelated pointers too, which the built-in comparison does not promise.
    const std::less<const C*> before;
    return this->data_ && !before(text, this->data_) && before(text, this->data_ + this->capacity_);
}

template <class C>
void TEString<C>::Empty()
{
    this->length_ = 0;
    if (this->data_)
        this->data_[0] = C();
}

// Leaves the capacity strictly above n, or frees the buffer when n is zero or less. Members change
// only once the allocation has succeeded.
template <class C>
bool TEString<C>::Reserve(std::int32_t n)
{
    if (n <= 0) {
        if (this->data_)
            zaf_allocator_free(this->allocator_, this->data_);
        this->data_ = nullptr;
        this->length_ = 0;
        this->capacity_ = 0;
        return true;
    }
    std::int64_t capacity = this->capacity_;
    if (n >= capacity) {
        // The capacity must end up above n; the largest one cannot hold more.
        if (n >= kLargestCapacity)
            return false;
        capacity = capacity == 0 ? kSmallestCapacity : capacity;
        // From no buffer, n = 100 goes 16, 32, 64, 128. The 64-bit type lets the last doubling
        // pass the 32-bit limit before it is clamped.
        while (capacity <= n)
            capacity *= 2;
        if (capacity > kLargestCapacity)
            capacity = kLargestCapacity;
    } else {
        // Halves only while n + 1 is below half: with n = 100, 256 becomes 128 and stays there.
        while (std::int64_t{n} + 1 < capacity / 2 && capacity > kSmallestCapacity)
            capacity /= 2;
        if (capacity == this->capacity_)
            return true;
    }
    const auto bytes = static_cast<std::size_t>(capacity) * sizeof(C);
    C* buffer = static_cast<C*>(this->data_ ? zaf_allocator_realloc(this->allocator_, this->data_, bytes)
                                            : zaf_allocator_malloc(this->allocator_, bytes));
    if (!buffer)
        return false;
    if (!this->data_)
        buffer[0] = C();
    this->data_ = buffer;
    this->capacity_ = static_cast<std::int32_t>(capacity);
    // A shrunk buffer keeps what fits.
    if (this->length_ >= this->capacity_) {
        this->length_ = this->capacity_ - 1;
        this->data_[this->length_] = C();
    }
    return true;
}

template <class C>
int TEString<C>::Assign(const C* text, std::int32_t length)
{
    if (!text) {
        Empty();
        return ZAF_OK;
    }
    if (length < 0)
        length = TextLength(text);
    // Reserve is asked for length + 1 and refuses the largest capacity, hence the limit one lower.
    if (length < 0 || length >= kLargestCapacity - 1)
        return ZAF_ERROR_NO_MEMORY;
    if (Owns(text)) {
        // A part of this very string: moved to the front before the buffer may move.
        std::memmove(this->data_, text, static_cast<std::size_t>(length) * sizeof(C));
        this->length_ = length;
        this->data_[length] = C();
        return Reserve(length + 1) ? ZAF_OK : ZAF_ERROR_NO_MEMORY;
    }
    if (!Reserve(length + 1))
        return ZAF_ERROR_NO_MEMORY;
    std::memcpy(this->data_, text, static_cast<std::size_t>(length) * sizeof(C));
    this->length_ = length;
    this->data_[length] = C();
    return ZAF_OK;
}

template <class C>
int TEString<C>::Append(const C* text, std::int32_t length)
{
    if (!text)
        return ZAF_OK;
    if (length < 0)
        length = TextLength(text);
    if (length < 0 || std::int64_t{this->length_} + length >= kLargestCapacity)
        return ZAF_ERROR_NO_MEMORY;
    if (length == 0)
        return ZAF_OK;
    // Kept as an offset because Reserve may move the buffer and leave `text` dangling.
    const std::ptrdiff_t offset = Owns(text) ? text - this->data_ : -1;
    const std::int32_t total = this->length_ + length;
    // Appending 6 to 10 characters in a capacity of 16 grows it to 32, since the terminator goes
    // at index 16.
    if (total >= this->capacity_ && !Reserve(total))
        return ZAF_ERROR_NO_MEMORY;
    const C* source = offset >= 0 ? this->data_ + offset : text;
    std::memmove(this->data_ + this->length_, source, static_cast<std::size_t>(length) * sizeof(C));
    this->length_ = total;
    this->data_[total] = C();
    return ZAF_OK;
}

template class ConstTEString<char>;
template class TEString<char>;
