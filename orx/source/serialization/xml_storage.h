// The storage over an XML document: one object per opened node, bound to one element. The root
// object owns the document and its target (a caller's string, a stream or a file path); every
// other node object holds a reference on the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "istorage_child_removal.h"
#include "live_node_registry.h"
#include "orx/basic_string.h"
#include "orx/iio.h"
#include "orx/interface_list.h"
#include "orx/istorage.h"
#include "orx/istorage_location.h"
#include "orx/ixml_storage_options.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class XmlStorage : public IStorage,
                   public IStorageLocation,
                   public IXmlStorageOptions,
                   public IStorageChildRemoval,
                   public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    using Interfaces =
        InterfaceList<IStorage, IStorageLocation, IXmlStorageOptions, IStorageChildRemoval>;
    using CreationPolicy = LocatorObjectFactory;
    using Made = Object<XmlStorage, LocatorObjectFactory>;

    // A new root (one reference) over the document, bound to its first element, with no target
    // and read-only. Throws on failure.
    static Made* CreateRoot(IServiceLocator* locator, std::unique_ptr<TiXmlDocument> document);

    // False when the document has no element to stand for.
    bool HasElement() const { return element_ != nullptr; }
    // Set up by the factory after the document is in place.
    void SetReadOnly(bool read_only) { read_only_ = read_only; }
    void MarkChanged() { Root().changed_ = true; }
    void SetTargetText(string_t* text) { target_text_ = text; }
    void SetTargetStream(IIO* stream);
    void SetTargetPath(const string_t& path) { target_path_ = path; }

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

    result_t DeleteChildAt(std::uint32_t index) override;

protected:
    explicit XmlStorage(IServiceLocator* locator);
    ~XmlStorage();

private:
    XmlStorage& Root() { return root_ ? *root_ : *this; }
    bool HasTarget() const;
    // A new node object for an element of this document, handed out with one reference.
    void HandOutChild(TiXmlElement& element, bool read_only, IStorage** child);
    // Node objects of the removed element and of its descendants lose their element.
    void ForgetNodesUnder(const TiXmlElement& removed);
    // Removes a child element of this node with its subtree.
    result_t RemoveChildElement(TiXmlElement& child);
    void CommitOrThrow();
    void StoreText(const char* name, const char* text);
    result_t ReadText(const char* text, Variant* value, IValueTextConverter* converter);
    result_t ValueText(const Variant& value, IValueTextConverter* converter, std::string* text);

    std::unique_ptr<TiXmlDocument> document_;
    TiXmlElement* element_ = nullptr;
    XmlStorage* root_ = nullptr;
    bool read_only_ = true;
    string_t* target_text_ = nullptr;
    IIO* target_stream_ = nullptr;
    string_t target_path_;
    std::uint32_t options_ = 0;
    bool changed_ = false;
    // Root only: the node objects alive in the document, other than the root itself.
    LiveNodeRegistry<XmlStorage> nodes_;
};

}  // namespace orx
