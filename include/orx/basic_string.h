// The framework string over char (UTF-8, locale text or bytes) and char16_t (UTF-16).
//
// Short texts live in the object itself; longer ones in one block from the string's allocator,
// or from malloc when it holds none. A block always goes back to the allocator that gave it,
// whichever module frees the string, so strings can cross module boundaries. Growth never uses
// the allocator's Realloc: a new block is taken and the text copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orx/iallocator.h"
#include "orx/string_fwd.h"

namespace orx {

// An old block that a growing string still reads from (appending a part of itself): it is
// parked here instead of being freed, and freed once the copy is done.
struct PendingFree {
    void* block = nullptr;
    // The allocator field of the string that owned the block (null or holding null: free()).
    IAllocator* const* allocator = nullptr;

    PendingFree() = default;
    PendingFree(const PendingFree&) = delete;
    PendingFree& operator=(const PendingFree&) = delete;
    ~PendingFree();
};

// Frees the parked block, if any, and empties the record.
inline void ReleasePendingFree(PendingFree& record)
{
    if (!record.block)
        return;
    FreeBlock(record.allocator ? *record.allocator : nullptr, record.block);
    record.block = nullptr;
}

inline PendingFree::~PendingFree() { ReleasePendingFree(*this); }

namespace detail {

template <class Unit>
struct StringLimits;

template <>
struct StringLimits<char> {
    // Growth by n units is refused when n >= kGrowthLimit - length.
    static constexpr std::uint32_t kGrowthLimit = 0xFFFFFFFEu;
    // The constructors refuse counts above this.
    static constexpr std::uint32_t kMaxConstructCount = 0xFFFFFFFEu;
};

template <>
struct StringLimits<char16_t> {
    static constexpr std::uint32_t kGrowthLimit = 0x7FFFFFFFu;
    // 0x7FFFFFFF units and their terminating zero would need 2^32 bytes, which a 32-bit block
    // size cannot express.
    static constexpr std::uint32_t kMaxConstructCount = 0x7FFFFFFEu;
};

struct StringLayout;

}  // namespace detail

template <class Unit>
class basic_string_t {
    static_assert(std::is_same_v<Unit, char> || std::is_same_v<Unit, char16_t>,
                  "framework strings hold char or char16_t units");

public:
    using value_type = Unit;
    using size_type = std::uint32_t;
    using iterator = Unit*;
    using const_iterator = const Unit*;

    static constexpr size_type npos = 0xFFFFFFFFu;
    // Units that fit in the object itself, the terminating zero not counted.
    static constexpr size_type kInlineCapacity = 16 / sizeof(Unit) - 1;
    // The longest text that growth can reach.
    static constexpr size_type kMaxLength = detail::StringLimits<Unit>::kGrowthLimit - 1;

    // Empty, in the inline buffer; `allocator` (referenced) supplies later blocks.
    explicit basic_string_t(IAllocator* allocator = nullptr) noexcept
        : data_(inline_), length_(0), capacity_(kInlineCapacity), allocator_(allocator)
    {
        inline_[0] = 0;
        if (allocator_)
            allocator_->AddRef();
    }

    // A copy of `count` units; a text longer than the inline buffer gets an exact block.
    basic_string_t(const Unit* units, size_type count, IAllocator* allocator = nullptr)
        : basic_string_t(allocator)
    {
        StartWithRoomFor(count, "orx::basic_string_t constructor");
        CopyUnits(data_, units, count);
        SetLength(count);
    }

    // A copy of a zero-terminated text; null gives an empty string.
    explicit basic_string_t(const Unit* text, IAllocator* allocator = nullptr)
        : basic_string_t(text, text ? LengthOf(text) : 0, allocator)
    {
    }

    // `count` copies of `unit`.
    basic_string_t(size_type count, Unit unit, IAllocator* allocator = nullptr)
        : basic_string_t(allocator)
    {
        StartWithRoomFor(count, "orx::basic_string_t fill constructor");
        std::fill(data_, data_ + count, unit);
        SetLength(count);
    }

    // Holds the source's allocator.
    basic_string_t(const basic_string_t& other) : basic_string_t(other.allocator_)
    {
        append(other.data_, other.length_);
    }

    // Takes the source's block (or copies its inline units) and its allocator; the source is
    // left empty, without an allocator, and keeps no unit of the text.
    basic_string_t(basic_string_t&& other) noexcept
        : data_(inline_), length_(other.length_), capacity_(other.capacity_),
          allocator_(other.allocator_)
    {
        if (other.data_ == other.inline_)
            std::memcpy(inline_, other.inline_, sizeof inline_);
        else
            data_ = other.data_;
        other.data_ = other.inline_;
        other.length_ = 0;
        other.capacity_ = kInlineCapacity;
        other.allocator_ = nullptr;
        other.ClearInlineUnits();
    }

    ~basic_string_t()
    {
        if (OwnsBlock())
            FreeBlock(allocator_, data_);
        if (allocator_)
            allocator_->Release();
    }

    // With the same allocator on both sides the text is copied into this string's block;
    // otherwise this string becomes a copy made with the source's allocator.
    basic_string_t& operator=(const basic_string_t& other)
    {
        if (this == &other)
            return *this;
        if (allocator_ == other.allocator_) {
            assign(other.data_, other.length_);
        } else {
            basic_string_t copy(other);
            swap(copy);
        }
        return *this;
    }

    basic_string_t& operator=(basic_string_t&& other) noexcept
    {
        basic_string_t taken(std::move(other));
        swap(taken);
        return *this;
    }

    const Unit* data() const noexcept { return data_; }
    Unit* data() noexcept { return data_; }
    const Unit* c_str() const noexcept { return data_; }
    size_type size() const noexcept { return length_; }
    size_type length() const noexcept { return length_; }
    size_type capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return length_ == 0; }
    IAllocator* allocator() const noexcept { return allocator_; }
    std::basic_string_view<Unit> view() const noexcept { return {data_, length_}; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + length_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + length_; }

    Unit& operator[](size_type i) noexcept { return data_[i]; }
    const Unit& operator[](size_type i) const noexcept { return data_[i]; }

    Unit& at(size_type i)
    {
        if (i >= length_)
            throw std::out_of_range("orx::basic_string_t::at()");
        return data_[i];
    }
    const Unit& at(size_type i) const { return const_cast<basic_string_t*>(this)->at(i); }

    // Makes room for `n` more units: the capacity becomes the larger of twice the old one and
    // length + n, in a new block. An owned old block is parked in `pending` when given (the
    // caller still reads from it), else freed at once. On failure nothing changes.
    void reserve_extra(size_type n, PendingFree* pending = nullptr)
    {
        if (capacity_ - length_ >= n)
            return;
        ThrowIfTooLong(n, "orx::basic_string_t::reserve_extra()");
        const size_type capacity = GrownCapacity(length_ + n);
        Unit* block = NewBlock(capacity);
        CopyUnits(block, data_, length_ + 1);
        ReplaceBlock(block, capacity, pending);
    }

    // Safe for units that lie inside this string: the old block is freed only after the copy.
    basic_string_t& append(const Unit* units, size_type n)
    {
        PendingFree pending;
        reserve_extra(n, &pending);
        MoveUnits(data_ + length_, units, n);
        SetLength(length_ + n);
        return *this;
    }

    basic_string_t& append(const basic_string_t& other) { return append(other.data_, other.length_); }

    basic_string_t& append(size_type count, Unit unit)
    {
        reserve_extra(count);
        std::fill(data_ + length_, data_ + length_ + count, unit);
        SetLength(length_ + count);
        return *this;
    }

    void push_back(Unit unit) { append(1, unit); }

    // Replaces the text by `n` units, which may lie inside this string.
    basic_string_t& assign(const Unit* units, size_type n)
    {
        // A source longer than the capacity cannot lie inside this string's block.
        if (n > capacity_)
            resize_extra_at(n - length_, 0, length_);
        MoveUnits(data_, units, n);
        SetLength(n);
        return *this;
    }

    // Grows with copies of `unit`, or cuts.
    void resize(size_type n, Unit unit = Unit())
    {
        if (n > length_) {
            reserve_extra(n - length_);
            std::fill(data_ + length_, data_ + n, unit);
        }
        SetLength(n);
    }

    // The replace primitive: the text becomes length + extra units long; units [0, keep) stay,
    // the units from keep + skip to the old end move to keep + skip + extra, and the
    // keep + skip + extra units from keep on are left for the caller to fill.
    void resize_extra_at(size_type extra, size_type keep, size_type skip)
    {
        if (keep > length_ || skip > length_ - keep)
            throw std::out_of_range("orx::basic_string_t::resize_extra_at");
        ThrowIfTooLong(extra, "orx::basic_string_t::resize_extra_at");
        const size_type tail = keep + skip;
        const size_type tail_units = length_ - tail;
        const size_type new_length = length_ + extra;
        if (capacity_ - length_ >= extra) {
            MoveUnits(data_ + tail + extra, data_ + tail, tail_units);
        } else {
            const size_type capacity = GrownCapacity(new_length);
            Unit* block = NewBlock(capacity);
            CopyUnits(block, data_, keep);
            CopyUnits(block + tail + extra, data_ + tail, tail_units);
            ReplaceBlock(block, capacity, nullptr);
        }
        SetLength(new_length);
    }

    // Opens `n` units at `pos` and copies `units` there; they may lie inside this string.
    basic_string_t& insert(size_type pos, const Unit* units, size_type n)
    {
        if (pos > length_)
            throw std::out_of_range("orx::basic_string_t::insert");
        ThrowIfTooLong(n, "orx::basic_string_t::insert");
        if (LiesInside(units, n)) {
            const basic_string_t copy(units, n, allocator_);
            return insert(pos, copy.data_, n);
        }
        resize_extra_at(n, pos, 0);
        CopyUnits(data_ + pos, units, n);
        return *this;
    }

    // Removes up to `n` units at `pos`.
    basic_string_t& erase_impl(size_type pos, size_type n)
    {
        if (pos > length_)
            throw std::out_of_range("orx::basic_string_t::erase_impl");
        const size_type count = std::min(n, length_ - pos);
        MoveUnits(data_ + pos, data_ + pos + count, length_ - pos - count);
        SetLength(length_ - count);
        return *this;
    }

    // Compares min(length - pos, count) units from `pos` with `n` units, as unsigned values;
    // on a common prefix the shorter text is less. Returns -1, 0 or 1.
    int compare(size_type pos, size_type count, const Unit* units, size_type n) const
    {
        if (pos > length_)
            throw std::out_of_range("orx::basic_string_t::compare");
        const size_type mine = std::min(length_ - pos, count);
        const size_type common = std::min(mine, n);
        for (size_type i = 0; i < common; ++i) {
            const auto a = static_cast<std::make_unsigned_t<Unit>>(data_[pos + i]);
            const auto b = static_cast<std::make_unsigned_t<Unit>>(units[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        if (mine == n)
            return 0;
        return mine < n ? -1 : 1;
    }

    int compare(const basic_string_t& other) const
    {
        return compare(0, npos, other.data_, other.length_);
    }

    void clear() noexcept { SetLength(0); }

    // Exchanges allocators, lengths, capacities and blocks; texts held in the inline buffers
    // are copied across, and an inline buffer whose text went into the other string keeps no
    // unit of it.
    void swap(basic_string_t& other) noexcept
    {
        if (this == &other)
            return;
        const bool mine_inline = data_ == inline_;
        const bool other_inline = other.data_ == other.inline_;
        if (mine_inline && other_inline) {
            std::swap_ranges(inline_, inline_ + kInlineCapacity + 1, other.inline_);
        } else if (mine_inline) {
            data_ = other.data_;
            std::memcpy(other.inline_, inline_, sizeof inline_);
            other.data_ = other.inline_;
            ClearInlineUnits();
        } else if (other_inline) {
            other.data_ = data_;
            std::memcpy(inline_, other.inline_, sizeof inline_);
            data_ = inline_;
            other.ClearInlineUnits();
        } else {
            std::swap(data_, other.data_);
        }
        std::swap(length_, other.length_);
        std::swap(capacity_, other.capacity_);
        std::swap(allocator_, other.allocator_);
    }

private:
    friend struct detail::StringLayout;

    static size_type LengthOf(const Unit* text)
    {
        return static_cast<size_type>(std::char_traits<Unit>::length(text));
    }

    static void CopyUnits(Unit* to, const Unit* from, size_type n)
    {
        if (n)
            std::memcpy(to, from, n * sizeof(Unit));
    }

    static void MoveUnits(Unit* to, const Unit* from, size_type n)
    {
        if (n)
            std::memmove(to, from, n * sizeof(Unit));
    }

    bool OwnsBlock() const noexcept { return capacity_ != 0 && data_ != inline_; }

    // Zeroes the inline buffer that a text has left (moved or swapped into another string), so
    // that no copy of it stays behind where it no longer lives: a password in a short string
    // leaves nothing in a moved-from temporary. The writes are volatile, as the object may be
    // about to go and the compiler must not drop them as dead stores.
    void ClearInlineUnits() noexcept
    {
        volatile Unit* units = inline_;
        for (size_type i = 0; i <= kInlineCapacity; ++i)
            units[i] = 0;
    }

    bool LiesInside(const Unit* units, size_type n) const noexcept
    {
        const std::less<const Unit*> before;
        return n != 0 && before(units, data_ + capacity_ + 1) && before(data_, units + n);
    }

    void SetLength(size_type n) noexcept
    {
        length_ = n;
        data_[n] = 0;
    }

    void ThrowIfTooLong(size_type n, const char* what) const
    {
        if (n >= detail::StringLimits<Unit>::kGrowthLimit - length_)
            throw std::length_error(what);
    }

    // Doubling, capped so that the block size still fits in 32 bits.
    size_type GrownCapacity(size_type needed) const noexcept
    {
        const std::uint64_t doubled = std::uint64_t{capacity_} * 2;
        const std::uint64_t wanted = std::max<std::uint64_t>(doubled, needed);
        return static_cast<size_type>(std::min<std::uint64_t>(wanted, kMaxLength));
    }

    Unit* NewBlock(size_type capacity) const
    {
        const auto bytes = static_cast<std::uint32_t>((std::uint64_t{capacity} + 1) * sizeof(Unit));
        void* block = allocator_ ? allocator_->Alloc(bytes) : std::malloc(bytes);
        if (!block)
            throw std::bad_alloc();
        return static_cast<Unit*>(block);
    }

    void ReplaceBlock(Unit* block, size_type capacity, PendingFree* pending) noexcept
    {
        Unit* old = data_;
        const bool owned = OwnsBlock();
        data_ = block;
        capacity_ = capacity;
        if (!owned)
            return;
        if (pending) {
            ReleasePendingFree(*pending);
            pending->block = old;
            pending->allocator = &allocator_;
        } else {
            FreeBlock(allocator_, old);
        }
    }

    // Constructors only: an exact block when the inline buffer is too small.
    void StartWithRoomFor(size_type count, const char* what)
    {
        if (count > detail::StringLimits<Unit>::kMaxConstructCount)
            throw std::length_error(what);
        if (count > kInlineCapacity) {
            data_ = NewBlock(count);
            capacity_ = count;
        }
    }

    Unit* data_;
    size_type length_;
    size_type capacity_;
    IAllocator* allocator_;
    Unit inline_[kInlineCapacity + 1];
};

template <class Unit>
bool operator==(const basic_string_t<Unit>& a, const basic_string_t<Unit>& b)
{
    return a.size() == b.size() && a.compare(b) == 0;
}

template <class Unit>
bool operator!=(const basic_string_t<Unit>& a, const basic_string_t<Unit>& b)
{
    return !(a == b);
}

template <class Unit>
bool operator<(const basic_string_t<Unit>& a, const basic_string_t<Unit>& b)
{
    return a.compare(b) < 0;
}

template <class Unit>
void swap(basic_string_t<Unit>& a, basic_string_t<Unit>& b) noexcept
{
    a.swap(b);
}

namespace detail {

// The field order is part of the cross-module layout; on the 32-bit target it is fixed.
struct StringLayout {
    template <class Unit>
    static constexpr bool Check()
    {
        using S = basic_string_t<Unit>;
        static_assert(offsetof(S, data_) == 0);
        static_assert(offsetof(S, length_) == sizeof(void*));
        static_assert(offsetof(S, capacity_) == sizeof(void*) + 4);
        static_assert(offsetof(S, allocator_) == sizeof(void*) + 8);
        static_assert(offsetof(S, inline_) == 2 * sizeof(void*) + 8);
        static_assert(sizeof(S::inline_) == 16);
#if defined(__i386__)
        static_assert(sizeof(S) == 32);
#endif
        return true;
    }
};

static_assert(StringLayout::Check<char>() && StringLayout::Check<char16_t>());

}  // namespace detail

}  // namespace orx
