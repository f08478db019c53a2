// The text storage: the document's root object (TextStorage) and the object of every other
// node (TextStorageChild), both presenting a slot of the document's tree through IStorage.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "istorage_child_removal.h"
#include "live_node_registry.h"
#include "orx/basic_string.h"
#include "orx/iio.h"
#include "orx/interface_list.h"
#include "orx/istorage.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/text_storage_options.h"
#include "text_node.h"

namespace orx {

class TextStorage;

// The operations of every node. A node object whose entry was removed through DeleteChild (on
// any node object of the document) is detached: it answers eNotFound from then on.
class TextStorageNode : public IStorage,
                        public IStorageChildRemoval,
                        public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStorage, IStorageChildRemoval>;
    using CreationPolicy = LocatorObjectFactory;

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

    // Names in an object need not be unique: this removes exactly the index-th child.
    result_t DeleteChildAt(std::uint32_t index) override;

    // The slot this object stands for, null once detached.
    const TextSlot* slot() const { return slot_; }
    void Detach() { slot_ = nullptr; }

protected:
    explicit TextStorageNode(IServiceLocator* locator);
    ~TextStorageNode() = default;

    void Bind(TextSlot* slot, TextStorage* root, std::string_view name);

private:
    TextNode* Node() const { return slot_ ? slot_->get() : nullptr; }
    // The node of this slot, made from the name when the slot is still empty.
    result_t NodeFor(const char* name, TextNode** node);
    // A new child object over the slot, handed out with one reference.
    void HandOutChild(TextSlot* slot, std::string_view name, IStorage** child);
    result_t CountEntries(bool children, std::uint32_t* count);
    result_t EntryName(std::uint32_t index, bool children, char* buffer, std::uint32_t* size);
    result_t ReadScalar(const TextSlot* slot, Variant* value, IValueTextConverter* converter);
    result_t MakeScalar(const Variant& value, IValueTextConverter* converter, TextSlot* scalar);

    TextSlot* slot_ = nullptr;
    TextStorage* root_ = nullptr;
    string8_t name_;
};

class TextStorage : public TextStorageNode {
public:
    using Made = Object<TextStorage, LocatorObjectFactory>;

    // A new root (one reference) without a node, stream or changes. A failure to make it is
    // traced through the locator's tracer and returned.
    static result_t Create(IServiceLocator* locator, const TextStorageOptions* options,
                           Made** root);

    // Set up by the factory.
    void BindStream(IIO* stream, bool autoCommit);
    void MarkModified() { modified_ = true; }
    // Reads the document from the bound or given stream's position.
    result_t Load(IIO& stream);

    const TextStorageOptions& options() const { return options_; }
    bool modified() const { return modified_; }
    // Prints the document and rewrites the stream with it.
    result_t CommitDocument();

    // Node objects may be released on any thread.
    void Register(TextStorageNode* node);
    void Unregister(TextStorageNode* node);
    // Detaches the node objects that stand for the slot or for a slot below it.
    void DetachNodesIn(const TextSlot& slot);

protected:
    explicit TextStorage(IServiceLocator* locator);
    ~TextStorage();

private:
    TextSlot root_node_;
    IIO* stream_ = nullptr;
    TextStorageOptions options_;
    bool auto_commit_ = false;
    bool modified_ = false;
    // The child objects alive in the document.
    LiveNodeRegistry<TextStorageNode> nodes_;
};

class TextStorageChild : public TextStorageNode {
public:
    using Made = Object<TextStorageChild, LocatorObjectFactory>;

    // A new child object (one reference) over `slot`, holding one reference on the root.
    static Made* Create(IServiceLocator* locator, TextSlot* slot, TextStorage* root,
                        std::string_view name);

protected:
    explicit TextStorageChild(IServiceLocator* locator) : TextStorageNode(locator) {}
    ~TextStorageChild();

private:
    TextStorage* owner_ = nullptr;
};

}  // namespace orx
