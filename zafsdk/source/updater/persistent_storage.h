// The update modules' persistent state: the framework's XML storage over one file, whose tree
// every storage operation reaches unchanged. The SDK itself reads and writes nothing in it.
#pragma once

#include <mutex>
#include <string>

#include "orx/interface_list.h"
#include "orx/ipersistent_storage.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace zafsdk {

class UpdaterPersistentStorage
    : public orx::IPersistentStorage,
      public orx::ObjectRootEx<orx::CompositeServiceStrategyHelper<
          orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>> {
public:
    // Answers only IPersistentStorage (and 0): a caller that needs IStorage takes a child node.
    using Interfaces = orx::InterfaceList<orx::IPersistentStorage>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // Opens the XML storage over `path` (a missing file gives an empty tree). A locator without
    // the XML storage factory throws GetInterfaceException; a path that does not convert or a
    // file that does not open throws CheckResultFailedException.
    static UpdaterPersistentStorage* Create(orx::IServiceLocator* locator, const std::string& path);

    // Reads the file again and puts its tree in place of the one held, so that what another
    // process committed since is seen. A failure throws and keeps the tree held.
    void Reload();

    orx::result_t CreateChild(const char* name, orx::IStorage** child) override;
    orx::result_t DeleteChild(const char* name) override;
    orx::result_t OpenChild(const char* name, orx::IStorage** child) override;
    orx::result_t GetName(char* buffer, std::uint32_t* size) override;
    orx::result_t GetChildCount(std::uint32_t* count) override;
    orx::result_t GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    orx::result_t OpenChildAt(std::uint32_t index, orx::IStorage** child) override;
    orx::result_t GetValueCount(std::uint32_t* count) override;
    orx::result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    orx::result_t SetValue(const char* name, const orx::Variant* value,
                           orx::IValueTextConverter* converter) override;
    orx::result_t GetValue(const char* name, orx::Variant* value,
                           orx::IValueTextConverter* converter) override;
    orx::result_t GetValueAt(std::uint32_t index, orx::Variant* value,
                             orx::IValueTextConverter* converter) override;
    orx::result_t Commit() override;

protected:
    UpdaterPersistentStorage(orx::IServiceLocator* locator, std::string path);
    ~UpdaterPersistentStorage() = default;

private:
    orx::objptr_t<orx::IStorage> Open() const;
    // The tree held now; a reload does not pull it away from a call in progress.
    orx::objptr_t<orx::IStorage> Inner() const;

    const std::string path_;
    mutable std::mutex mutex_;
    orx::objptr_t<orx::IStorage> inner_;
};

}  // namespace zafsdk
