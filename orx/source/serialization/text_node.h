// The text storage's document in memory: a tree of objects, arrays and scalar texts, and its
// printer. Every node holds one reference on the document's allocator, from which the node and
// its parts come (the C heap when there is none).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "orx/basic_string.h"
#include "orx/iallocator.h"
#include "orx/result_codes.h"
#include "orx/std_allocator.h"
#include "orx/text_storage_options.h"

namespace orx {

class TextArray;
class TextObject;
class TextOutput;
class TextScalar;
class TextNode;

// Destroys a node and its subtree and gives its memory back to its allocator.
struct TextNodeDelete {
    void operator()(TextNode* node) const noexcept;
};

// A value slot: a node or null. A node owns the nodes in its slots.
using TextSlot = std::unique_ptr<TextNode, TextNodeDelete>;

class TextNode {
public:
    TextNode(const TextNode&) = delete;
    TextNode& operator=(const TextNode&) = delete;
    virtual ~TextNode();

    virtual TextScalar* AsScalar() { return nullptr; }
    virtual TextArray* AsArray() { return nullptr; }
    virtual TextObject* AsObject() { return nullptr; }

    // The slot of a new entry at the end, null until something is put into it.
    virtual result_t AddEntry(std::string_view name, TextSlot** slot) = 0;
    // Removes one entry and destroys its subtree.
    virtual result_t RemoveEntry(std::string_view name) = 0;
    // Removes the index-th entry among those of the asked kind and destroys its subtree.
    virtual result_t RemoveEntryAt(std::uint32_t index, bool children) = 0;
    virtual result_t FindEntry(std::string_view name, TextSlot** slot) = 0;
    // Child entries hold an object, an array or null; value entries a scalar.
    virtual result_t CountEntries(bool children, std::uint32_t* count) = 0;
    // The index-th entry among those of the asked kind, with its name.
    virtual result_t EntryAt(std::uint32_t index, bool children, string8_t* name,
                             TextSlot** slot) = 0;
    virtual result_t Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                           const TextStorageOptions& options) const = 0;

    IAllocator* allocator() const { return allocator_; }

    // A new node of kind T from the allocator (null: the C heap); throws std::bad_alloc.
    template <class T>
    static std::unique_ptr<T, TextNodeDelete> Make(IAllocator* allocator)
    {
        void* block = AllocateBlock(allocator, sizeof(T));
        try {
            return std::unique_ptr<T, TextNodeDelete>(new (block) T(allocator));
        } catch (...) {
            FreeBlock(allocator, block);
            throw;
        }
    }

protected:
    explicit TextNode(IAllocator* allocator);

private:
    static void* AllocateBlock(IAllocator* allocator, std::size_t size);

    IAllocator* allocator_;
};

class TextScalar final : public TextNode {
public:
    explicit TextScalar(IAllocator* allocator) : TextNode(allocator), text_(allocator) {}

    TextScalar* AsScalar() override { return this; }

    // A scalar has no entries: these give eNotSupported and clear their out-parameters.
    result_t AddEntry(std::string_view name, TextSlot** slot) override;
    result_t RemoveEntry(std::string_view name) override;
    result_t RemoveEntryAt(std::uint32_t index, bool children) override;
    result_t FindEntry(std::string_view name, TextSlot** slot) override;
    result_t CountEntries(bool children, std::uint32_t* count) override;
    result_t EntryAt(std::uint32_t index, bool children, string8_t* name,
                     TextSlot** slot) override;
    // Quoted: in double quotes with escapes; else as it stands (empty: eInvalidState).
    result_t Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                   const TextStorageOptions& options) const override;

    string8_t& text() { return text_; }
    const string8_t& text() const { return text_; }
    bool quoted() const { return quoted_; }
    void set_quoted(bool quoted) { quoted_ = quoted; }

private:
    string8_t text_;
    bool quoted_ = false;
};

// What arrays and objects share: an ordered list of entries whose slots keep their address
// while the list changes (node objects of the storage point at them).
class TextContainer : public TextNode {
public:
    result_t CountEntries(bool children, std::uint32_t* count) override;
    // Past the last entry of the kind: eNotFound, nothing removed.
    result_t RemoveEntryAt(std::uint32_t index, bool children) override;

    // Appends the slots of the entries and of their subtrees to `out`.
    void CollectSlotsBelow(std::vector<const TextSlot*>& out) const;

protected:
    struct Entry {
        explicit Entry(IAllocator* allocator) : name(allocator) {}
        string8_t name;
        TextSlot value;
    };
    struct EntryDelete {
        IAllocator* allocator;
        void operator()(Entry* entry) const noexcept;
    };
    using EntryPtr = std::unique_ptr<Entry, EntryDelete>;

    explicit TextContainer(IAllocator* allocator);

    Entry& Append(std::string_view name);
    // The position of the index-th entry of the kind, or the entry count when there is none.
    std::size_t PositionOf(std::uint32_t index, bool children) const;
    // Prints the entries between the brackets; object entries with their names.
    result_t PrintEntries(TextOutput& out, bool newLineFirst, std::int32_t indent,
                          const TextStorageOptions& options, char open, char close) const;

    std::vector<EntryPtr, StdAllocator<EntryPtr>> entries_;
};

// Items named by their position in decimal.
class TextArray final : public TextContainer {
public:
    explicit TextArray(IAllocator* allocator) : TextContainer(allocator) {}

    TextArray* AsArray() override { return this; }

    // The name must be the item count in decimal digits (leading zeros allowed).
    result_t AddEntry(std::string_view name, TextSlot** slot) override;
    // By position (digits; the empty name is 0); past the end: sFalse, nothing removed.
    result_t RemoveEntry(std::string_view name) override;
    result_t FindEntry(std::string_view name, TextSlot** slot) override;
    // Named by the index in at least four digits ("0007").
    result_t EntryAt(std::uint32_t index, bool children, string8_t* name,
                     TextSlot** slot) override;
    result_t Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                   const TextStorageOptions& options) const override;

    std::uint32_t item_count() const { return static_cast<std::uint32_t>(entries_.size()); }
};

// Named entries; names need not be unique and lookups take the first.
class TextObject final : public TextContainer {
public:
    explicit TextObject(IAllocator* allocator) : TextContainer(allocator) {}

    TextObject* AsObject() override { return this; }

    result_t AddEntry(std::string_view name, TextSlot** slot) override;
    result_t RemoveEntry(std::string_view name) override;
    result_t FindEntry(std::string_view name, TextSlot** slot) override;
    result_t EntryAt(std::uint32_t index, bool children, string8_t* name,
                     TextSlot** slot) override;
    result_t Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                   const TextStorageOptions& options) const override;
};

// The escapes of quoted text: the letter that follows the backslash for a byte that is written
// escaped (0 for any other byte), and the byte of an escape letter (-1 for any other letter).
char EscapeLetterOf(char byte);
int EscapedByteOf(char letter);

// Prints a document's root (null: an empty object) with the layout of the options.
result_t PrintTextDocument(const TextNode* root, TextOutput& out,
                           const TextStorageOptions& options);

// Appends `slot` and every slot of the subtree in it to `out`.
void CollectSlots(const TextSlot& slot, std::vector<const TextSlot*>& out);

}  // namespace orx
