/*
 * Picks the class factory by id: only the thread manager's id is compared here, and any other goes
 * on to the ThreadPool1 lookup.
 */
#include "threads_class_switch.h"

#include "orx/generic_object_factory.h"
#include "thread_manager.h"
#include "thread_pool1.h"

namespace orx {

result_t ThreadsGetObjectFactory(IServiceLocator* locator, clsid_t class_id, IObjectFactory** out)
{
    if (class_id == ThreadManager::class_id)
        return GetObjectFactoryForClass<ThreadManager>(ThreadManager::class_id, locator, class_id, out);
    return GetObjectFactoryForClass<ThreadPool1>(ThreadPool1::class_id, locator, class_id, out);
}

}  // namespace orx
