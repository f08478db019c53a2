/*
 * Orders packet strings as map keys, writes a map of them as binary, XML and JSON, and decodes the
 * binary form. The writers walk the tree in key order and stop at the first string that fails.
 * Decoding keeps its place between calls in `state_` and in one half-read pair, `pending_`, which
 * is copied into the tree only when its value is whole. After a result that asks for more input,
 * the next call must pass the bytes following those consumed. Reset and assignment both drop the
 * half-read pair.
 */
#include "records/map_of.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "ZUtils/zaf_error.h"
#include "hvn/binary_coding.h"
#include "hvn/text_coding.h"

namespace aptl {

// A strict order: of two equal keys neither is less, in agreement with `key_equal`, as the tree's
// searches need.
bool KeyOrder<hvn::String>::key_less(const hvn::String& a, const hvn::String& b)
{
    if (&a == &b)
        return false;
    if (a.length() == 0)
        return b.length() != 0;
    if (b.length() == 0)
        return false;
    // One byte past the shorter text takes in its terminator: "ab" against "abc" compares three
    // bytes, and the zero sorts before 'c'. "ab" against "ab" plus a zero byte ties here and is
    // settled by length, 2 < 3.
    const std::size_t common = static_cast<std::size_t>(std::min(a.length(), b.length())) + 1;
    const int order = std::memcmp(a.c_str(), b.c_str(), common);
    if (order != 0)
        return order < 0;
    // Equal up to a zero byte inside the longer text: the shorter one first, so that the order
    // stays total for texts that hold zero bytes.
    return a.length() < b.length();
}

bool KeyOrder<hvn::String>::key_equal(const hvn::String& a, const hvn::String& b)
{
    // Lengths are compared first, so `memcmp` stays within both texts, and zero bytes inside them
    // count like any others.
    return &a == &b || (a.length() == b.length() &&
                        (a.length() == 0 || std::memcmp(a.c_str(), b.c_str(), static_cast<std::size_t>(a.length())) == 0));
}

}  // namespace aptl

namespace hvn {

namespace {

enum : std::uint16_t {
    kMapPhaseCount = 0,
    kMapPhaseStrings = 1,
};

// More pairs than a 32-bit count holds cannot be stored, and twice the count must fit.
constexpr std::uint64_t kMaxMapPairs = std::numeric_limits<std::uint32_t>::max();

}  // namespace

template <class Map>
BaseMapOF<Map>& BaseMapOF<Map>::operator=(const BaseMapOF& other)
{
    // Self-assignment leaves even a decode under way untouched. Otherwise that decode is dropped
    // before the pairs are copied, since the copy may throw.
    if (&other != this) {
        ReleasePending();
        ClearCodingState();
        Map::operator=(other);
    }
    return *this;
}

template <class Map>
BaseMapOF<Map>::~BaseMapOF()
{
    ReleasePending();
}

template <class Map>
void BaseMapOF<Map>::ReleasePending()
{
    if (!pending_)
        return;
    // The pair was built by placement new, so its destructor is called by hand before the block
    // goes back to the allocator it came from. The null afterwards makes a repeated call do
    // nothing.
    pending_->~storage_value_type();
    zaf_allocator_free(pending_allocator_, pending_);
    pending_ = nullptr;
}

template <class Map>
void BaseMapOF<Map>::ResetCodingState()
{
    ReleasePending();
    ClearCodingState();
    this->clear();
}

template <class Map>
CodeResult BaseMapOF<Map>::Encode(WriteCallback writer, void* user_data) const
{
    const CodeResult counted = hvn_varint_encode(this->size(), writer, user_data);
    if (!counted.done())
        return CodeResult::Fail();
    std::uint64_t produced = counted.count;
    const auto& tree = this->tree();
    for (const auto* node = tree.first(); node; node = tree.next(node)) {
        for (const String* text : {&node->data.key, &node->data.value}) {
            const CodeResult result = text->Encode(writer, user_data);
            // The count reported on failure covers whole strings only, not bytes of the string
            // that failed.
            if (!result.done())
                return CodeResult::Fail(produced);
            produced += result.count;
        }
    }
    return CodeResult::Done(produced);
}

template <class Map>
CodeResult BaseMapOF<Map>::Decode(const void* bytes, std::uint64_t length)
{
    if (!bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t consumed = 0;
    // The old pairs stay until a new count has been read whole and found within the limit.
    if (state_.step == kMapPhaseCount) {
        std::uint64_t pairs = 0;
        const CodeResult counted = hvn_varint_decode(&pairs, input, length);
        if (!counted.done())
            return counted;
        if (pairs > kMaxMapPairs)
            return CodeResult::Fail(counted.count);
        consumed = counted.count;
        this->clear();
        state_.step = kMapPhaseStrings;
        state_.position = 0;
        // Counts strings, not pairs: an even remainder means a key is next, an odd one its value.
        // Two pairs run 4 key, 3 value, 2 key, 1 value. A count of zero skips the loop and
        // finishes with an empty map.
        state_.remaining = 2 * pairs;
    }
    while (consumed < length && state_.remaining > 0) {
        if (!pending_) {
            void* block = zaf_allocator_malloc(pending_allocator_, sizeof(storage_value_type));
            if (!block)
                throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
            pending_ = new (block) storage_value_type(pending_allocator_);
        }
        const bool key = state_.remaining % 2 == 0;
        String& text = key ? pending_->key : pending_->value;
        CodeResult result{kCodeFailed, 0};
        bool stored = true;
        try {
            result = text.Decode(input + consumed, length - consumed);
            if (result.done() && !key) {
                // The last of several equal keys wins.
                auto& tree = this->tree();
                // `insert` returns an existing node unchanged, so the older pair has to go first.
                // For a new key `find` gives null, which `erase` ignores.
                tree.erase(tree.find(pending_->key));
                stored = tree.insert(*pending_) != nullptr;
            }
        } catch (...) {
            ReleasePending();
            throw;
        }
        consumed += result.count;
        // `pending_` is kept and `remaining` not lowered, so the next call goes on inside the same
        // string.
        if (result.status == kCodeMoreInput)
            return CodeResult::More(consumed);
        // A finished key stays here to wait for its value; after the value the tree holds its own
        // copy of the pair.
        if (result.status == kCodeFailed || !key)
            ReleasePending();
        if (result.status == kCodeFailed)
            return CodeResult::Fail(consumed);
        // A pair that cannot be stored fails the decode rather than leave a map that looks whole
        // without it.
        if (!stored)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        ++state_.position;
        --state_.remaining;
    }
    // The input ended between two strings; a whole key may be waiting in `pending_`.
    if (state_.remaining > 0)
        return CodeResult::More(consumed);
    ClearCodingState();
    return CodeResult::Done(consumed);
}

template <class Map>
CodeResult BaseMapOF<Map>::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                                    const char* name) const
{
    if (!name)
        name = TypeName();
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    const auto& tree = this->tree();
    for (const auto* node = tree.first(); node; node = tree.next(node)) {
        produced += hvn_text_write_indent(depth + 1, writer, user_data).count;
        produced += hvn_text_write_tag("<", "item", ">", writer, user_data).count;
        // Pair items sit one level below the map and their strings two; the tag names come from
        // virtual functions a derived map can override.
        const CodeResult key = node->data.key.WriteXml(writer, user_data, depth + 2, KeyName());
        produced += key.count;
        if (!key.done())
            return CodeResult::Fail(produced);
        const CodeResult value = node->data.value.WriteXml(writer, user_data, depth + 2, ValueName());
        produced += value.count;
        if (!value.done())
            return CodeResult::Fail(produced);
        produced += hvn_text_write_indent(depth + 1, writer, user_data).count;
        produced += hvn_text_write_tag("</", "item", ">", writer, user_data).count;
    }
    // An empty map gets its closing tag straight after the opening one.
    if (!this->empty())
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

template <class Map>
CodeResult BaseMapOF<Map>::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                     const char* name) const
{
    // Unlike the XML form, a null or empty name is not replaced by the type name: the map is
    // written unnamed.
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    if (name && *name)
        produced += hvn_text_write_tag("\"", name, "\":", writer, user_data).count;
    produced += hvn_text_write_tag("{", nullptr, nullptr, writer, user_data).count;
    const auto& tree = this->tree();
    for (const auto* node = tree.first(); node; node = tree.next(node)) {
        produced += hvn_text_write_indent(depth + 1, writer, user_data).count;
        const CodeResult key = node->data.key.WriteJson(writer, user_data, 0, nullptr);
        produced += key.count;
        if (!key.done())
            return CodeResult::Fail(produced);
        produced += hvn_text_write_tag(":", nullptr, nullptr, writer, user_data).count;
        const CodeResult value = node->data.value.WriteJson(writer, user_data, 0, nullptr);
        produced += value.count;
        if (!value.done())
            return CodeResult::Fail(produced);
        produced += hvn_text_write_tag(",", nullptr, nullptr, writer, user_data).count;
    }
    if (!this->empty())
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("}", nullptr, nullptr, writer, user_data).count;
    return CodeResult::Done(produced);
}

template <class Map>
CodeResult BaseMapOF<Map>::ReadXml(const char*, std::uint64_t, std::int32_t, const char*)
{
    return CodeResult::Fail();
}

// The member templates are defined only in this source, and the header declares these
// instantiations extern. A map of other types needs its own lines here and there.
template class BaseMapOF<aptl::map<String, String>>;
template class MapOF<String, String>;

}  // namespace hvn
