/*
 * Answers requests for the serialization classes' factories by looking the class id up in one
 * constant table through AskClassTable. A class becomes available here by gaining a row.
 */
#include "orx/serialization_class_switch.h"

#include "binary_serializer.h"
#include "binary_serializer_factory.h"
#include "orx/class_table.h"
#include "storage_enumerator_factory.h"
#include "storage_serializer.h"
#include "storage_serializer_factory.h"
#include "text_storage_factory.h"
#include "values_free_storage_adapter.h"
#include "xml_storage_factory.h"

namespace orx {
namespace {

// The first four rows take their ids from the interfaces, the other five from the classes
// themselves, so a new row must use whichever declares the id. Being constexpr, the table is ready
// before any dynamic initialization runs.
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

}  // namespace

result_t SerializationGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                       IObjectFactory** out) noexcept
{
    return AskClassTable(kSerializationClasses, locator, class_id, out);
}

}  // namespace orx
