// The thread-shared context source (class 0x4887D3F5): one pthread key shared by all the users
// of a context, made on the first Acquire and deleted with the last Release.
#pragma once

#include <pthread.h>

#include "orx/interface_list.h"
#include "orx/ithread_shared_context_source.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class ThreadSharedContextSource
    : public IThreadSharedContextSource,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x4887D3F5;

    using Interfaces = InterfaceList<IThreadSharedContextSource>;
    using CreationPolicy = LocatorObjectFactory;
    using IThreadSharedContextSource::Release;

    result_t Acquire(IThreadSharedContext** context) override;
    result_t Release(IThreadSharedContext** context) override;

protected:
    explicit ThreadSharedContextSource(IServiceLocator* locator);
    ~ThreadSharedContextSource();

private:
    pthread_mutex_t mutex_;  // recursive; serialises Acquire and Release
};

}  // namespace orx
