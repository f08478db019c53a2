/*
 * Keeps a tree of named nodes in memory and serves it through the storage interface. Each
 * MemoryStorage object is a reference-counted handle on one node; handles opened from one another
 * share the nodes as well as one Tree, which holds the read-only flag and the commit count. Values
 * are stored as text: SetValue turns a Variant into text, and GetValue and GetValueAt turn the
 * text back into the type the caller's Variant asks for. A converter passed by the caller replaces
 * the built-in conversion in either direction.
 */
#include "orx_test/memory_storage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "orx/ivalue_text_converter.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "storage_name.h"

namespace orx_test {

// Nodes are held by shared pointers, so a handle opened on a child keeps that child and its
// subtree usable after DeleteChild has taken it out of its parent.
struct MemoryStorage::Node {
    std::string name;
    std::vector<std::shared_ptr<Node>> children;
    // Named values in the order they were first set; the empty name is the node's own value and
    // is kept apart.
    std::vector<std::pair<std::string, std::string>> values;
    // Tells a node without an own value from one whose own value is an empty text.
    bool has_own_value = false;
    std::string own_value;
};

// State common to the handles of one tree: Create makes it and Hand passes it on, so a change
// through one handle is seen by the others.
struct MemoryStorage::Tree {
    bool read_only = false;
    int commits = 0;
};

namespace {

// A buffer too small for a name is refused and its size left alone.
constexpr orx::ShortNameBuffer kShortNameBuffer = orx::ShortNameBuffer::kKeepsSize;

// Counts handles, not nodes, across all trees; a value above zero at the end of a test means that
// a reference was not released.
std::atomic<int> g_live_objects{0};

template <class T>
std::string Decimal(T value)
{
    return std::to_string(value);
}

// Bytes as lowercase hexadecimal pairs separated by one space.
std::string HexText(const std::uint8_t* begin, const std::uint8_t* end)
{
    std::string text;
    char pair[3];
    // The bytes 0x0a and 0xff give "0a ff"; an empty range gives an empty text.
    for (const std::uint8_t* byte = begin; byte != end; ++byte) {
        std::snprintf(pair, sizeof pair, "%02x", *byte);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

// The bytes of HexText's form; false for anything else.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    // Each step of 3 covers two digits and a separator. In "0a ff", of length 5, i = 0 reads "0a"
    // and checks the space at 2, then i = 3 reads "ff", which ends exactly at 5. An empty text
    // succeeds with no bytes.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // The length test comes first because the later ones index into the text; the casts are
        // needed because isxdigit is undefined for negative char values.
        if (i + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            (i + 2 < text.size() && text[i + 2] != ' '))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// The stored text of a typed value; false for a tag without a text form.
bool ToText(const orx::Variant& value, std::string& text)
{
    using namespace orx;
    switch (value.base_type()) {
    case vtBool: text = *value.Get<vtBool>() ? "true" : "false"; return true;
    case vtInt8: text = Decimal(int{*value.Get<vtInt8>()}); return true;
    case vtInt16: text = Decimal(*value.Get<vtInt16>()); return true;
    case vtInt32: text = Decimal(*value.Get<vtInt32>()); return true;
    case vtInt64: text = Decimal(*value.Get<vtInt64>()); return true;
    case vtUInt8: text = Decimal(unsigned{*value.Get<vtUInt8>()}); return true;
    case vtUInt16: text = Decimal(*value.Get<vtUInt16>()); return true;
    case vtUInt32: text = Decimal(*value.Get<vtUInt32>()); return true;
    case vtUInt64: text = Decimal(*value.Get<vtUInt64>()); return true;
    case vtDateTime: text = Decimal(*value.Get<vtDateTime>()); return true;
    case vtDouble: {
        char buffer[32];
        // With 17 significant digits strtod gives back the same finite double: 0.1 is stored as
        // 0.10000000000000001. The longest finite form, such as -1.7976931348623157e+308, has 24
        // characters and fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%.17g", *value.Get<vtDouble>());
        text = buffer;
        return true;
    }
    case vtString8: {
        const string8_t& source = *value.Get<vtString8>();
        text.assign(source.data(), source.size());
        return true;
    }
    case vtString16: {
        const string_t& source = *value.Get<vtString16>();
        string8_t utf8;
        // In front of :: only namespaces and types are looked up, so text names the namespace here
        // and not the parameter. A string that cannot be converted fails the whole call.
        if (Failed(text::Utf16ToUtf8(source.begin(), source.end(), utf8, 0)))
            return false;
        text.assign(utf8.data(), utf8.size());
        return true;
    }
    case vtByteRange: {
        const ByteRange& range = *value.Get<vtByteRange>();
        text = HexText(range.begin, range.end);
        return true;
    }
    case vtByteVector: {
        const vector_t<std::uint8_t>& bytes = *value.Get<vtByteVector>();
        text = HexText(bytes.data(), bytes.data() + bytes.size());
        return true;
    }
    default: return false;
    }
}

// The whole text as a number of type T; false when anything is left or it does not fit.
template <class T>
bool ParseInteger(const std::string& text, T& out)
{
    // strtoll and strtoull turn an empty text into 0 and leave nothing over, so the checks below
    // would accept it.
    if (text.empty())
        return false;
    char* end = nullptr;
    // The parsers set errno on overflow but do not clear it, so an older error would otherwise be
    // taken for theirs.
    errno = 0;
    if constexpr (std::is_signed_v<T>) {
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // For an 8-bit T, "127" passes, "128" is above the maximum, and "12x" leaves end at the x.
        if (errno || *end || value < std::numeric_limits<T>::min() ||
            value > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(value);
    } else {
        // strtoull accepts a minus sign and wraps: "-1" would become the largest 64-bit value and
        // pass the range check for a 64-bit type.
        if (text[0] == '-')
            return false;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (errno || *end || value > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(value);
    }
    return true;
}

template <orx::variant_tag_t Tag>
orx::result_t ReadInteger(const std::string& text, orx::Variant& value)
{
    // Parsing into a local keeps the caller's value unchanged when the text is not a fitting
    // number.
    orx::variant_value_t<Tag> parsed{};
    if (!ParseInteger(text, parsed))
        return orx::eInvalidType;
    *value.Get<Tag>() = parsed;
    return orx::sOk;
}

// The text converted to the type of the Variant's tag, through the pointer of a by-reference
// tag; an empty Variant gets the 8-bit text.
orx::result_t FromText(const std::string& text, orx::Variant& value)
{
    using namespace orx;
    switch (value.base_type()) {
    case vtEmpty:
        // The one case that sets the Variant's type; the others fill the type it already has.
        value.Set<vtString8>(text.data(), static_cast<std::uint32_t>(text.size()));
        return sOk;
    case vtBool:
        if (text != "true" && text != "false")
            return eInvalidType;
        *value.Get<vtBool>() = text == "true";
        return sOk;
    case vtInt8: return ReadInteger<vtInt8>(text, value);
    case vtInt16: return ReadInteger<vtInt16>(text, value);
    case vtInt32: return ReadInteger<vtInt32>(text, value);
    case vtInt64: return ReadInteger<vtInt64>(text, value);
    case vtUInt8: return ReadInteger<vtUInt8>(text, value);
    case vtUInt16: return ReadInteger<vtUInt16>(text, value);
    case vtUInt32: return ReadInteger<vtUInt32>(text, value);
    case vtUInt64: return ReadInteger<vtUInt64>(text, value);
    case vtDateTime: return ReadInteger<vtDateTime>(text, value);
    case vtDouble: {
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // For an empty text strtod leaves end at the terminating zero, as after a full match, so
        // emptiness is tested separately.
        if (text.empty() || *end)
            return eInvalidType;
        *value.Get<vtDouble>() = parsed;
        return sOk;
    }
    case vtString8:
        value.Get<vtString8>()->assign(text.data(), static_cast<std::uint32_t>(text.size()));
        return sOk;
    case vtString16:
        return text::Utf8ToUtf16(text.data(), text.data() + text.size(),
                                 *value.Get<vtString16>(), 0);
    case vtByteRange: {
        // The bytes fill the caller's range from its start; more than it holds do not fit.
        std::vector<std::uint8_t> bytes;
        const ByteRange& range = *value.Get<vtByteRange>();
        // Checked before anything is copied, so a refused text leaves the range unchanged. Two
        // bytes read into a range of four fill the first two, and the end of the range is not
        // moved to show it.
        if (!ParseHex(text, bytes) || bytes.size() > range.size())
            return eInvalidType;
        std::copy(bytes.begin(), bytes.end(), range.begin);
        return sOk;
    }
    case vtByteVector: {
        std::vector<std::uint8_t> bytes;
        if (!ParseHex(text, bytes))
            return eInvalidType;
        vector_t<std::uint8_t>& out = *value.Get<vtByteVector>();
        out.clear();
        for (const std::uint8_t byte : bytes)
            out.push_back(byte);
        return sOk;
    }
    default: return eInvalidType;
    }
}

}  // namespace

// Starts a separate tree, with its own read-only flag and commit count, and returns a handle on
// its root. A null name becomes an empty one.
MemoryStorage* MemoryStorage::Create(const char* name)
{
    auto node = std::make_shared<Node>();
    node->name = name ? name : "";
    return new MemoryStorage(std::make_shared<Tree>(), std::move(node));
}

MemoryStorage::MemoryStorage(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node)
    : tree_(std::move(tree)), node_(std::move(node))
{
    ++g_live_objects;
}

MemoryStorage::~MemoryStorage() { --g_live_objects; }

int MemoryStorage::live_objects() { return g_live_objects; }

std::uint32_t MemoryStorage::AddRef() { return ++refs_; }

std::uint32_t MemoryStorage::Release()
{
    // Kept in a local because refs_ is gone once the object has deleted itself.
    const std::uint32_t count = --refs_;
    if (count == 0)
        delete this;
    return count;
}

orx::result_t MemoryStorage::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IStorage::interface_id) {
        AddRef();
        *out = static_cast<orx::IStorage*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

// CreateChild, OpenChild and OpenChildAt all end here. Each call makes a new handle, so opening a
// child twice gives two objects that work on the same node.
orx::result_t MemoryStorage::Hand(const std::shared_ptr<Node>& node, orx::IStorage** child)
{
    if (!child)
        return orx::eInvalidArg;
    *child = new MemoryStorage(tree_, node);
    return orx::sOk;
}

orx::result_t MemoryStorage::CreateChild(const char* name, orx::IStorage** child)
{
    if (!name || !*name)
        return orx::eInvalidArg;
    if (tree_->read_only)
        return orx::eUnspecifiedError;
    auto node = std::make_shared<Node>();
    node->name = name;
    // Names need not be unique: a second child of the same name is appended. Lookups by name find
    // the first one, while an index reaches both.
    node_->children.push_back(node);
    return Hand(node, child);
}

orx::result_t MemoryStorage::DeleteChild(const char* name)
{
    if (!name)
        return orx::eInvalidArg;
    if (tree_->read_only)
        return orx::eUnspecifiedError;
    auto& children = node_->children;
    const auto it = std::find_if(children.begin(), children.end(),
                                 [&](const auto& c) { return c->name == name; });
    if (it == children.end())
        return orx::ePathNotFound;
    // Later children move down by one index, so a caller that deletes while walking forward by
    // index would skip the next one. Of several children with this name only the first goes.
    children.erase(it);
    return orx::sOk;
}

orx::result_t MemoryStorage::OpenChild(const char* name, orx::IStorage** child)
{
    if (!name)
        return orx::eInvalidArg;
    for (const auto& c : node_->children) {
        if (c->name == name)
            return Hand(c, child);
    }
    return orx::ePathNotFound;
}

orx::result_t MemoryStorage::GetName(char* buffer, std::uint32_t* size)
{
    return orx::CopyStorageName(node_->name, buffer, size, kShortNameBuffer);
}

orx::result_t MemoryStorage::GetChildCount(std::uint32_t* count)
{
    if (!count)
        return orx::eInvalidArg;
    *count = static_cast<std::uint32_t>(node_->children.size());
    return orx::sOk;
}

orx::result_t MemoryStorage::GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    if (index >= node_->children.size())
        return orx::ePathNotFound;
    return orx::CopyStorageName(node_->children[index]->name, buffer, size, kShortNameBuffer);
}

orx::result_t MemoryStorage::OpenChildAt(std::uint32_t index, orx::IStorage** child)
{
    if (index >= node_->children.size())
        return orx::ePathNotFound;
    return Hand(node_->children[index], child);
}

// A node's own value is not included, and no index leads to it; it is reached only through the
// empty name.
orx::result_t MemoryStorage::GetValueCount(std::uint32_t* count)
{
    if (!count)
        return orx::eInvalidArg;
    *count = static_cast<std::uint32_t>(node_->values.size());
    return orx::sOk;
}

orx::result_t MemoryStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    // A missing value is reported as eFileNotFound, where a missing child is ePathNotFound.
    if (index >= node_->values.size())
        return orx::eFileNotFound;
    return orx::CopyStorageName(node_->values[index].first, buffer, size, kShortNameBuffer);
}

orx::result_t MemoryStorage::SetValue(const char* name, const orx::Variant* value,
                                      orx::IValueTextConverter* converter)
{
    if (!name || !value)
        return orx::eInvalidArg;
    if (tree_->read_only)
        return orx::eUnspecifiedError;
    auto& values = node_->values;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const auto& v) { return v.first == name; });
    // Setting an empty Variant deletes the value, and deleting one that does not exist succeeds as
    // well. This comes before the conversion, so the converter is not asked.
    if (value->empty()) {
        // Clearing the flag is enough, since ValueText looks at it before the text.
        if (!*name)
            node_->has_own_value = false;
        else if (it != values.end())
            values.erase(it);
        return orx::sOk;
    }
    std::string text;
    if (converter) {
        // The converter's text is taken up to its first zero byte, and the size it reports back is
        // not used.
        char buffer[256];
        std::uint32_t size = sizeof buffer;
        if (orx::Failed(converter->ToText(value, buffer, &size)))
            return orx::eUnspecifiedError;
        text = buffer;
    } else if (!ToText(*value, text)) {
        return orx::eUnspecifiedError;
    }
    // Nothing has been changed up to here, so a failed conversion leaves the old value in place.
    PutText(name, text);
    return orx::sOk;
}

// Replaces an existing text in place, so its index stays the same, and appends a new name at the
// end. It does not look at the read-only flag; SetValue has done so before calling it.
void MemoryStorage::PutText(const std::string& name, const std::string& text)
{
    if (name.empty()) {
        node_->has_own_value = true;
        node_->own_value = text;
        return;
    }
    auto& values = node_->values;
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const auto& v) { return v.first == name; });
    if (it != values.end())
        it->second = text;
    else
        values.emplace_back(name, text);
}

// The shared last step of GetValue and GetValueAt. The type already set in the caller's Variant
// steers the built-in conversion, so stored "300" reads as vtInt16 but gives eInvalidType for
// vtInt8.
orx::result_t MemoryStorage::ReadInto(const std::string& text, orx::Variant* value,
                                      orx::IValueTextConverter* converter)
{
    if (!value)
        return orx::eInvalidArg;
    if (converter)
        return converter->FromText(text.c_str(), static_cast<std::uint32_t>(text.size()), value);
    return FromText(text, *value);
}

orx::result_t MemoryStorage::GetValue(const char* name, orx::Variant* value,
                                      orx::IValueTextConverter* converter)
{
    if (!name)
        return orx::eInvalidArg;
    std::string text;
    // The lookup comes before the check of the value pointer, so a missing name gives
    // eFileNotFound even when that pointer is null.
    if (!ValueText(name, &text))
        return orx::eFileNotFound;
    return ReadInto(text, value, converter);
}

orx::result_t MemoryStorage::GetValueAt(std::uint32_t index, orx::Variant* value,
                                        orx::IValueTextConverter* converter)
{
    if (index >= node_->values.size())
        return orx::eFileNotFound;
    return ReadInto(node_->values[index].second, value, converter);
}

orx::result_t MemoryStorage::Commit()
{
    // Changes reach the nodes as soon as they are made, so nothing is left to write. The call is
    // only counted, for the whole tree and also while it is read-only.
    ++tree_->commits;
    return orx::sOk;
}

// Applies to the whole tree, whichever handle it is called on. CreateChild, DeleteChild and
// SetValue then refuse, while reading goes on as before.
void MemoryStorage::set_read_only(bool read_only) { tree_->read_only = read_only; }

// Gives the stored text without any conversion; when it returns false, the output string has not
// been touched.
bool MemoryStorage::ValueText(const std::string& name, std::string* text) const
{
    if (name.empty()) {
        if (!node_->has_own_value)
            return false;
        *text = node_->own_value;
        return true;
    }
    for (const auto& [key, stored] : node_->values) {
        if (key == name) {
            *text = stored;
            return true;
        }
    }
    return false;
}

int MemoryStorage::commits() const { return tree_->commits; }

}  // namespace orx_test
