/*
 * Keeps a text document as a tree of nodes and prints it. A caller gets an empty slot from
 * AddEntry and puts a node into it; from then on the slot owns that node, so erasing an entry
 * frees everything below it. Arrays and objects share one ordered entry list and differ in how a
 * name selects an entry: by position or by the first equal name. Access by index counts only
 * entries of one kind, child or value, as IsChildSlot sorts them. Printing starts in
 * PrintTextDocument and recurses through Print and PrintEntries, which pass the indentation down.
 */
#include "text_node.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "orx/text_conversion.h"
#include "text_io.h"

namespace orx {

namespace {

struct Escape {
    char byte;
    char letter;
};

constexpr Escape kEscapes[] = {
    {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'},
    {'\r', 'r'}, {'"', '"'},  {'/', '/'},  {'\\', '\\'},
};

void PutBlanks(TextOutput& out, std::int32_t count)
{
    // A count of zero or less writes nothing; a negative one must not reach the unsigned cast.
    if (count > 0)
        out.PutRepeated(static_cast<std::uint32_t>(count), ' ');
}

// The text between double quotes, runs of plain bytes in one piece.
void PutQuoted(TextOutput& out, std::string_view text)
{
    out.PutChar('"');
    // Start of the plain bytes not yet written. For a"b the loop writes a, then the backslash and
    // the quote, and the call after it writes b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char letter = EscapeLetterOf(text[i]);
        if (letter == 0)
            continue;
        out.PutText(text.substr(run, i - run));
        out.PutChar('\\');
        out.PutChar(letter);
        run = i + 1;
    }
    out.PutText(text.substr(run));
    out.PutChar('"');
}

// Digits only; the empty text is position 0. Positions beyond 32 bits are all "past the end".
bool ReadPosition(std::string_view name, std::uint64_t* position)
{
    std::uint64_t value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return false;
        // Limiting the value after every digit keeps the next multiplication far inside 64 bits,
        // however long the name is; once at the limit, further digits leave it there. "0012" gives
        // 12.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                        std::uint64_t{1} << 32);
    }
    *position = value;
    return true;
}

// Null is tested first because an empty slot has no node to ask.
bool IsChildSlot(const TextSlot& slot) { return !slot || !slot->AsScalar(); }

}  // namespace

char EscapeLetterOf(char byte)
{
    for (const Escape& escape : kEscapes) {
        if (escape.byte == byte)
            return escape.letter;
    }
    return 0;
}

int EscapedByteOf(char letter)
{
    for (const Escape& escape : kEscapes) {
        // Going through unsigned char keeps every byte at 0 or above, so no byte can be mistaken
        // for the -1 of an unknown letter.
        if (escape.letter == letter)
            return static_cast<unsigned char>(escape.byte);
    }
    return -1;
}

void TextNodeDelete::operator()(TextNode* node) const noexcept
{
    // The destructor drops the node's own reference, which may be the last one. The extra
    // reference taken here keeps the allocator alive until the block has been given back.
    IAllocator* allocator = node->allocator();
    if (allocator)
        allocator->AddRef();
    node->~TextNode();
    FreeBlock(allocator, node);
    if (allocator)
        allocator->Release();
}

TextNode::TextNode(IAllocator* allocator) : allocator_(allocator)
{
    if (allocator_)
        allocator_->AddRef();
}

TextNode::~TextNode()
{
    if (allocator_)
        allocator_->Release();
}

void* TextNode::AllocateBlock(IAllocator* allocator, std::size_t size)
{
    void* block = allocator ? allocator->Alloc(static_cast<std::uint32_t>(size))
                            : std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

result_t TextScalar::AddEntry(std::string_view, TextSlot** slot)
{
    if (slot)
        *slot = nullptr;
    return eNotSupported;
}

result_t TextScalar::RemoveEntry(std::string_view) { return eNotSupported; }

result_t TextScalar::RemoveEntryAt(std::uint32_t, bool) { return eNotSupported; }

result_t TextScalar::FindEntry(std::string_view, TextSlot** slot)
{
    if (slot)
        *slot = nullptr;
    return eNotSupported;
}

result_t TextScalar::CountEntries(bool, std::uint32_t* count)
{
    if (count)
        *count = 0;
    return eNotSupported;
}

result_t TextScalar::EntryAt(std::uint32_t, bool, string8_t* name, TextSlot** slot)
{
    // Unlike the other scalar methods, which accept null out-parameters, this one insists on both.
    if (!name || !slot)
        return eInvalidArg;
    name->clear();
    *slot = nullptr;
    return eNotSupported;
}

result_t TextScalar::Print(TextOutput& out, bool, std::int32_t, const TextStorageOptions&) const
{
    // Empty quoted text still prints as "", but empty unquoted text would leave nothing where a
    // value belongs, hence the error.
    if (quoted_)
        PutQuoted(out, text_.view());
    else if (text_.empty())
        return eInvalidState;
    else
        out.PutText(text_.view());
    return sOk;
}

// Destroying the entry also destroys the subtree in its slot. The deleter's allocator pointer
// holds no reference; it is still valid here because entries_ is destroyed before ~TextNode
// releases the node's reference.
void TextContainer::EntryDelete::operator()(Entry* entry) const noexcept
{
    entry->~Entry();
    FreeBlock(allocator, entry);
}

TextContainer::TextContainer(IAllocator* allocator)
    : TextNode(allocator), entries_(StdAllocator<EntryPtr>(allocator))
{
}

result_t TextContainer::CountEntries(bool children, std::uint32_t* count)
{
    *count = static_cast<std::uint32_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [children](const EntryPtr& entry) {
                          return IsChildSlot(entry->value) == children;
                      }));
    return sOk;
}

result_t TextContainer::RemoveEntryAt(std::uint32_t index, bool children)
{
    const std::size_t position = PositionOf(index, children);
    if (position == entries_.size())
        return eNotFound;
    // Only the owning pointers move; the remaining entries stay in their blocks, while their
    // positions after this one drop by one.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return sOk;
}

void TextContainer::CollectSlotsBelow(std::vector<const TextSlot*>& out) const
{
    for (const EntryPtr& entry : entries_)
        CollectSlots(entry->value, out);
}

// Adds an entry with an empty slot at the end, without looking for an equal name. The room asked
// for grows from 4 entries to 10 and then 19. The returned reference survives later growth because
// each entry has a block of its own.
TextContainer::Entry& TextContainer::Append(std::string_view name)
{
    // Room first, so that the push below cannot fail once the entry exists; grown by half
    // again each time, since growing by one moved every entry on every append.
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + entries_.size() / 2 + 4);
    StdAllocator<Entry> memory(allocator());
    Entry* block = memory.allocate(1);
    EntryPtr entry(nullptr, EntryDelete{allocator()});
    try {
        entry.reset(new (block) Entry(allocator()));
    } catch (...) {
        // The smart pointer owns nothing until the constructor has succeeded, so the raw block
        // must be given back by hand.
        memory.deallocate(block, 1);
        throw;
    }
    // Copying the name may run out of memory; the entry is then freed by its owner, and the list
    // has not changed yet.
    entry->name.assign(name.data(), static_cast<std::uint32_t>(name.size()));
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

// Walks the list and counts only entries of the asked kind: in [1, {}, 2], value index 1 is
// position 2 and child index 0 is position 1. Callers detect a miss by comparing the result with
// the entry count.
std::size_t TextContainer::PositionOf(std::uint32_t index, bool children) const
{
    std::uint32_t seen = 0;
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        if (IsChildSlot(entries_[position]->value) != children)
            continue;
        if (seen++ == index)
            return position;
    }
    return entries_.size();
}

// Two options shape the layout: indentStep of 0 or more turns on spaces and indentation, and
// nestedIndent of 0 or more puts the brackets on their own lines. With both negative an object
// prints as {"a":1,"b":2}; with indentStep 0 and nestedIndent negative, as { "a": 1, "b": 2 }.
result_t TextContainer::PrintEntries(TextOutput& out, bool newLineFirst, std::int32_t indent,
                                     const TextStorageOptions& options, char open,
                                     char close) const
{
    const bool named = open == '{';
    const bool spaced = options.indentStep >= 0;
    const std::int32_t inner = spaced ? indent + options.indentStep : indent;
    const bool own_lines = options.nestedIndent >= 0;
    // The extra indentation applies to values inside objects only; array items get just the inner
    // one.
    const std::int32_t extra = own_lines && named ? options.nestedIndent : 0;
    const std::string_view separator = options.arrowSeparator ? (spaced ? " => " : "=>")
                                                              : (spaced ? ": " : ":");
    if (own_lines) {
        if (newLineFirst) {
            out.PutChar('\n');
            PutBlanks(out, indent);
        }
        out.PutChar(open);
        out.PutChar('\n');
    } else {
        out.PutChar(open);
        if (spaced)
            out.PutChar(' ');
    }

    result_t failure = sOk;
    if (!entries_.empty()) {
        PutBlanks(out, inner);
        bool first = true;
        for (const EntryPtr& entry : entries_) {
            if (!first) {
                out.PutChar(',');
                // The break after a comma depends on the inner indentation, not on own_lines, so
                // entries at indentation 0 share a line.
                if (inner > 0) {
                    out.PutChar('\n');
                    PutBlanks(out, inner);
                } else if (spaced) {
                    out.PutChar(' ');
                }
            }
            if (named) {
                PutQuoted(out, entry->name.view());
                out.PutText(separator);
            }
            if (!entry->value) {
                out.PutText("null");
            } else {
                // The first value of an object and all array items are told not to begin on a new
                // line; scalars ignore both the flag and the indentation.
                failure = entry->value->Print(out, named && !first, inner + extra, options);
                if (Failed(failure))
                    break;
            }
            first = false;
        }
    }

    if (own_lines) {
        out.PutChar('\n');
        PutBlanks(out, indent);
        out.PutChar(close);
    } else {
        if (spaced)
            out.PutChar(' ');
        out.PutChar(close);
    }
    // After a failure the closing bracket has still been written, so the text may look complete;
    // only this result tells that entries are missing.
    return failure;
}

// Items can only be appended: with two items present, "2" and "0002" are accepted, "1" and "3"
// refused. The empty name is refused explicitly, since ReadPosition would take it as 0.
result_t TextArray::AddEntry(std::string_view name, TextSlot** slot)
{
    std::uint64_t position = 0;
    if (name.empty() || !ReadPosition(name, &position) || position != entries_.size())
        return eInvalidArg;
    *slot = &Append({}).value;
    return sOk;
}

result_t TextArray::RemoveEntry(std::string_view name)
{
    std::uint64_t position = 0;
    if (!ReadPosition(name, &position))
        return eInvalidArg;
    if (position >= entries_.size())
        return sFalse;
    // Later items move down and change their names with it: after removing item 1, the former item
    // 2 is found as "1".
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return sOk;
}

result_t TextArray::FindEntry(std::string_view name, TextSlot** slot)
{
    std::uint64_t position = 0;
    if (!ReadPosition(name, &position))
        return eInvalidArg;
    if (position >= entries_.size())
        return eNotFound;
    *slot = &entries_[static_cast<std::size_t>(position)]->value;
    return sOk;
}

result_t TextArray::EntryAt(std::uint32_t index, bool children, string8_t* name,
                            TextSlot** slot)
{
    const std::size_t position = PositionOf(index, children);
    if (position == entries_.size())
        return eNotFound;
    if (name) {
        text::FieldSpec layout;
        layout.width = 4;
        layout.fill = '0';
        name->clear();
        // The name is made from the index within the asked kind, not from the position in the
        // whole array; the two differ when values and children are mixed.
        text::AppendUnsigned(*name, &layout, index, 10);
    }
    *slot = &entries_[position]->value;
    return sOk;
}

result_t TextArray::Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                          const TextStorageOptions& options) const
{
    return PrintEntries(out, newLineFirst, indent, options, '[', ']');
}

// An existing name is not refused: the new entry goes behind the old one, and FindEntry and
// RemoveEntry reach it only once the earlier one is gone. EntryAt can list both.
result_t TextObject::AddEntry(std::string_view name, TextSlot** slot)
{
    *slot = &Append(name).value;
    return sOk;
}

result_t TextObject::RemoveEntry(std::string_view name)
{
    const auto found = std::find_if(entries_.begin(), entries_.end(), [name](const EntryPtr& e) {
        return e->name.view() == name;
    });
    if (found == entries_.end())
        return eNotFound;
    entries_.erase(found);
    return sOk;
}

result_t TextObject::FindEntry(std::string_view name, TextSlot** slot)
{
    for (const EntryPtr& entry : entries_) {
        if (entry->name.view() == name) {
            *slot = &entry->value;
            return sOk;
        }
    }
    return eNotFound;
}

result_t TextObject::EntryAt(std::uint32_t index, bool children, string8_t* name,
                             TextSlot** slot)
{
    const std::size_t position = PositionOf(index, children);
    if (position == entries_.size())
        return eNotFound;
    Entry& entry = *entries_[position];
    // The name is optional, so a caller that needs only the slot may pass null.
    if (name)
        *name = entry.name;
    *slot = &entry.value;
    return sOk;
}

result_t TextObject::Print(TextOutput& out, bool newLineFirst, std::int32_t indent,
                           const TextStorageOptions& options) const
{
    return PrintEntries(out, newLineFirst, indent, options, '{', '}');
}

// Works with CollectSlotsBelow in mutual recursion and lists a slot before those below it, empty
// ones included: {"a":[1],"b":null} gives the root, a, the 1 and b. The collected pointers hold
// until their entry is removed.
void CollectSlots(const TextSlot& slot, std::vector<const TextSlot*>& out)
{
    out.push_back(&slot);
    if (!slot)
        return;
    if (const TextContainer* container = slot->AsArray())
        container->CollectSlotsBelow(out);
    else if (const TextContainer* container = slot->AsObject())
        container->CollectSlotsBelow(out);
}

result_t PrintTextDocument(const TextNode* root, TextOutput& out,
                           const TextStorageOptions& options)
{
    if (root)
        return root->Print(out, false, 0, options);
    // Stands in for a missing root, so an empty document prints as {} in the compact layout. It
    // has no entries, so the null allocator is no obstacle. An empty slot deeper in the tree
    // prints as null instead.
    const TextObject empty(nullptr);
    return empty.Print(out, false, 0, options);
}

}  // namespace orx
