/*
 * Forwards to FileLock with the factory's own locator, returning its result unchanged.
 */
#include "sync_objects_factory.h"

#include "orx/file_lock.h"

namespace orx {

result_t SyncObjectsFactory::CreateFileLock(const char16_t* name, IFileLock** out)
{
    return FileLock::Create(GetServiceLocator(), name, out);
}

}  // namespace orx
