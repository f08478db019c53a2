/*
 * Presents an XML tree as nested storages: a child element is a child storage, an attribute is a
 * named value, and the element's text is the value with the empty name. Every node object points
 * at one element and shares the root object, which owns the document, the target and the changed
 * flag. Edits reach the tree at once, but the target is written only by a commit, or by the root's
 * destructor when changes are pending. Removing a subtree clears the element pointer of the nodes
 * inside it, so the public methods test that pointer before they use it.
 */
#include "xml_storage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/iallocator.h"
#include "orx/ivalue_text_converter.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "storage_name.h"
#include "xml_document.h"
#include "xml_text.h"

namespace orx {

namespace {

// A buffer of size 0 receives nothing; a short one is refused and its size left alone.
constexpr ShortNameBuffer kXmlShortNameBuffer = ShortNameBuffer::kEmptyIsNoRequest;

constexpr std::int32_t kCreateChildNameLine = 451;
constexpr std::int32_t kLinkChildLine = 462;
constexpr std::int32_t kDeleteChildNameLine = 482;
constexpr std::int32_t kOpenChildNameLine = 510;

// Size of the stack buffer that ValueText offers a converter first; only a longer text costs an
// allocation and a second conversion.
constexpr std::uint32_t kConverterBufferSize = 255;
constexpr const char kCommitOnReleasePrefix[] = "XML storage: commit on release failed: ";

// Throws instead of returning a code, so it has to run inside CallGuarded. Callers run it first,
// so an empty name is reported even on a read-only storage.
void CheckName(const char* name, std::int32_t line)
{
    if (!name || !*name)
        throw CheckFailedException(xml::kSource, line);
}

// Counts elements only, so text and comments between them do not use up an index: with children a,
// some text, b, index 1 gives b and index 2 gives null. The walk starts at the first child each
// time, so its cost grows with the index.
TiXmlElement* ChildElementAt(TiXmlElement& element, std::uint32_t index)
{
    TiXmlElement* child = element.FirstChildElement();
    for (; child && index > 0; --index)
        child = child->NextSiblingElement();
    return child;
}

TiXmlAttribute* AttributeAt(TiXmlElement& element, std::uint32_t index)
{
    TiXmlAttribute* attribute = element.FirstAttribute();
    for (; attribute && index > 0; --index)
        attribute = attribute->Next();
    return attribute;
}

// Needed where the attribute object itself is wanted, for its row and column; GetValue needs only
// the text and asks TinyXML directly. The name must already be mapped, and the comparison is
// case-sensitive.
TiXmlAttribute* FindAttribute(TiXmlElement& element, const std::string& name)
{
    for (TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        if (name == a->Name())
            return a;
    }
    return nullptr;
}

// The element's own value: its first child when that child is text.
const char* OwnText(TiXmlElement& element)
{
    // An element without children reads as the empty string, so asking for its own value is not
    // reported as a missing value.
    const TiXmlNode* first = element.FirstChild();
    return first && first->ToText() ? first->Value() : "";
}

// CDATA keeps such text readable, but only while the text cannot close the section itself.
bool WantsCData(const char* text)
{
    // For instance "a&b" asks for a section and "plain" does not; "x]]>y" contains a listed
    // character too, but stays ordinary text.
    return std::strpbrk(text, "\"'&<>\r\n") != nullptr && !std::strstr(text, "]]>");
}

// A block of the allocator for a converter's long text.
struct AllocatorFree {
    IAllocator* allocator;
    void operator()(char* block) const { allocator->Free(block); }
};

}  // namespace

XmlStorage::XmlStorage(IServiceLocator* locator) : ObjectRootEx(locator) {}

XmlStorage::~XmlStorage()
{
    if (root_) {
        // The node leaves the registry before it gives up its reference: that reference may be the
        // last one, and the registry is destroyed together with the root.
        root_->nodes_.Remove(this);
        static_cast<IStorage*>(root_)->Release();
        return;
    }
    // Opening and releasing a document without edits does not rewrite its target. The target is
    // tested here because CommitOrThrow treats a missing one as an error.
    if (HasTarget() && !read_only_ && changed_) {
        // A destructor that lets an exception out ends the process, so a failed save stops here.
        try {
            CommitOrThrow();
        } catch (...) {
            // The document cannot be saved any more: at least say so.
            TraceExceptionWithLocator(GetServiceLocator(), kCommitOnReleasePrefix);
        }
    }
    // Released only after the commit above, which may still write to this stream.
    if (target_stream_)
        target_stream_->Release();
}

XmlStorage::Made* XmlStorage::CreateRoot(IServiceLocator* locator,
                                         std::unique_ptr<TiXmlDocument> document)
{
    Made* root = nullptr;
    const result_t created = LocatorObjectFactory::Create<XmlStorage>(locator, &root);
    // On failure the document is still owned by the parameter and is freed while the exception
    // passes.
    if (Failed(created))
        throw ResultCodeException(xml::kSource, throw_site::kObjClientLine, created);
    root->document_ = std::move(document);
    // Skips a declaration or comments before the root element. The result is null when the
    // document has no element, which callers find out through HasElement.
    root->element_ = root->document_->FirstChildElement();
    return root;
}

void XmlStorage::SetTargetStream(IIO* stream)
{
    // The new reference is taken before the old one is dropped, so setting the same stream again
    // cannot destroy it in between.
    stream->AddRef();
    if (target_stream_)
        target_stream_->Release();
    target_stream_ = stream;
}

bool XmlStorage::HasTarget() const
{
    return target_text_ || target_stream_ || !target_path_.empty();
}

void XmlStorage::HandOutChild(TiXmlElement& element, bool read_only, IStorage** child)
{
    Made* made = nullptr;
    const result_t created = LocatorObjectFactory::Create<XmlStorage>(GetServiceLocator(), &made);
    if (Failed(created))
        throw ResultCodeException(xml::kSource, throw_site::kObjClientLine, created);
    XmlStorage& root = Root();
    // A node at any depth refers to the root and not to the node it was opened from, so the
    // intermediate node objects may be released first. Setting root_ and taking the reference
    // belong together, because the destructor releases the root whenever root_ is set.
    made->root_ = &root;
    static_cast<IStorage*>(&root)->AddRef();
    made->element_ = &element;
    made->read_only_ = read_only;
    // The options are copied: a later SetOptions on this node does not reach children that are
    // already open.
    made->options_ = options_;
    try {
        // From here on ForgetNodesUnder can find the node when its element is removed.
        root.nodes_.Add(made);
    } catch (...) {
        // Drops the only reference, so the destructor gives back the reference on the root; the
        // caller's pointer has not been written yet.
        made->Release();
        throw;
    }
    *child = static_cast<IStorage*>(made);
}

// Climbs from the element of each live node towards the document and clears the pointer when the
// removed element is on the way. With a/b/c open at all three levels, removing b clears the nodes
// of b and c, while the climb from a never meets b. It must run before the removal, since
// afterwards the parent links would be read from freed memory.
void XmlStorage::ForgetNodesUnder(const TiXmlElement& removed)
{
    Root().nodes_.WithNodes([&](const std::vector<XmlStorage*>& nodes) {
        for (XmlStorage* node : nodes) {
            for (const TiXmlNode* n = node->element_; n; n = n->Parent()) {
                if (n == &removed) {
                    node->element_ = nullptr;
                    break;
                }
            }
        }
    });
}

result_t XmlStorage::CreateChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        CheckName(name, kCreateChildNameLine);
        if (!child)
            return eInvalidArg;
        if (read_only_)
            return eUnspecifiedError;
        if (!element_)
            return ePathNotFound;
        // Opening and deleting by name use the same MapName, so the name given here finds the
        // element again. An existing sibling of that name is no obstacle: the new element is
        // appended, and lookups by name return the first one.
        auto created = std::make_unique<TiXmlElement>(xml::MapName(name));
        TiXmlElement* linked = created.get();
        // LinkEndChild takes over the element even when it fails, hence the release here and the
        // plain pointer kept for use afterwards.
        if (!element_->LinkEndChild(created.release()))
            throw CheckFailedException(xml::kSource, kLinkChildLine);
        // Marked before the node object is made: if that step throws, the new element is in the
        // tree all the same.
        MarkChanged();
        HandOutChild(*linked, false, child);
        return sOk;
    });
}

result_t XmlStorage::DeleteChild(const char* name)
{
    return CallGuarded([&] {
        CheckName(name, kDeleteChildNameLine);
        if (read_only_)
            return eUnspecifiedError;
        if (!element_)
            return ePathNotFound;
        // Only the first child of that name is removed; further ones need further calls.
        TiXmlElement* found = element_->FirstChildElement(xml::MapName(name).c_str());
        if (!found)
            return ePathNotFound;
        return RemoveChildElement(*found);
    });
}

// Later children move down by one after each removal. To delete all of them, repeat index 0 or go
// from the last index to the first.
result_t XmlStorage::DeleteChildAt(std::uint32_t index)
{
    return CallGuarded([&] {
        if (read_only_)
            return eUnspecifiedError;
        TiXmlElement* found = element_ ? ChildElementAt(*element_, index) : nullptr;
        if (!found)
            return ePathNotFound;
        return RemoveChildElement(*found);
    });
}

// The caller has checked that this node is writable and that the child belongs to its element.
// RemoveChild frees the whole subtree, so the nodes inside it are detached first.
result_t XmlStorage::RemoveChildElement(TiXmlElement& child)
{
    ForgetNodesUnder(child);
    if (!element_->RemoveChild(&child))
        return eUnspecifiedError;
    MarkChanged();
    return sOk;
}

result_t XmlStorage::OpenChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        CheckName(name, kOpenChildNameLine);
        if (!child)
            return eInvalidArg;
        if (!element_)
            return ePathNotFound;
        TiXmlElement* found = element_->FirstChildElement(xml::MapName(name).c_str());
        if (!found)
            return ePathNotFound;
        // The child inherits the read-only flag, so a read-only document cannot be edited through
        // a nested node.
        HandOutChild(*found, read_only_, child);
        return sOk;
    });
}

result_t XmlStorage::GetName(char* buffer, std::uint32_t* size)
{
    if (!element_)
        return ePathNotFound;
    return CopyStorageName(element_->Value(), buffer, size, kXmlShortNameBuffer);
}

// Counts the same elements as ChildElementAt, so the valid indexes run from 0 to the count minus
// 1.
result_t XmlStorage::GetChildCount(std::uint32_t* count)
{
    if (!count)
        return eInvalidArg;
    if (!element_)
        return ePathNotFound;
    std::uint32_t found = 0;
    for (TiXmlElement* c = element_->FirstChildElement(); c; c = c->NextSiblingElement())
        ++found;
    *count = found;
    return sOk;
}

result_t XmlStorage::GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    TiXmlElement* child = element_ ? ChildElementAt(*element_, index) : nullptr;
    if (!child)
        return ePathNotFound;
    return CopyStorageName(child->Value(), buffer, size, kXmlShortNameBuffer);
}

result_t XmlStorage::OpenChildAt(std::uint32_t index, IStorage** child)
{
    return CallGuarded([&] {
        if (!child)
            return eInvalidArg;
        TiXmlElement* found = element_ ? ChildElementAt(*element_, index) : nullptr;
        if (!found)
            return ePathNotFound;
        HandOutChild(*found, read_only_, child);
        return sOk;
    });
}

// The element's own text is not counted; it is reached through the empty name only.
result_t XmlStorage::GetValueCount(std::uint32_t* count)
{
    if (!count)
        return eInvalidArg;
    if (!element_)
        return ePathNotFound;
    std::uint32_t found = 0;
    for (TiXmlAttribute* a = element_->FirstAttribute(); a; a = a->Next())
        ++found;
    *count = found;
    return sOk;
}

result_t XmlStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size)
{
    if (!element_)
        return ePathNotFound;
    // An index past the end gives eFileNotFound, while a node whose element was removed gives
    // ePathNotFound, so a caller can tell the two apart.
    TiXmlAttribute* attribute = AttributeAt(*element_, index);
    if (!attribute)
        return eFileNotFound;
    return CopyStorageName(attribute->Name(), buffer, size, kXmlShortNameBuffer);
}

result_t XmlStorage::SetValue(const char* name, const Variant* value,
                              IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        // A read-only storage is never written: accepting the change would lose it silently.
        if (read_only_)
            return eUnspecifiedError;
        if (!element_)
            return ePathNotFound;
        // An empty variant deletes the named attribute; one that does not exist is no error.
        if (value->empty()) {
            if (*name)
                element_->RemoveAttribute(xml::MapName(name).c_str());
            MarkChanged();
            return sOk;
        }
        // The conversion is finished before the tree is touched, so a failed one keeps the old
        // value and does not mark the document changed.
        std::string text;
        const result_t converted = ValueText(*value, converter, &text);
        if (Failed(converted))
            return converted;
        StoreText(name, text.c_str());
        MarkChanged();
        return sOk;
    });
}

result_t XmlStorage::ValueText(const Variant& value, IValueTextConverter* converter,
                               std::string* text)
{
    if (!converter)
        return xml::ValueToText(value, text);
    char buffer[kConverterBufferSize];
    std::uint32_t size = kConverterBufferSize;
    // The size goes in as the capacity and, with eBufferTooSmall, comes back as the size needed: a
    // converter that asks for 401 gets a block of 401 and a second call. Other failures are
    // reported as eUnspecifiedError.
    result_t result = converter->ToText(&value, buffer, &size);
    if (Succeeded(result)) {
        text->assign(buffer, strnlen(buffer, kConverterBufferSize));
        return sOk;
    }
    if (result != eBufferTooSmall || size == 0)
        return eUnspecifiedError;
    IAllocator* allocator = GetAllocator();
    std::unique_ptr<char, AllocatorFree> block(static_cast<char*>(allocator->Alloc(size)),
                                               AllocatorFree{allocator});
    if (!block)
        return eUnspecifiedError;
    // Kept because the second call may change size, while the search for the terminator must stay
    // within the allocated block.
    const std::uint32_t capacity = size;
    result = converter->ToText(&value, block.get(), &size);
    if (Failed(result))
        return eUnspecifiedError;
    text->assign(block.get(), strnlen(block.get(), capacity));
    return sOk;
}

void XmlStorage::StoreText(const char* name, const char* text)
{
    if (*name) {
        element_->SetAttribute(xml::MapName(name), text);
        return;
    }
    for (TiXmlNode* n = element_->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToText()) {
            element_->RemoveChild(n);
            // RemoveChild frees the node, so the loop must not step on from it.
            break;
        }
    }
    auto node = std::make_unique<TiXmlText>(text);
    // Applies to element text only; attribute values have no CDATA form. The options of this node
    // decide, not those of the root.
    if ((options_ & kXmlWriteTextAsCData) && WantsCData(text))
        node->SetCDATA(true);
    element_->LinkEndChild(node.release());
}

result_t XmlStorage::GetValue(const char* name, Variant* value, IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        if (!element_)
            return ePathNotFound;
        if (!*name)
            return ReadText(OwnText(*element_), value, converter);
        const char* text = element_->Attribute(xml::MapName(name).c_str());
        // Null means that the attribute is absent; one with an empty value goes on to the
        // conversion.
        if (!text)
            return eFileNotFound;
        return ReadText(text, value, converter);
    });
}

result_t XmlStorage::GetValueAt(std::uint32_t index, Variant* value,
                                IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!value)
            return eInvalidArg;
        if (!element_)
            return ePathNotFound;
        TiXmlAttribute* attribute = AttributeAt(*element_, index);
        if (!attribute)
            return eFileNotFound;
        return ReadText(attribute->Value(), value, converter);
    });
}

result_t XmlStorage::ReadText(const char* text, Variant* value, IValueTextConverter* converter)
{
    if (converter)
        return converter->FromText(text, static_cast<std::uint32_t>(std::strlen(text)), value);
    // Without a converter the type already in the variant tells what is wanted, and an empty
    // variant asks for a UTF-16 string.
    if (value->empty())
        value->Set<vtString16>();
    return xml::TextToValue(text, *value);
}

result_t XmlStorage::Commit()
{
    return CallGuarded([&] {
        // Any node commits the whole document, not just its own subtree.
        Root().CommitOrThrow();
        return sOk;
    });
}

void XmlStorage::CommitOrThrow()
{
    // Committing a read-only storage succeeds without writing. The changed flag is not consulted,
    // so an explicit commit of a writable storage writes even an unedited document.
    if (read_only_)
        return;
    if (!HasTarget())
        throw InvalidResultException(xml::kSource, 0, eUnspecifiedError);
    // The complete text exists before a target is touched, so a failure while printing leaves the
    // stored document as it was.
    const std::string text = xml::Print(*document_);
    if (text.empty())
        throw InvalidResultException(xml::kSource, 0, eUnexpected);
    if (target_text_) {
        // UTF-16 needs no more units than UTF-8 has bytes: one to three bytes become one unit,
        // four bytes become two. The byte count is therefore room enough, and the string is cut to
        // the real length afterwards.
        target_text_->resize(static_cast<std::uint32_t>(text.size()));
        const std::uint32_t decoded = text::Utf8ToUtf16Replacing(
            text.data(), text.data() + text.size(), target_text_->data());
        target_text_->resize(decoded);
    } else if (!target_path_.empty()) {
        xml::ReplaceFile(target_path_, text);
    } else {
        xml::RewriteStream(*target_stream_, text);
    }
    // Reached only when the write succeeded; after a failure the flag stays set and the root's
    // destructor tries once more.
    changed_ = false;
}

result_t XmlStorage::GetLocation(std::uint32_t* row, std::uint32_t* column)
{
    if (!row || !column)
        return eInvalidArg;
    if (!element_)
        return ePathNotFound;
    // The parser counts from 1 already; elements made in memory report 0.
    *row = static_cast<std::uint32_t>(element_->Row());
    *column = static_cast<std::uint32_t>(element_->Column());
    return sOk;
}

result_t XmlStorage::GetValueLocation(const char* name, std::uint32_t* row,
                                      std::uint32_t* column)
{
    return CallGuarded([&] {
        if (!name || !row || !column)
            return eInvalidArg;
        if (!element_)
            return ePathNotFound;
        // The element's own text is no attribute and has no position to report here.
        if (!*name)
            return eNotFound;
        const TiXmlAttribute* attribute = FindAttribute(*element_, xml::MapName(name));
        if (!attribute)
            return eNotFound;
        *row = static_cast<std::uint32_t>(attribute->Row());
        *column = static_cast<std::uint32_t>(attribute->Column());
        return sOk;
    });
}

result_t XmlStorage::GetOptions(std::uint32_t* options)
{
    if (!options)
        return eInvalidArg;
    *options = options_;
    return sOk;
}

// Replaces all options of this node. Text already stored keeps its form; the new options count
// from the next SetValue and for children opened later.
result_t XmlStorage::SetOptions(std::uint32_t options)
{
    options_ = options;
    return sOk;
}

}  // namespace orx
