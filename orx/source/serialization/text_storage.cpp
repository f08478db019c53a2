/*
 * Presents a tree of text nodes through IStorage objects and writes it back to a stream. Each
 * object points at a slot in the tree; the root owns the tree and keeps a registry of the child
 * objects, so that those under a removed entry can be detached first. Changes go into the tree and
 * mark the root modified. The stream is written only when the whole document is committed, on
 * request or as the root is destroyed. Each child holds a reference on the root, which keeps the
 * owner of the slots alive.
 */
#include "text_storage.h"

#include <algorithm>
#include <cstring>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/ivalue_text_converter.h"
#include "orx/variant.h"
#include "storage_name.h"
#include "stream_rewrite.h"
#include "text_io.h"
#include "text_reader.h"
#include "value_text.h"

namespace orx {

namespace {

// A buffer too small for a name learns the size it needs.
constexpr ShortNameBuffer kTextShortNameBuffer = ShortNameBuffer::kLearnsSize;

constexpr const char kTextStorageSource[] = "text_storage";
// The capacity of a fresh framework string: the first buffer a converter is given.
constexpr std::uint32_t kFirstConverterBuffer = 15;
constexpr std::uint32_t kMaxWriteChunk = 0x10000000;
constexpr std::string_view kUniqueIdName = "unique_id";

// "0", "0000": an array; any other name an object.
result_t NodeFromName(std::string_view name, IAllocator* allocator, TextSlot* slot)
{
    // Without this check an empty name would make an array, since it has no character other than
    // '0' either.
    if (name.empty())
        return eInvalidArg;
    // "00" gives an array, while "01" and "10" give objects.
    if (name.find_first_not_of('0') == std::string_view::npos)
        *slot = TextNode::Make<TextArray>(allocator);
    else
        *slot = TextNode::Make<TextObject>(allocator);
    return sOk;
}

// What a converter wrote: up to its terminator, never beyond the buffer.
std::uint32_t ConvertedLength(const char* buffer, std::uint32_t capacity, std::uint32_t size)
{
    // The size comes from the converter and may exceed the buffer. With capacity 15, size 6 and
    // "hello" plus its terminator the length is 5; with size 20 and no terminator it is 15.
    const std::uint32_t bound = std::min(size, capacity);
    const void* zero = std::memchr(buffer, 0, bound);
    return zero ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - buffer) : bound;
}

}  // namespace

TextStorageNode::TextStorageNode(IServiceLocator* locator)
    : ObjectRootEx(locator), name_(GetAllocator())
{
}

void TextStorageNode::Bind(TextSlot* slot, TextStorage* root, std::string_view name)
{
    slot_ = slot;
    root_ = root;
    name_.assign(name.data(), static_cast<std::uint32_t>(name.size()));
}

result_t TextStorageNode::NodeFor(const char* name, TextNode** node)
{
    if (!slot_)
        return eNotFound;
    // An empty slot is a node whose kind is still open, unlike a null slot_, which means detached.
    // The first name used decides the kind: "0" makes an array, "title" an object, and later names
    // do not change it.
    if (!*slot_) {
        const result_t made = NodeFromName(name, GetAllocator(), slot_);
        if (Failed(made))
            return made;
    }
    *node = slot_->get();
    return sOk;
}

void TextStorageNode::HandOutChild(TextSlot* slot, std::string_view name, IStorage** child)
{
    *child = TextStorageChild::Create(GetServiceLocator(), slot, root_, name);
}

result_t TextStorageNode::CreateChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        if (!name || !child)
            return eInvalidArg;
        // Marked before the outcome is known, so a call that fails further down still leaves the
        // document modified.
        root_->MarkModified();
        TextNode* node = nullptr;
        result_t result = NodeFor(name, &node);
        if (Failed(result))
            return result;
        TextSlot* entry = nullptr;
        result = node->AddEntry(name, &entry);
        if (Failed(result))
            return result;
        // Making the child object can throw, so this has to stay inside the guarded call.
        HandOutChild(entry, name, child);
        return sOk;
    });
}

result_t TextStorageNode::DeleteChild(const char* name)
{
    return CallGuarded([&] {
        if (!name)
            return eInvalidArg;
        root_->MarkModified();
        TextNode* node = Node();
        if (!node)
            return eNotFound;
        // Detaching comes before the removal: it walks the slots under the entry, and objects
        // still pointing at them would be left with dangling pointers. When nothing is found,
        // RemoveEntry supplies the result.
        TextSlot* removed = nullptr;
        if (Succeeded(node->FindEntry(name, &removed)))
            root_->DetachNodesIn(*removed);
        return node->RemoveEntry(name);
    });
}

result_t TextStorageNode::DeleteChildAt(std::uint32_t index)
{
    return CallGuarded([&] {
        if (!slot_)
            return eNotFound;
        TextNode* node = Node();
        TextSlot* removed = nullptr;
        // The index counts children only, not values. An index without a child gives ePathNotFound
        // and, unlike a failed DeleteChild, leaves the modified flag alone.
        if (!node || Failed(node->EntryAt(index, true, nullptr, &removed)))
            return ePathNotFound;
        root_->DetachNodesIn(*removed);
        root_->MarkModified();
        return node->RemoveEntryAt(index, true);
    });
}

result_t TextStorageNode::OpenChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        // The caller never finds an old pointer in *child after a failure.
        if (child)
            *child = nullptr;
        if (!name || !child)
            return eInvalidArg;
        TextNode* node = Node();
        if (!node)
            return eNotFound;
        TextSlot* entry = nullptr;
        const result_t found = node->FindEntry(name, &entry);
        if (Failed(found))
            return found;
        // A scalar is a value and cannot be opened as a child. An empty slot can: an entry read as
        // null opens, and the first name added through the new object decides its kind.
        if (*entry && (*entry)->AsScalar())
            return eNotFound;
        HandOutChild(entry, name, child);
        return sOk;
    });
}

result_t TextStorageNode::GetName(char* buffer, std::uint32_t* size)
{
    // Uses the name stored by Bind, not the tree, so it still answers after the object is
    // detached. The root's name is empty.
    return CopyStorageName(name_.view(), buffer, size, kTextShortNameBuffer);
}

result_t TextStorageNode::CountEntries(bool children, std::uint32_t* count)
{
    if (!count)
        return eInvalidArg;
    if (!slot_)
        return eNotFound;
    TextNode* node = Node();
    // An empty slot counts as zero entries, whereas a detached object has already answered
    // eNotFound.
    if (!node) {
        *count = 0;
        return sOk;
    }
    return node->CountEntries(children, count);
}

result_t TextStorageNode::GetChildCount(std::uint32_t* count)
{
    return CountEntries(true, count);
}

result_t TextStorageNode::EntryName(std::uint32_t index, bool children, char* buffer,
                                    std::uint32_t* size)
{
    return CallGuarded([&] {
        TextNode* node = Node();
        // Detached objects and empty slots both end here, since neither has an entry to name.
        if (!node)
            return eNotFound;
        string8_t name(GetAllocator());
        TextSlot* slot = nullptr;
        const result_t found = node->EntryAt(index, children, &name, &slot);
        if (Failed(found))
            return found;
        return CopyStorageName(name.view(), buffer, size, kTextShortNameBuffer);
    });
}

result_t TextStorageNode::GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    return EntryName(index, true, buffer, size);
}

result_t TextStorageNode::OpenChildAt(std::uint32_t index, IStorage** child)
{
    return CallGuarded([&] {
        if (!child)
            return eInvalidArg;
        *child = nullptr;
        TextNode* node = Node();
        if (!node)
            return eNotFound;
        // EntryAt fills in the name, which the new child object needs for its own GetName.
        string8_t name(GetAllocator());
        TextSlot* entry = nullptr;
        const result_t found = node->EntryAt(index, true, &name, &entry);
        if (Failed(found))
            return found;
        HandOutChild(entry, name.view(), child);
        return sOk;
    });
}

result_t TextStorageNode::GetValueCount(std::uint32_t* count)
{
    return CountEntries(false, count);
}

result_t TextStorageNode::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    return EntryName(index, false, buffer, size);
}

result_t TextStorageNode::MakeScalar(const Variant& value, IValueTextConverter* converter,
                                     TextSlot* slot)
{
    // Built outside the tree and moved into the slot only on success, so a failed conversion
    // leaves the slot untouched.
    auto scalar = TextNode::Make<TextScalar>(GetAllocator());
    if (!converter) {
        const result_t converted = VariantToText(&value, scalar.get());
        if (Failed(converted))
            return converted;
        *slot = std::move(scalar);
        return sOk;
    }
    // Converter output is marked as quoted whatever it contains, so text such as null stays
    // distinct from a bare token.
    scalar->set_quoted(true);
    string8_t& text = scalar->text();
    std::uint32_t capacity = kFirstConverterBuffer;
    text.resize(capacity);
    std::uint32_t size = capacity;
    result_t result = converter->ToText(&value, text.data(), &size);
    // A converter that needs more room reports the size through the same variable. If it asks for
    // 40 after being offered 15, it gets one more call with 40; a second eBufferTooSmall is
    // returned as a failure.
    if (result == eBufferTooSmall) {
        capacity = size;
        text.resize(capacity);
        result = converter->ToText(&value, text.data(), &size);
    }
    if (Failed(result))
        return result;
    // Cuts the buffer back to what was written, since the text was resized to the full capacity
    // beforehand.
    text.resize(ConvertedLength(text.data(), capacity, size));
    *slot = std::move(scalar);
    return sOk;
}

result_t TextStorageNode::SetValue(const char* name, const Variant* value,
                                   IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        root_->MarkModified();
        // The value is dropped but reported as stored. The comparison is by content, and the
        // document has already been marked modified.
        if (root_->options().skipUniqueId && name == kUniqueIdName)
            return sOk;
        TextNode* node = nullptr;
        result_t result = NodeFor(name, &node);
        if (Failed(result))
            return result;
        // Converted before the entry is added, so a value that cannot be converted leaves no new
        // entry behind.
        TextSlot scalar;
        result = MakeScalar(*value, converter, &scalar);
        if (Failed(result))
            return result;
        TextSlot* entry = nullptr;
        result = node->AddEntry(name, &entry);
        if (Failed(result))
            return result;
        *entry = std::move(scalar);
        return sOk;
    });
}

result_t TextStorageNode::ReadScalar(const TextSlot* slot, Variant* value,
                                     IValueTextConverter* converter)
{
    // An empty slot, an array and an object all count as having no value.
    const TextScalar* scalar = *slot ? (*slot)->AsScalar() : nullptr;
    if (!scalar)
        return eNotFound;
    if (converter)
        return converter->FromText(scalar->text().data(), scalar->text().size(), value);
    // Gets the scalar itself, not just its text, so the quoted flag is available to the
    // conversion; a converter sees the text alone.
    return TextToVariant(scalar, value);
}

result_t TextStorageNode::GetValue(const char* name, Variant* value,
                                   IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        TextNode* node = Node();
        if (!node)
            return eNotFound;
        TextSlot* entry = nullptr;
        if (Failed(node->FindEntry(name, &entry)))
            return eNotFound;
        return ReadScalar(entry, value, converter);
    });
}

result_t TextStorageNode::GetValueAt(std::uint32_t index, Variant* value,
                                     IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!value)
            return eInvalidArg;
        TextNode* node = Node();
        if (!node)
            return eNotFound;
        TextSlot* entry = nullptr;
        // The index counts values only, skipping children, in line with GetValueCount and
        // GetValueName.
        if (Failed(node->EntryAt(index, false, nullptr, &entry)))
            return eNotFound;
        return ReadScalar(entry, value, converter);
    });
}

result_t TextStorageNode::Commit()
{
    // A commit from any node writes the entire document. Detaching clears only slot_, so a
    // detached object can still commit.
    return CallGuarded([&] { return root_->CommitDocument(); });
}

TextStorage::TextStorage(IServiceLocator* locator) : TextStorageNode(locator)
{
    // The root stands for its own member slot, so it needs no registration: the slot lives as long
    // as the object does.
    Bind(&root_node_, this, {});
}

TextStorage::~TextStorage()
{
    // The last chance to write: this must run before the stream is released and while the tree
    // still exists. An unmodified document is not written again.
    if (auto_commit_ && modified_ && stream_)
        CallGuarded([&] { return CommitDocument(); });
    if (stream_)
        stream_->Release();
}

result_t TextStorage::Create(IServiceLocator* locator, const TextStorageOptions* options,
                             Made** root)
{
    const result_t created = LocatorObjectFactory::Create<TextStorage>(locator, root);
    // With null options the storage keeps the default ones.
    if (Succeeded(created) && options)
        (*root)->options_ = *options;
    return created;
}

void TextStorage::BindStream(IIO* stream, bool autoCommit)
{
    // The new reference is taken first, so binding the stream that is already bound cannot drop
    // its last reference in between.
    stream->AddRef();
    if (stream_)
        stream_->Release();
    stream_ = stream;
    auto_commit_ = autoCommit;
}

result_t TextStorage::Load(IIO& stream)
{
    TextInput input(stream);
    const result_t result = ReadTextValue(input, root_node_, GetAllocator());
    if (Failed(result))
        return result;
    // A document must be an array or an object. A lone scalar or null parses without error but is
    // refused here.
    if (!root_node_ || root_node_->AsScalar())
        return eUnexpected;
    return sOk;
}

result_t TextStorage::CommitDocument()
{
    if (!stream_)
        return eInvalidState;
    // The whole document is printed into memory first, so a printing failure leaves the stream
    // untouched.
    string8_t text(GetAllocator());
    TextOutput out(text);
    const result_t printed = PrintTextDocument(root_node_.get(), out, options());
    if (Failed(printed))
        return printed;
    const RewriteOutcome written =
        RewriteStreamKeepingOld(*stream_, text.view(), kMaxWriteChunk);
    // Cleared only after a successful write, so a failed commit can be repeated, if need be by the
    // destructor.
    if (Succeeded(written.result))
        modified_ = false;
    return written.result;
}

void TextStorage::Register(TextStorageNode* node) { nodes_.Add(node); }

void TextStorage::Unregister(TextStorageNode* node) { nodes_.Remove(node); }

void TextStorage::DetachNodesIn(const TextSlot& slot)
{
    nodes_.WithNodes([&](const std::vector<TextStorageNode*>& nodes) {
        // With no child objects alive there is nothing to detach, and the walk through the subtree
        // is saved.
        if (nodes.empty())
            return;
        std::vector<const TextSlot*> removed;
        CollectSlots(slot, removed);
        // Sorted so that each live object needs only a binary search, which matters when a large
        // subtree is removed. Objects match by slot address, not by name, so entries with equal
        // names are kept apart.
        std::sort(removed.begin(), removed.end());
        for (TextStorageNode* node : nodes) {
            if (std::binary_search(removed.begin(), removed.end(), node->slot()))
                node->Detach();
        }
    });
}

TextStorageChild::Made* TextStorageChild::Create(IServiceLocator* locator, TextSlot* slot,
                                                 TextStorage* root, std::string_view name)
{
    Made* child = nullptr;
    const result_t created = LocatorObjectFactory::Create<TextStorageChild>(locator, &child);
    if (Failed(created))
        throw ResultCodeException(kTextStorageSource, throw_site::kObjClientLine, created);
    // If binding or registering throws, Release drops the only reference. owner_ is still null
    // then, so the destructor neither unregisters the child nor releases a root reference it never
    // took.
    try {
        child->Bind(slot, root, name);
        root->Register(child);
    } catch (...) {
        child->Release();
        throw;
    }
    // Set only once registration has succeeded; from here on the destructor undoes both the
    // registration and the reference.
    child->owner_ = root;
    static_cast<IStorage*>(root)->AddRef();
    return child;
}

TextStorageChild::~TextStorageChild()
{
    if (!owner_)
        return;
    // Unregistering comes first, because the release may destroy the root together with its
    // registry.
    owner_->Unregister(this);
    static_cast<IStorage*>(owner_)->Release();
}

}  // namespace orx
