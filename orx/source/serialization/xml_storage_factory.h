// The two class factories of the XML storage, each a service of the root locator.
#pragma once

#include "orx/interface_list.h"
#include "orx/ixml_storage_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

// Declares two objects that give out an IStorage opened from a text, a file or a stream; the
// second also creates one on a stream and has a form that takes a structure for parse error
// details. Each class states its id, its interfaces and its creation policy as members that are
// known at compile time. The methods return the storage through out and their outcome as a
// result_t.
class XmlStorageFactory : public IXmlStorageFactory,
                          public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x624D978F;
    using Interfaces = InterfaceList<IXmlStorageFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t OpenFromText(const char* text, IStorage** out) override;
    result_t OpenFromFile(const string_t* path, bool read_only, IStorage** out) override;
    result_t OpenFromIO(IIO* stream, bool read_only, IStorage** out) override;
    result_t OpenFromText16(string_t* text, bool read_only, IStorage** out) override;

protected:
    // Constructor and destructor are protected, so code outside the class hierarchy can neither
    // create nor delete the object directly.
    explicit XmlStorageFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~XmlStorageFactory() = default;
};

class XmlStorageFactory2 : public IXmlStorageFactory2,
                           public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x6332D8FD;
    using Interfaces = InterfaceList<IXmlStorageFactory2>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateOnIO(IIO* stream, const string8_t* root_name, IStorage** out) override;
    result_t OpenExistingFromIO(IIO* stream, bool read_only, IStorage** out) override;
    result_t OpenExistingFromIOWithErrorInfo(IIO* stream, bool read_only, IStorage** out,
                                             XmlParseErrorInfo* info) override;

protected:
    explicit XmlStorageFactory2(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~XmlStorageFactory2() = default;
};

}  // namespace orx
