/*
 * Parses text recursively into a tree of nodes. Value reads the first character and picks a
 * scalar, an array or an object; Array and Object call Value again for their contents, one depth
 * higher. Value consumes the whitespace on both sides, so EntryEnd finds the comma or closing
 * bracket at once. The methods share one input position, and a failing result is passed straight
 * up.
 */
#include "text_reader.h"

#include <string_view>

#include "orx/text_conversion.h"
#include "text_io.h"

namespace orx {

namespace {

constexpr std::string_view kWhitespace = " \r\n\t";
// A colon, '=' or '>' cannot start a token but does not end one either: a:b is read as a single
// token.
constexpr std::string_view kTokenEnd = " \r\n\t{}[],\"";
const text::FieldSpec kDecimal;

class Reader {
public:
    Reader(TextInput& input, IAllocator* allocator) : input_(input), allocator_(allocator) {}

    result_t Value(TextSlot& slot, std::uint32_t depth)
    {
        result_t result = input_.SkipChars(kWhitespace);
        if (Failed(result))
            return result;
        char c = 0;
        result = input_.GetChar(&c);
        if (Failed(result))
            return result;
        switch (c) {
        case '"': result = QuotedScalar(slot); break;
        case ',':
        case ':':
        case '=':
        case '>':
        case ']':
        case '}': return eUnexpected;
        // depth counts the containers already open. The outermost value has 0, so the 512th nested
        // container is entered from depth 511, and a 513th, met at depth 512, is refused.
        case '[': result = depth < kMaxTextNesting ? Array(slot, depth + 1) : eUnexpected; break;
        case '{': result = depth < kMaxTextNesting ? Object(slot, depth + 1) : eUnexpected; break;
        default: result = Token(c, slot); break;
        }
        if (Failed(result))
            return result;
        return input_.SkipChars(kWhitespace);
    }

private:
    // After the opening quote: the text up to the closing quote, escapes replaced.
    result_t String(string8_t& out)
    {
        string8_t raw(allocator_);
        const result_t result = input_.ReadUntil(raw, true, "\"");
        // The length below relies on raw ending with the closing quote, which only sOk stands for;
        // another success code becomes eUnexpected.
        if (result != sOk)
            return Failed(result) ? result : eUnexpected;
        const std::uint32_t length = raw.size() - 1;  // without the closing quote
        out.clear();
        out.reserve_extra(length);
        std::uint32_t run = 0;
        // Copies the stretches between escapes. With the raw characters a, backslash, n, b and the
        // quote, length is 4: at i = 1 the run "a" is appended, then the escaped byte, run becomes
        // 3, and the last append adds "b".
        for (std::uint32_t i = 0; i < length; ++i) {
            if (raw[i] != '\\')
                continue;
            out.append(raw.data() + run, i - run);
            // A backslash at the very end has nothing to escape and is refused like one followed
            // by an unknown character.
            const int byte = i + 1 < length ? EscapedByteOf(raw[i + 1]) : -1;
            if (byte < 0)
                return eUnexpected;
            out.push_back(static_cast<char>(byte));
            ++i;
            run = i + 1;
        }
        out.append(raw.data() + run, length - run);
        return sOk;
    }

    // A new node of kind T in the slot, before its contents are read.
    template <class T>
    T& Place(TextSlot& slot)
    {
        auto made = TextNode::Make<T>(allocator_);
        // The reference is taken before the move, because made no longer holds the node
        // afterwards.
        T& placed = *made;
        slot = std::move(made);
        return placed;
    }

    // After an entry: sOk when a comma asks for the next, sFalse at the closing bracket.
    result_t EntryEnd(char close)
    {
        char c = 0;
        const result_t result = input_.GetChar(&c);
        if (Failed(result))
            return result;
        if (c == close)
            return sFalse;
        return c == ',' ? sOk : eUnexpected;
    }

    result_t QuotedScalar(TextSlot& slot)
    {
        TextScalar& scalar = Place<TextScalar>(slot);
        scalar.set_quoted(true);
        return String(scalar.text());
    }

    result_t Token(char first, TextSlot& slot)
    {
        string8_t token(allocator_);
        // Value has already consumed the first character, so it has to be put back in front.
        token.push_back(first);
        const result_t result = input_.ReadUntil(token, false, kTokenEnd);
        if (Failed(result))
            return result;
        // A bare null leaves the slot as it was, so an empty slot stays empty. A quoted "null"
        // goes through QuotedScalar and becomes a scalar.
        if (token.view() != "null")
            Place<TextScalar>(slot).text() = std::move(token);
        return sOk;
    }

    result_t Array(TextSlot& slot, std::uint32_t depth)
    {
        TextArray& array = Place<TextArray>(slot);
        string8_t position(allocator_);
        for (;;) {
            result_t result = input_.SkipChars(kWhitespace);
            if (Failed(result))
                return result;
            char c = 0;
            // Only peeked, because Value must read the item's first character itself. A ']' is
            // left for EntryEnd, which covers the empty array and a comma before the bracket: [1,]
            // ends with one item.
            result = input_.PeekChar(&c);
            if (Failed(result))
                return result;
            if (c != ']') {
                TextSlot* item = nullptr;
                position.clear();
                // Items are added under their position as the name: the first gets "0", the third
                // "2".
                text::AppendUnsigned(position, &kDecimal, array.item_count(), 10);
                result = array.AddEntry(position.view(), &item);
                if (Failed(result))
                    return result;
                result = Value(*item, depth);
                if (Failed(result))
                    return result;
            }
            result = EntryEnd(']');
            if (result != sOk)
                return result == sFalse ? sOk : result;
        }
    }

    result_t Object(TextSlot& slot, std::uint32_t depth)
    {
        TextObject& object = Place<TextObject>(slot);
        string8_t name(allocator_);
        for (;;) {
            result_t result = input_.SkipChars(kWhitespace);
            if (Failed(result))
                return result;
            char c = 0;
            result = input_.GetChar(&c);
            if (Failed(result))
                return result;
            // Reached for an empty object and also after a comma, so a trailing comma is accepted
            // here too.
            if (c == '}')
                return sOk;
            if (c != '"')
                return eUnexpected;
            // String clears its output before filling it, so one buffer serves every name in the
            // object.
            result = String(name);
            if (Failed(result))
                return result;
            result = input_.SkipChars(kWhitespace);
            if (Failed(result))
                return result;
            result = input_.Expect(":");
            if (Failed(result))
                return result;
            TextSlot* entry = nullptr;
            result = object.AddEntry(name.view(), &entry);
            if (Failed(result))
                return result;
            result = Value(*entry, depth);
            if (Failed(result))
                return result;
            result = EntryEnd('}');
            if (result != sOk)
                return result == sFalse ? sOk : result;
        }
    }

    TextInput& input_;
    IAllocator* allocator_;
};

}  // namespace

result_t ReadTextValue(TextInput& input, TextSlot& slot, IAllocator* allocator)
{
    return Reader(input, allocator).Value(slot, 0);
}

}  // namespace orx
