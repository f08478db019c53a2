/*
 * Shows an inner storage, in which named values other than unique_id are kept as child nodes with
 * an unnamed text, as a storage with separate children and values. An inner child without named
 * values or children counts as a value; an "empty" marker keeps a newly created child node from
 * being taken for one. Listings sort the inner children into the two kinds, in a cache or in a
 * scratch that lasts for one call. Writes go to the inner storage and then extend or drop the
 * caches. Children are handed out wrapped in adapters with the same options.
 */
#include "values_free_storage_adapter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "istorage_child_removal.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/variant.h"
#include "storage_name.h"

namespace orx {

namespace {

// A buffer too small for a name is refused and its size left alone.
constexpr ShortNameBuffer kAdapterShortNameBuffer = ShortNameBuffer::kKeepsSize;

constexpr const char kValuesFreeStorageAdapterSource[] = "values_free_storage_adapter_impl";
// The one named value that stays a real value of the inner node. SetValue, GetValue and
// GetValueLocation pass it through, as they do the unnamed value.
constexpr const char kUniqueId[] = "unique_id";
// Written into a child node at its creation, so that the node has a value and is not taken for a
// value itself. It is removed before the node gets content through its adapter, and the value
// count and names leave it out.
constexpr const char kEmptyMarker[] = "empty";
constexpr const char kItem[] = "item";

// An inner call that the operation cannot do without: its failure is the operation's result.
void Check(result_t result)
{
    if (Failed(result))
        throw CheckResultFailedException(kValuesFreeStorageAdapterSource, 0, result);
}

// The cast keeps isalpha defined for bytes above 127, which are negative where char is signed. An
// empty name begins with its terminator and so counts as not lettered.
bool BeginsWithLetter(const char* name)
{
    return std::isalpha(static_cast<unsigned char>(name[0])) != 0;
}

// Names that do not begin with a letter are list positions and are kept as "item".
const char* InnerName(const char* name) { return BeginsWithLetter(name) ? name : kItem; }

// The position a name that does not begin with a letter stands for, read as a decimal number
// (no digits: 0). False for a negative or out-of-range number, which names no position.
bool ReadOrdinal(const char* name, std::uint32_t* ordinal)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(name, &end, 10);
    if (end == name) {
        *ordinal = 0;
        return true;
    }
    if (errno == ERANGE || value < 0 || value > static_cast<long long>(UINT32_MAX))
        return false;
    *ordinal = static_cast<std::uint32_t>(value);
    return true;
}

// Writes at least four digits: 7 gives "0007", 12345 stays "12345". Scan names list items this way
// and Lookup rebuilds the name from the caller's number, so "7" and "0007" find the same entry.
std::string OrdinalName(std::uint32_t ordinal)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(ordinal));
    return text;
}

template <class NameCall>
std::string ReadName(NameCall call)
{
    std::string name;
    Check(ReadStorageName(call, &name));
    return name;
}

// FindValueNode reports a miss as eFileNotFound from its listing or with the inner storage's own
// code. SetValue takes either of these two codes as leave to create the node.
bool MissingNode(result_t result) { return result == eFileNotFound || result == ePathNotFound; }

// The node's location interface, or null when it has none.
objptr_t<IStorageLocation> LocationOf(IStorage& node)
{
    objptr_t<IStorageLocation> location;
    if (Failed(node.QueryInterface(IStorageLocation::interface_id,
                                   reinterpret_cast<void**>(location.Ref()))))
        location.reset();
    return location;
}

}  // namespace

void ValuesFreeStorageAdapter::Listing::Clear()
{
    entries.clear();
    by_name.clear();
    valid = false;
}

// Among equal names the earlier child stays first, so a lookup finds the first of them.
void ValuesFreeStorageAdapter::Listing::Add(Entry entry)
{
    // entries keeps the order of the inner storage, while by_name holds indexes into it sorted by
    // name. Adding "b", "a", "b" leaves by_name as 1, 0, 2, and a search for "b" gives entry 0.
    const auto index = static_cast<std::uint32_t>(entries.size());
    // The place is found while the entry still has its name; growing entries afterwards does not
    // disturb an iterator into by_name.
    const auto at = std::upper_bound(by_name.begin(), by_name.end(), entry.name,
                                     [this](const std::string& name, std::uint32_t i) {
                                         return name < entries[i].name;
                                     });
    entries.push_back(std::move(entry));
    // If the index cannot be stored the entry goes too, so that both vectors keep the same length.
    try {
        by_name.insert(at, index);
    } catch (...) {
        entries.pop_back();
        throw;
    }
}

// The result points into entries, so it holds only until the next Add or Clear.
const ValuesFreeStorageAdapter::Entry* ValuesFreeStorageAdapter::Listing::Find(
    const std::string& name) const
{
    const auto at = std::lower_bound(by_name.begin(), by_name.end(), name,
                                     [this](std::uint32_t i, const std::string& wanted) {
                                         return entries[i].name < wanted;
                                     });
    if (at == by_name.end() || entries[*at].name != name)
        return nullptr;
    return &entries[*at];
}

// inner must not be null, as the methods dereference it without a test; CreateAdapter refuses a
// null one. An empty name makes GetName ask the inner storage.
ValuesFreeStorageAdapter::ValuesFreeStorageAdapter(IServiceLocator* locator, IStorage* inner,
                                                   std::uint32_t options, std::string name)
    : ObjectRootEx(locator), inner_(inner), name_(std::move(name)), options_(options)
{
}

result_t ValuesFreeStorageAdapter::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    void* found = nullptr;
    // IObject is answered through the IStorage base, so that each request for it gives the same
    // pointer although the class has several interface bases.
    if (iid == IObject::interface_id || iid == IStorage::interface_id) {
        found = static_cast<IStorage*>(this);
    } else if (iid == IStorageAdapterOptions::interface_id) {
        found = static_cast<IStorageAdapterOptions*>(this);
    } else if (iid == IStorageChildRemoval::interface_id) {
        found = static_cast<IStorageChildRemoval*>(this);
    } else if (iid == IStorageLocation::interface_id && LocationOf(*inner_)) {
        // Offered only where the inner node has a location interface, since the adapter knows no
        // positions of its own.
        found = static_cast<IStorageLocation*>(this);
    }
    if (!found)
        return eNoInterface;
    AddRef();
    *out = found;
    return sOk;
}

std::uint32_t ValuesFreeStorageAdapter::InnerChildCount()
{
    std::uint32_t count = 0;
    Check(inner_->GetChildCount(&count));
    return count;
}

// A value that cannot be read, for whatever reason, counts as absent.
bool ValuesFreeStorageAdapter::HasValue(IStorage& node, const char* name)
{
    Variant text;
    return Succeeded(node.GetValue(name, &text, nullptr));
}

bool ValuesFreeStorageAdapter::HasUniqueId() { return HasValue(*inner_, kUniqueId); }

void ValuesFreeStorageAdapter::RemoveEmptyMarker()
{
    if (!HasValue(*inner_, kEmptyMarker))
        return;
    // Setting an empty Variant removes the value. The test above spares nodes without a marker the
    // write.
    const Variant none{};
    Check(inner_->SetValue(kEmptyMarker, &none, nullptr));
}

// Relies on the inner storage leaving a node's unnamed text out of its value count. Under a marked
// parent no child is a value node, however empty it is.
bool ValuesFreeStorageAdapter::IsValueNode(IStorage& child, bool parent_marked)
{
    std::uint32_t values = 0;
    std::uint32_t children = 0;
    Check(child.GetValueCount(&values));
    Check(child.GetChildCount(&children));
    return values == 0 && children == 0 && !parent_marked;
}

void ValuesFreeStorageAdapter::Scan(Sort sort, Listing& listing)
{
    listing.Clear();
    const std::uint32_t count = InnerChildCount();
    const bool marked = HasValue(*inner_, kEmptyMarker);
    // List items are numbered within their sort: inner items that are in turn a value, a child and
    // a value become the values "0000" and "0001" and the child "0000".
    std::uint32_t items = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        objptr_t<IStorage> child;
        Check(inner_->OpenChildAt(i, child.Ref()));
        if (IsValueNode(*child, marked) != (sort == Sort::kValue))
            continue;
        std::string name = ReadName([&](char* buffer, std::uint32_t* size) {
            return child->GetName(buffer, size);
        });
        // Decided before the entry is built, because the name may be moved into it.
        const bool item = name == kItem;
        // The index stored is the position among all inner children, which DeleteInnerChild needs,
        // not the position within this sort.
        listing.Add(Entry{item ? OrdinalName(items++) : std::move(name), std::move(child), i, item});
    }
}

// The result is either a member cache or the caller's scratch, so it must not be used after the
// scratch ends or the caches are cleared.
const ValuesFreeStorageAdapter::Listing& ValuesFreeStorageAdapter::Children(Sort sort,
                                                                          Listing& scratch)
{
    if (!Caching()) {
        Scan(sort, scratch);
        return scratch;
    }
    Listing& cache = Cache(sort);
    if (!cache.valid) {
        Scan(sort, cache);
        // Set only once the scan has finished. Clear left it false, so a scan that throws partway
        // is repeated by the next call.
        cache.valid = true;
    }
    return cache;
}

const ValuesFreeStorageAdapter::Entry* ValuesFreeStorageAdapter::Lookup(const Listing& listing,
                                                                      const char* name)
{
    if (BeginsWithLetter(name))
        return listing.Find(name);
    std::uint32_t ordinal = 0;
    if (!ReadOrdinal(name, &ordinal))
        return nullptr;
    return listing.Find(OrdinalName(ordinal));
}

result_t ValuesFreeStorageAdapter::FindValueNode(const char* name, Found* found)
{
    // Without a cache a lettered name is opened directly, which spares a scan of the siblings. The
    // node found may then be a child node, and SetValue checks for that before it removes one.
    if (BeginsWithLetter(name) && !Caching()) {
        found->inner_index = kFirstOfName;
        found->inner_name = name;
        return inner_->OpenChild(name, found->node.Ref());
    }
    Listing scratch;
    const Entry* entry = Lookup(Children(Sort::kValue, scratch), name);
    if (!entry)
        return eFileNotFound;
    // Copied out, since the entry may lie in the local scratch, which ends with this call. A list
    // item goes by "item" in the inner storage, not by its number.
    found->node = entry->node;
    found->inner_index = entry->inner_index;
    found->inner_name = entry->item ? kItem : entry->name;
    return sOk;
}

// Deletes by position where the inner storage offers IStorageChildRemoval and by name otherwise.
// kFirstOfName stands for a node that was found by name, so it goes straight to deletion by name.
result_t ValuesFreeStorageAdapter::DeleteInnerChild(std::uint32_t inner_index,
                                                    const std::string& inner_name)
{
    if (inner_index != kFirstOfName) {
        objptr_t<IStorageChildRemoval> removal;
        if (Succeeded(inner_->QueryInterface(IStorageChildRemoval::interface_id,
                                             reinterpret_cast<void**>(removal.Ref()))) &&
            removal)
            return removal->DeleteChildAt(inner_index);
        // Deletion by name takes the first child of that name: refuse rather than remove
        // another one.
        for (std::uint32_t i = 0; i < inner_index; ++i) {
            const std::string sibling = ReadName([&](char* buffer, std::uint32_t* size) {
                return inner_->GetChildName(i, buffer, size);
            });
            // With two "item" children, position 0 can go by name because nothing precedes it;
            // position 1 meets the same name at 0 and gives eNotSupported.
            if (sibling == inner_name)
                return eNotSupported;
        }
    }
    return inner_->DeleteChild(inner_name.c_str());
}

void ValuesFreeStorageAdapter::Appended(Sort sort, const std::string& name, IStorage& node,
                                        bool item)
{
    // Only the cache of the new node's sort grows. The other one stays valid, since a node added
    // at the end moves no inner index.
    Listing& cache = Cache(sort);
    if (!cache.valid)
        return;
    try {
        const auto items = static_cast<std::uint32_t>(
            std::count_if(cache.entries.begin(), cache.entries.end(),
                          [](const Entry& entry) { return entry.item; }));
        // The new node is the last inner child, hence the count less 1. With "0000" and "0001" in
        // the cache the next item becomes "0002", the name a fresh scan would give it.
        cache.Add(Entry{item ? OrdinalName(items) : name, objptr_t<IStorage>(&node),
                        InnerChildCount() - 1, item});
    } catch (...) {
        // The inner storage already has the node, so a cache that could not take it in must not
        // stay valid.
        InvalidateCaches();
        throw;
    }
}

// Both listings go together, because a deletion shifts the inner indexes of later siblings of
// either sort.
void ValuesFreeStorageAdapter::InvalidateCaches()
{
    children_.Clear();
    values_.Clear();
}

void ValuesFreeStorageAdapter::HandOut(IStorage& inner, std::string name, IStorage** out)
{
    auto* adapter = new ValuesFreeStorageAdapter(GetServiceLocator(), &inner, options_,
                                                 std::move(name));
    // Takes the reference that the caller has to release.
    adapter->AddRef();
    *out = adapter;
}

result_t ValuesFreeStorageAdapter::CreateChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        if (!name || !*name || !child)
            return eInvalidArg;
        // The node is about to get a child. With the marker left in place, IsValueNode would take
        // none of its children for a value.
        RemoveEmptyMarker();
        objptr_t<IStorage> created;
        // A name without a leading letter only asks for a list item: the node is stored as "item",
        // and its place among the items, not the number passed in, decides its name in the
        // listings.
        const result_t result = inner_->CreateChild(InnerName(name), created.Ref());
        if (Failed(result))
            return result;
        bool marked = false;
        if (!(options_ & kAdapterNoEmptyMarkers)) {
            Variant one;
            one.Set<vtInt32>(1);
            // A marker that cannot be written does not fail the creation; the node is then treated
            // like one made without markers.
            marked = Succeeded(created->SetValue(kEmptyMarker, &one, nullptr));
        }
        // A marked node stays a child node; an unmarked one counts as an empty value only
        // until content arrives through its own adapter, so no cache may keep its sort.
        if (marked)
            Appended(Sort::kChild, name, *created, !BeginsWithLetter(name));
        else
            InvalidateCaches();
        HandOut(*created, name, child);
        return sOk;
    });
}

result_t ValuesFreeStorageAdapter::DeleteChild(const char* name)
{
    return CallGuarded([&] {
        if (!name || !*name)
            return eInvalidArg;
        if (BeginsWithLetter(name)) {
            // A lettered name can remove a node of either sort. The caches are dropped beforehand,
            // so they are not left outdated however the deletion ends.
            InvalidateCaches();
            return inner_->DeleteChild(name);
        }
        if (InnerChildCount() == 0)
            return ePathNotFound;
        Listing scratch;
        const Entry* entry = Lookup(Children(Sort::kChild, scratch), name);
        if (!entry || !entry->item)
            return ePathNotFound;
        return DeleteEntry(*entry);
    });
}

result_t ValuesFreeStorageAdapter::DeleteChildAt(std::uint32_t index)
{
    return CallGuarded([&] {
        Listing scratch;
        const Listing& children = Children(Sort::kChild, scratch);
        if (index >= children.entries.size())
            return ePathNotFound;
        return DeleteEntry(children.entries[index]);
    });
}

result_t ValuesFreeStorageAdapter::DeleteEntry(const Entry& entry)
{
    // Both are copied first, because the entry may lie in a cache that InvalidateCaches empties.
    const std::uint32_t inner_index = entry.inner_index;
    const std::string inner_name = entry.item ? kItem : entry.name;
    InvalidateCaches();
    return DeleteInnerChild(inner_index, inner_name);
}

result_t ValuesFreeStorageAdapter::OpenChild(const char* name, IStorage** child)
{
    return CallGuarded([&] {
        if (!name || !*name || !child)
            return eInvalidArg;
        const bool lettered = BeginsWithLetter(name);
        if (lettered && !Caching()) {
            objptr_t<IStorage> found;
            const result_t result = inner_->OpenChild(name, found.Ref());
            if (Failed(result))
                return result;
            // Without a name of its own the adapter reports the inner node's. List items, opened
            // further down, need the entry's name, as their inner one is just "item".
            HandOut(*found, std::string(), child);
            return sOk;
        }
        Listing scratch;
        // The second lookup may refill the same scratch, because it runs only when the first found
        // nothing and no pointer into the listing is in use.
        const Entry* entry = Lookup(Children(Sort::kChild, scratch), name);
        // A lettered name finds a node of either sort, as the inner storage does; a numbered
        // one finds an unmarked empty node only where nodes are made without markers.
        if (!entry && (lettered || (options_ & kAdapterNoEmptyMarkers)))
            entry = Lookup(Children(Sort::kValue, scratch), name);
        if (!entry)
            return ePathNotFound;
        HandOut(*entry->node, entry->name, child);
        return sOk;
    });
}

result_t ValuesFreeStorageAdapter::GetName(char* buffer, std::uint32_t* size)
{
    return CallGuarded([&] {
        if (!size)
            return eInvalidArg;
        // The name was fixed when the adapter was handed out; removing an earlier list item does
        // not renumber it.
        if (!name_.empty())
            return CopyStorageName(name_, buffer, size, kAdapterShortNameBuffer);
        return CopyStorageName(ReadName([&](char* inner_buffer, std::uint32_t* inner_size) {
                            return inner_->GetName(inner_buffer, inner_size);
                        }),
                        buffer, size, kAdapterShortNameBuffer);
    });
}

result_t ValuesFreeStorageAdapter::GetChildCount(std::uint32_t* count)
{
    return CallGuarded([&] {
        if (!count)
            return eInvalidArg;
        Listing scratch;
        *count = static_cast<std::uint32_t>(Children(Sort::kChild, scratch).entries.size());
        return sOk;
    });
}

// The index counts child nodes only, so inner children that are values take up no position.
// OpenChildAt and DeleteChildAt count the same way.
result_t ValuesFreeStorageAdapter::GetChildName(std::uint32_t index, char* buffer,
                                                std::uint32_t* size)
{
    return CallGuarded([&] {
        if (!size)
            return eInvalidArg;
        Listing scratch;
        const Listing& children = Children(Sort::kChild, scratch);
        if (index >= children.entries.size())
            return ePathNotFound;
        return CopyStorageName(children.entries[index].name, buffer, size, kAdapterShortNameBuffer);
    });
}

result_t ValuesFreeStorageAdapter::OpenChildAt(std::uint32_t index, IStorage** child)
{
    return CallGuarded([&] {
        if (!child)
            return eInvalidArg;
        Listing scratch;
        const Listing& children = Children(Sort::kChild, scratch);
        if (index >= children.entries.size())
            return ePathNotFound;
        const Entry& entry = children.entries[index];
        HandOut(*entry.node, entry.name, child);
        return sOk;
    });
}

result_t ValuesFreeStorageAdapter::GetValueCount(std::uint32_t* count)
{
    return CallGuarded([&] {
        if (!count)
            return eInvalidArg;
        // unique_id is an inner value rather than a node, so no listing holds it and it is added
        // here.
        const std::uint32_t own = HasUniqueId() ? 1 : 0;
        Listing scratch;
        *count = own + static_cast<std::uint32_t>(Children(Sort::kValue, scratch).entries.size());
        return sOk;
    });
}

result_t ValuesFreeStorageAdapter::GetValueName(std::uint32_t index, char* buffer,
                                                std::uint32_t* size)
{
    return CallGuarded([&] {
        if (!size)
            return eInvalidArg;
        // Where present, unique_id takes index 0 and moves the value nodes up by one, so index 2
        // is entry 1 of the listing. GetValueAt counts likewise, which keeps names and values
        // matched by index.
        if (HasUniqueId()) {
            if (index == 0)
                return CopyStorageName(kUniqueId, buffer, size, kAdapterShortNameBuffer);
            --index;
        }
        Listing scratch;
        const Listing& values = Children(Sort::kValue, scratch);
        if (index >= values.entries.size())
            return eFileNotFound;
        return CopyStorageName(values.entries[index].name, buffer, size, kAdapterShortNameBuffer);
    });
}

result_t ValuesFreeStorageAdapter::GetValueAt(std::uint32_t index, Variant* value,
                                              IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!value)
            return eInvalidArg;
        if (HasUniqueId()) {
            if (index == 0)
                return inner_->GetValue(kUniqueId, value, converter);
            --index;
        }
        Listing scratch;
        const Listing& values = Children(Sort::kValue, scratch);
        if (index >= values.entries.size())
            return eFileNotFound;
        // A value node keeps its content as its own unnamed value.
        return values.entries[index].node->GetValue("", value, converter);
    });
}

result_t ValuesFreeStorageAdapter::SetValue(const char* name, const Variant* value,
                                            IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        RemoveEmptyMarker();
        if (!*name || std::strcmp(name, kUniqueId) == 0)
            return inner_->SetValue(name, value, converter);
        // A value set again replaces the first value node of its name, so that every later
        // read finds the new text, however many siblings the node has.
        Found found;
        result_t result = FindValueNode(name, &found);
        if (Succeeded(result)) {
            // Rewriting the text changes neither the node's name nor its inner index, so the
            // caches stay as they are.
            if (!value->empty())
                return found.node->SetValue("", value, converter);
            // The inner storage finds a child node by the name as well: its subtree is no
            // value to remove. The marker is gone by now.
            if (!IsValueNode(*found.node, false))
                return sOk;
            // Gives up this call's own reference before the node is deleted.
            found.node.reset();
            InvalidateCaches();
            return DeleteInnerChild(found.inner_index, found.inner_name);
        }
        // Only a miss leads on to creation; another failure does not show that the name is free.
        if (!MissingNode(result))
            return result;
        // Removing a value that does not exist succeeds without creating anything.
        if (value->empty())
            return sOk;
        // Taken before the creation, so it is the index the new node gets at the end. The cleanup
        // below can then aim at that node among siblings of the same name.
        const std::uint32_t inner_index = InnerChildCount();
        objptr_t<IStorage> created;
        // With two list items among the values, the name "5" finds nothing and adds a third item,
        // which is listed as "0002".
        result = inner_->CreateChild(InnerName(name), created.Ref());
        if (Failed(result))
            return result;
        result = created->SetValue("", value, converter);
        if (Failed(result)) {
            // An empty node left behind would read as a value with no text.
            created.reset();
            InvalidateCaches();
            try {
                DeleteInnerChild(inner_index, InnerName(name));
            } catch (...) {
                // The value's own failure is the one to report.
            }
            return result;
        }
        Appended(Sort::kValue, name, *created, !BeginsWithLetter(name));
        return result;
    });
}

result_t ValuesFreeStorageAdapter::GetValue(const char* name, Variant* value,
                                            IValueTextConverter* converter)
{
    return CallGuarded([&] {
        if (!name || !value)
            return eInvalidArg;
        if (!*name || std::strcmp(name, kUniqueId) == 0)
            return inner_->GetValue(name, value, converter);
        Found found;
        const result_t result = FindValueNode(name, &found);
        if (Failed(result))
            return result;
        return found.node->GetValue("", value, converter);
    });
}

result_t ValuesFreeStorageAdapter::Commit()
{
    return CallGuarded([&] { return inner_->Commit(); });
}

result_t ValuesFreeStorageAdapter::GetLocation(std::uint32_t* row, std::uint32_t* column)
{
    return CallGuarded([&] {
        if (!row || !column)
            return eInvalidArg;
        const objptr_t<IStorageLocation> location = LocationOf(*inner_);
        if (!location)
            return eNotImplemented;
        return location->GetLocation(row, column);
    });
}

result_t ValuesFreeStorageAdapter::GetValueLocation(const char* name, std::uint32_t* row,
                                                    std::uint32_t* column)
{
    return CallGuarded([&] {
        if (!name || !row || !column)
            return eInvalidArg;
        const bool own = !*name || std::strcmp(name, kUniqueId) == 0;
        Found found;
        if (!own) {
            const result_t result = FindValueNode(name, &found);
            if (Failed(result))
                return result;
        }
        // A value kept as a node has that node's location. The unnamed value and unique_id have no
        // node of their own and are looked up by name in the inner one.
        const objptr_t<IStorageLocation> location = LocationOf(own ? *inner_ : *found.node);
        if (!location)
            return eNotImplemented;
        return own ? location->GetValueLocation(name, row, column)
                   : location->GetLocation(row, column);
    });
}

result_t ValuesFreeStorageAdapter::GetOptions(std::uint32_t* options)
{
    if (!options)
        return eInvalidArg;
    *options = options_;
    return sOk;
}

result_t ValuesFreeStorageAdapter::SetOptions(std::uint32_t options)
{
    // Adapters handed out earlier keep the options they were made with; those handed out from now
    // on get the new ones.
    options_ = options;
    return sOk;
}

result_t ValuesFreeStorageAdapterFactory::CreateAdapter(IStorage* inner, IStorage** out)
{
    return CallGuarded([&] {
        if (!inner || !out)
            return eInvalidArg;
        // Options of 0 leave kAdapterNoEmptyMarkers unset, so created children are marked unless
        // SetOptions changes that.
        auto* adapter = new ValuesFreeStorageAdapter(GetServiceLocator(), inner, 0, std::string());
        adapter->AddRef();
        *out = adapter;
        return sOk;
    });
}

}  // namespace orx
