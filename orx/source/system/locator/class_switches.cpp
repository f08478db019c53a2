/*
 * Finds the class factory for a system class by asking three stages in turn: a short table, the
 * timer's own switch and a longer table. A stage that does not know the class id answers
 * eNotImplemented, which passes the request on. Each other result, a failure included, ends the
 * search and goes to the caller.
 */
#include "class_switches.h"

#include "allocators_factory.h"
#include "factory_registry.h"
#include "meta_info_provider.h"
#include "meta_info_registry.h"
#include "orx/async_trace_file_writer.h"
#include "orx/class_table.h"
#include "orx/console_trace_sink.h"
#include "orx/memory_cache.h"
#include "orx/syslog_trace_sink.h"
#include "orx/thread_shared_context_source.h"
#include "orx/timer.h"
#include "orx/trace_formatter.h"
#include "orx/trace_file_set.h"
#include "orx/trace_file_writer.h"
#include "orx/trace_memory_buffer.h"
#include "orx/trace_sink_list.h"
#include "orx/tracer.h"
#include "scheduler_facade.h"
#include "sync_objects_factory.h"
#include "thread_manager.h"
#include "thread_pool1.h"

namespace orx {

namespace {

// Asked before the timer's switch.
constexpr ClassRow kSystemClassesFirst[] = {
    ClassRowOf<ThreadPool1>(ThreadPool1::class_id),
    ClassRowOf<MemoryCache>(MemoryCache::class_id),
};

// Asked last, so an id that an earlier stage also knows never reaches its row here. A row pairs a
// class with the id it is found by.
constexpr ClassRow kSystemClasses[] = {
    ClassRowOf<Tracer>(kTracerClassId),
    ClassRowOf<TraceFormatter>(kTraceFormatterClassId),
    ClassRowOf<ConsoleTraceSink>(kConsoleTraceSinkClassId),
    ClassRowOf<ThreadSharedContextSource>(ThreadSharedContextSource::class_id),
    ClassRowOf<AllocatorsFactory>(AllocatorsFactory::class_id),
    ClassRowOf<TraceFileWriterFactory>(kTraceFileWriterFactoryClassId),
    ClassRowOf<SchedulerMetaInfoProvider>(SchedulerMetaInfoProvider::class_id),
    ClassRowOf<FactoryRegistry>(FactoryRegistry::class_id),
    ClassRowOf<ThreadManager>(ThreadManager::class_id),
    ClassRowOf<TraceSinkList>(kTraceSinkListClassId),
    ClassRowOf<scheduler::SchedulerFacade>(scheduler::SchedulerFacade::class_id),
    ClassRowOf<AsyncTraceFileWriterFactory>(kAsyncTraceFileWriterFactoryClassId),
    ClassRowOf<TraceFileSetFactory>(kTraceFileSetFactoryClassId),
    ClassRowOf<ServicesMetaInfoProvider>(ServicesMetaInfoProvider::class_id),
    ClassRowOf<SyncObjectsFactory>(SyncObjectsFactory::class_id),
    ClassRowOf<TraceMemoryBuffer>(kTraceMemoryBufferClassId),
    ClassRowOf<MetaInfoRegistry>(MetaInfoRegistry::class_id),
    ClassRowOf<SyslogTraceSink>(kSyslogTraceSinkClassId),
    ClassRowOf<ThreadSettingsMetaInfoProvider>(ThreadSettingsMetaInfoProvider::class_id),
};

}  // namespace

result_t SystemGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                IObjectFactory** out) noexcept
{
    result_t result = AskClassTable(kSystemClassesFirst, locator, class_id, out);
    // A failure other than eNotImplemented stops here too: the class was known but its factory
    // could not be had, and a later stage must not hide that.
    if (result != eNotImplemented)
        return result;
    result = TimerGetObjectFactory(locator, class_id, out);
    if (result != eNotImplemented)
        return result;
    // An eNotImplemented from this stage reaches the caller and means that no system class has the
    // id.
    return AskClassTable(kSystemClasses, locator, class_id, out);
}

}  // namespace orx
