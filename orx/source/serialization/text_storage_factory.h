// The class factory of the text storage.
#pragma once

#include "orx/interface_list.h"
#include "orx/itext_storage_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

// Declares how a text storage is created on a stream or loaded from one, each operation in a form
// with and a form without an autoCommit flag. The overloads of one name differ in their number of
// parameters, and one object serves both interfaces.
class TextStorageFactory : public ITextStorageFactory,
                           public ITextStorageFactory2,
                           public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x0D08A85C;
    using Interfaces = InterfaceList<ITextStorageFactory, ITextStorageFactory2>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateStorage(IIO* stream, const TextStorageOptions* options,
                           IStorage** storage) override;
    result_t LoadStorage(IIO* stream, bool readOnly, const TextStorageOptions* options,
                         IStorage** storage) override;
    result_t CreateStorage(IIO* stream, const TextStorageOptions* options, bool autoCommit,
                           IStorage** storage) override;
    result_t LoadStorage(IIO* stream, bool readOnly, const TextStorageOptions* options,
                         bool autoCommit, IStorage** storage) override;

protected:
    // Constructor and destructor are protected, so ordinary outside code can neither declare an
    // instance nor delete one directly.
    explicit TextStorageFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~TextStorageFactory() = default;
};

}  // namespace orx
