#include "class_switches.h"

#include "allocators_factory.h"
#include "binary_serializer.h"
#include "binary_serializer_factory.h"
#include "class_table.h"
#include "factory_registry.h"
#include "meta_info_provider.h"
#include "meta_info_registry.h"
#include "orx/async_trace_file_writer.h"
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
#include "storage_enumerator_factory.h"
#include "storage_serializer.h"
#include "storage_serializer_factory.h"
#include "sync_objects_factory.h"
#include "text_storage_factory.h"
#include "thread_manager.h"
#include "thread_pool1.h"
#include "values_free_storage_adapter.h"
#include "xml_storage_factory.h"

namespace orx {

namespace {

constexpr ClassRow kSerializationClasses[] = {
    ClassRowOf<BinarySerializer>(IBinarySerializer::class_id),
    ClassRowOf<StorageSerializer>(IStorageSerializer::class_id),
    ClassRowOf<StorageSerializerFactory>(IStorageSerializerFactory::class_id),
    ClassRowOf<BinarySerializerFactory>(IBinarySerializerFactory::class_id),
    ClassRowOf<TextStorageFactory>(TextStorageFactory::class_id),
    ClassRowOf<XmlStorageFactory>(XmlStorageFactory::class_id),
    ClassRowOf<XmlStorageFactory2>(XmlStorageFactory2::class_id),
    ClassRowOf<StorageEnumeratorFactory>(StorageEnumeratorFactory::class_id),
    ClassRowOf<ValuesFreeStorageAdapterFactory>(ValuesFreeStorageAdapterFactory::class_id),
};

// Asked before the timer's switch.
constexpr ClassRow kSystemClassesFirst[] = {
    ClassRowOf<ThreadPool1>(ThreadPool1::class_id),
    ClassRowOf<MemoryCache>(MemoryCache::class_id),
};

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

result_t SerializationGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                       IObjectFactory** out) noexcept
{
    return AskClassTable(kSerializationClasses, locator, class_id, out);
}

result_t SystemGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                IObjectFactory** out) noexcept
{
    result_t result = AskClassTable(kSystemClassesFirst, locator, class_id, out);
    if (result != eNotImplemented)
        return result;
    result = TimerGetObjectFactory(locator, class_id, out);
    if (result != eNotImplemented)
        return result;
    return AskClassTable(kSystemClasses, locator, class_id, out);
}

}  // namespace orx
