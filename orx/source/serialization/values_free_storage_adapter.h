// A storage laid over another storage, the inner one, that keeps no named values except
// "unique_id": every other value of a node is a child of its own whose unnamed value holds the
// value's text, and list elements are repeated children named "item". The adapter presents
// such an inner tree as an ordinary storage tree and writes through to it in that layout; every
// node opened or created through it is wrapped in an adapter of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "istorage_child_removal.h"
#include "orx/interface_list.h"
#include "orx/istorage.h"
#include "orx/istorage_adapter_options.h"
#include "orx/istorage_location.h"
#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/simple_object_base.h"

namespace orx {

class ValuesFreeStorageAdapter final : public SimpleObjectBase,
                                       public IStorage,
                                       public IStorageLocation,
                                       public IStorageAdapterOptions,
                                       public IStorageChildRemoval,
                                       public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // A node of the inner tree presented under `name` (empty: the inner node's own name).
    // Throws when the locator lacks a service.
    ValuesFreeStorageAdapter(IServiceLocator* locator, IStorage* inner, std::uint32_t options,
                             std::string name);

    std::uint32_t AddRef() override { return AddReference(); }
    std::uint32_t Release() override { return ReleaseReference(); }
    // IStorageLocation is answered only when the inner node has one.
    result_t QueryInterface(iid_t iid, void** out) override;

    result_t CreateChild(const char* name, IStorage** child) override;
    result_t DeleteChild(const char* name) override;
    result_t OpenChild(const char* name, IStorage** child) override;
    result_t GetName(char* buffer, std::uint32_t* size) override;
    result_t GetChildCount(std::uint32_t* count) override;
    result_t GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    result_t OpenChildAt(std::uint32_t index, IStorage** child) override;
    result_t GetValueCount(std::uint32_t* count) override;
    result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    result_t SetValue(const char* name, const Variant* value,
                      IValueTextConverter* converter) override;
    result_t GetValue(const char* name, Variant* value, IValueTextConverter* converter) override;
    result_t GetValueAt(std::uint32_t index, Variant* value,
                        IValueTextConverter* converter) override;
    result_t Commit() override;

    result_t GetLocation(std::uint32_t* row, std::uint32_t* column) override;
    result_t GetValueLocation(const char* name, std::uint32_t* row,
                              std::uint32_t* column) override;

    result_t GetOptions(std::uint32_t* options) override;
    result_t SetOptions(std::uint32_t options) override;

    // Removes the index-th child node, also where an earlier one has the same name.
    result_t DeleteChildAt(std::uint32_t index) override;

private:
    // Inner children are value nodes (no values, no children) or child nodes (the rest).
    enum class Sort { kValue, kChild };

    // One inner child of a sort, under the name the adapter presents for it.
    struct Entry {
        std::string name;
        objptr_t<IStorage> node;
        std::uint32_t inner_index;
        // Named "item" in the inner tree, presented by its ordinal among the items of its sort.
        bool item;
    };

    // The children of one sort in child order, with an index of them sorted by name.
    struct Listing {
        std::vector<Entry> entries;
        std::vector<std::uint32_t> by_name;
        bool valid = false;

        void Clear();
        void Add(Entry entry);
        const Entry* Find(const std::string& name) const;
    };

    // An inner child found for a name: the inner index is unknown (kFirstOfName) when the
    // inner storage found it by its name.
    struct Found {
        objptr_t<IStorage> node;
        std::uint32_t inner_index;
        std::string inner_name;
    };
    static constexpr std::uint32_t kFirstOfName = 0xFFFFFFFFu;

    ~ValuesFreeStorageAdapter() override = default;

    std::uint32_t InnerChildCount();
    bool Caching() { return InnerChildCount() >= kCacheThreshold; }
    bool HasValue(IStorage& node, const char* name);
    bool HasUniqueId();
    // A child without values and children is a value node, unless its parent is marked empty.
    static bool IsValueNode(IStorage& child, bool parent_marked);
    void RemoveEmptyMarker();
    // The children of a sort: the cache once the inner node is large, else a fresh scan into
    // `scratch`.
    const Listing& Children(Sort sort, Listing& scratch);
    void Scan(Sort sort, Listing& listing);
    Listing& Cache(Sort sort) { return sort == Sort::kValue ? values_ : children_; }
    // The entry that a name given by a caller stands for: a name that does not begin with a
    // letter stands for the item of that ordinal.
    static const Entry* Lookup(const Listing& listing, const char* name);
    // The value node of a name: 0, eFileNotFound, or the inner storage's code for a lettered
    // name it does not have.
    result_t FindValueNode(const char* name, Found* found);
    // Removes exactly that inner child, also where an earlier sibling has the same name.
    result_t DeleteInnerChild(std::uint32_t inner_index, const std::string& inner_name);
    // Removes the inner child of an entry, which may belong to a cache.
    result_t DeleteEntry(const Entry& entry);
    // A new entry at the end of the inner children, kept in a valid cache.
    void Appended(Sort sort, const std::string& name, IStorage& node, bool item);
    void InvalidateCaches();
    void HandOut(IStorage& inner, std::string name, IStorage** out);

    static constexpr std::uint32_t kCacheThreshold = 32;

    objptr_t<IStorage> inner_;
    std::string name_;
    Listing children_;
    Listing values_;
    std::uint32_t options_;
};

class ValuesFreeStorageAdapterFactory : public IValuesFreeStorageAdapterFactory,
                                        public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x51EFB850;
    using Interfaces = InterfaceList<IValuesFreeStorageAdapterFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateAdapter(IStorage* inner, IStorage** out) override;

protected:
    explicit ValuesFreeStorageAdapterFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ValuesFreeStorageAdapterFactory() = default;
};

}  // namespace orx
