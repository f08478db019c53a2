// The update modules' persistent state: the framework's XML storage over one file, whose tree
// every storage operation reaches unchanged. The SDK itself reads and writes nothing in it.
#pragma once

#include <mutex>
#include <string>

#include "orx/forwarding_storage.h"
#include "orx/interface_list.h"
#include "orx/ipersistent_storage.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace zafsdk {

class UpdaterPersistentStorage
    : public orx::ForwardingStorage<UpdaterPersistentStorage, orx::IPersistentStorage>,
      public orx::ObjectRootEx<orx::CompositeServiceStrategyHelper<
          orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>> {
public:
    // Answers only IPersistentStorage (and 0): a caller that needs IStorage takes a child node.
    using Interfaces = orx::InterfaceList<orx::IPersistentStorage>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // Opens the XML storage over `path` (a missing file gives an empty tree). A locator without
    // the XML storage factory throws GetInterfaceException; a path that does not convert throws
    // CheckResultFailedException. A file that cannot be read (damaged, unreadable) is left as
    // it is: the storage holds an empty tree that commits nothing, and `failure` says why.
    static UpdaterPersistentStorage* Create(orx::IServiceLocator* locator, const std::string& path);

    // Reads the file again and puts its tree in place of the one held, so that what another
    // process committed since is seen. A file that cannot be read throws
    // CheckResultFailedException naming it and keeps the tree held.
    void Reload();

    // Why the file could not be read when it was last read; sOk when it could.
    orx::result_t failure() const;

protected:
    UpdaterPersistentStorage(orx::IServiceLocator* locator, std::string path);
    ~UpdaterPersistentStorage() = default;

private:
    friend class orx::ForwardingStorage<UpdaterPersistentStorage, orx::IPersistentStorage>;

    // The storage over the file, or the failure of its opening.
    orx::result_t Open(orx::objptr_t<orx::IStorage>& storage) const;
    // The tree held now, which every storage operation reaches; a reload does not pull it away
    // from a call in progress.
    orx::objptr_t<orx::IStorage> ForwardedStorage() const;

    const std::string path_;
    mutable std::mutex mutex_;
    orx::objptr_t<orx::IStorage> inner_;
    orx::result_t failure_ = orx::sOk;
};

}  // namespace zafsdk
