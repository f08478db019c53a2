/*
 * Writes described objects into a tree of storage nodes and reads them back. The public overloads
 * check their arguments, build a top context from the flags and start the walker, whose base goes
 * through the fields and calls the visitors here. Single values land in the current node, while
 * nested objects and containers get child nodes with contexts of their own. Those contexts carry
 * the node, the switches and the failure slot downwards. Both directions must derive the same node
 * names, and a non-strict read turns missing data into success on the way back up.
 */
#include "storage_serializer.h"

#include <cstdio>
#include <cstring>

#include "orx/exception.h"
#include "orx/text_conversion.h"
#include "failure_record.h"
#include "serialization_error.h"

namespace orx {

namespace {

// This name and the numbers below go into CheckFailedException as the place of a failed argument
// check. They are constants, so they do not follow the code when it moves.
constexpr const char* kStorageSerializerSource = "storage_serializer";
constexpr int kSerializeStorageLine = 62;
constexpr int kSerializeObjectLine = 63;
constexpr int kSerializePairStorageLine = 77;
constexpr int kSerializePairObjectLine = 78;
constexpr int kDeserializeStorageLine = 348;
constexpr int kDeserializeHolderStorageLine = 363;
constexpr int kSerialize2StorageLine = 385;
constexpr int kSerialize2ObjectLine = 386;
constexpr int kDeserialize2StorageLine = 411;

// Room for "%04u" of any 32-bit index, and for the name of an element node.
constexpr std::size_t kIndexNameSize = 20;
// Holds a child's name with its zero: 255 bytes of name fit, and the storage's failure for a
// longer one ends the read of the container.
constexpr std::uint32_t kChildNameSize = 256;

// The contexts built by TopContext and ChildOf are StorageContexts, and this cast relies on it.
// Nothing checks it at run time, so a plain SerializationContext must not reach the visitors.
StorageContext& Storage(SerializationContext& context)
{
    return static_cast<StorageContext&>(context);
}

// These two codes alone mean that data is not stored; ForgiveMissing passes every other failure on
// unchanged.
bool IsMissing(result_t result) { return result == eFileNotFound || result == ePathNotFound; }

// A non-strict reader takes missing data as "keep what the object holds".
result_t ForgiveMissing(const SerializationContext& context, result_t result)
{
    return !context.strict && IsMissing(result) ? sOk : result;
}

// A context one level below `parent`: the same switches and failure slot.
StorageContext ChildOf(StorageContext& parent, IStorage* node, const MetaInfo* descriptor,
                       const MetaInfoField* field, std::uint8_t write_key_fields)
{
    // element_index keeps its default of -1, because the index belongs to the container around
    // this level. The depth is copied as it is; the level is not counted here.
    StorageContext child;
    child.parent = &parent;
    child.descriptor = descriptor;
    child.field = field;
    child.skip_id = parent.skip_id;
    child.strict = parent.strict;
    child.failures = parent.failures;
    child.depth = parent.depth;
    child.node = node;
    child.write_key_fields = write_key_fields;
    return child;
}

struct IndexName {
    explicit IndexName(std::uint32_t index)
    {
        // Four is the least width, not the greatest: 7 gives 0007 and 12345 stays 12345. The
        // longest index, 4294967295, needs 11 bytes with its zero.
        std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(index));
    }
    char text[kIndexNameSize];
};

// Elements of these kinds take the object paths, with a child node each, and the others go through
// PlainElements. ContainerNode asks this for both directions, so a change here changes the stored
// layout for writer and reader alike.
bool IsObjectElementKind(std::uint32_t kind)
{
    return kind == type_word::kKindEmbedded || kind == type_word::kKindIdHolder ||
           kind == type_word::kKindSerObjectPtr;
}

bool IsKeyField(const MetaInfoField& field)
{
    return (EffectiveTypeWord(field) & type_word::kKey) != 0;
}

// A key names its element's node, so it must be a text.
result_t CheckKeyField(const MetaInfoField& key)
{
    return key.code == type_code::kString16 ? sOk : eInvalidType;
}

// Nothing here tests the field's type, so CheckKeyField must have accepted the key before the
// memory at its offset is treated as a string.
string_t& KeyOf(void* object, const MetaInfoField& key)
{
    return *reinterpret_cast<string_t*>(static_cast<std::uint8_t*>(object) + key.offset);
}

// The element's key, as the name of its node.
result_t KeyText(const void* object, const MetaInfoField& key, string8_t& text)
{
    const result_t checked = CheckKeyField(key);
    if (Failed(checked))
        return checked;
    // The const is cast away only to share KeyOf with the reading side; the key is not changed
    // here.
    const string_t& value = KeyOf(const_cast<void*>(object), key);
    // This conversion and the one in SetKeyFromName must stay a pair, or a key would not come back
    // as it was written.
    return text::Utf16ToLocal(value.data(), value.data() + value.size(), text, 0);
}

// The element's key, from the name of its node.
result_t SetKeyFromName(void* object, const MetaInfoField& key, const char* name)
{
    const result_t checked = CheckKeyField(key);
    if (Failed(checked))
        return checked;
    return text::LocalToUtf16(name, name + std::strlen(name), KeyOf(object, key), 0);
}

}  // namespace

// ---- values ----

result_t StorageWalker::WriteValue(SerializationContext& context, const char* name, std::int32_t,
                                   const Variant* value, const MetaInfoField* field)
{
    StorageContext& storage = Storage(context);
    // A value that belongs to no field, such as the object's id, has no converter to pass.
    if (!field)
        return storage.node->SetValue(name, value, nullptr);
    // In a keyed element the key is already the name of the node, so WriteObjectElements clears
    // the flag and the key is not stored a second time as a value.
    if (IsKeyField(*field) && !storage.write_key_fields)
        return sOk;
    return storage.node->SetValue(name, value, field->converter);
}

result_t StorageWalker::ReadValue(SerializationContext& context, const char* name, std::int32_t,
                                  Variant* value, const MetaInfoField* field)
{
    StorageContext& storage = Storage(context);
    // No forgiveness here: a missing id comes back as the storage's failure even on a non-strict
    // read, which lets the walker judge it by skip_id.
    if (!field)
        return storage.node->GetValue(name, value, nullptr);
    // The counterpart of the skip in WriteValue: the variable stays as it is, and SetKeyFromName
    // fills the key once the element has been read.
    if (IsKeyField(*field) && !storage.write_key_fields)
        return sOk;
    const result_t result = storage.node->GetValue(name, value, field->converter);
    return Succeeded(result) ? sOk : ForgiveMissing(context, result);
}

result_t StorageWalker::EndReadObject(SerializationContext& context, result_t result)
{
    // The result of the whole object gets the same treatment as that of a single value, so a
    // missing-data code does not fail a non-strict read at this level.
    return ForgiveMissing(context, result);
}

// ---- nested objects ----

result_t StorageWalker::WriteNestedObject(SerializationContext& context, const char* name,
                                          std::int32_t, const void* object,
                                          const MetaInfo* descriptor, std::uint32_t mode)
{
    // The 1 keeps key fields as ordinary values: this node is named after a field, so a key left
    // out would be lost. Keyed container elements are the case that passes 0.
    return WriteNested(Storage(context), name, object, descriptor, mode, 1);
}

result_t StorageWalker::WriteNested(StorageContext& context, const char* name, const void* object,
                                    const MetaInfo* descriptor, std::uint32_t mode,
                                    std::uint8_t write_key_fields)
{
    objptr_t<IStorage> child;
    const result_t created = context.node->CreateChild(name, child.Ref());
    if (Failed(created))
        return created;
    // The node is created before this test, so a null pointer is stored as an empty child, which a
    // reader can tell from a child that is absent.
    if (mode == kNestedPolymorphic && !object)
        return created;
    StorageContext nested = ChildOf(context, child.get(), descriptor, nullptr, write_key_fields);
    return Serialize(nested, object, descriptor);
}

result_t StorageWalker::ReadNestedObject(SerializationContext& context, const char* name,
                                         std::int32_t, void** object, const MetaInfo** descriptor,
                                         const MetaInfoField&, std::uint32_t)
{
    return ReadNested(Storage(context), name, object, descriptor, 1);
}

result_t StorageWalker::ReadNested(StorageContext& context, const char* name, void** object,
                                   const MetaInfo** descriptor, std::uint8_t write_key_fields)
{
    objptr_t<IStorage> child;
    const result_t opened = context.node->OpenChild(name, child.Ref());
    // A missing node on a non-strict read is a success with *object and *descriptor untouched, so
    // callers must not take success as proof that an object was read.
    if (Failed(opened))
        return ForgiveMissing(context, opened);
    // *descriptor may be null here; Deserialize then finds the type by the stored id and reports
    // it through the same pointer.
    StorageContext nested = ChildOf(context, child.get(), *descriptor, nullptr, write_key_fields);
    const result_t result = Deserialize(nested, object, descriptor);
    return Succeeded(result) ? sOk : ForgiveMissing(context, result);
}

// ---- containers ----

result_t StorageWalker::WriteContainer(SerializationContext& context, const char* name,
                                       std::int32_t, const void* container,
                                       const MetaInfoField& field)
{
    // Both directions share ContainerNode, hence the cast; the container is resized and its
    // elements filled only when the last argument is false.
    return ContainerNode(Storage(context), name, const_cast<void*>(container), field, true);
}

result_t StorageWalker::ReadContainer(SerializationContext& context, const char* name,
                                      std::int32_t, void* container, const MetaInfoField& field)
{
    return ContainerNode(Storage(context), name, container, field, false);
}

result_t StorageWalker::ContainerNode(StorageContext& context, const char* name, void* container,
                                      const MetaInfoField& field, bool writing)
{
    objptr_t<IStorage> child;
    result_t result = writing ? context.node->CreateChild(name, child.Ref())
                              : context.node->OpenChild(name, child.Ref());
    // Unlike ReadNested, this returns a missing node as a failure, and skipping the field is left
    // to the field loop of a non-strict read.
    if (Failed(result))
        return result;
    // The new context has the container's node as its node and the container's own field as its
    // field. Its -1 element index is moved on by the element loops.
    StorageContext elements = ChildOf(context, child.get(), nullptr, &field, 1);
    if (!IsObjectElementKind(type_word::KindOf(EffectiveTypeWord(field))))
        result = PlainElements(elements, container, field, writing);
    else if (writing)
        result = WriteObjectElements(elements, container, field);
    else
        result = ReadObjectElements(elements, container, field);
    // A failure names the element it stopped at.
    if (Failed(result))
        context.element_index = elements.element_index;
    return result;
}

// A SerObjectPtr element carries its descriptor, whereas an id holder has only an id that must be
// looked up. Null means either an empty element or an unknown id, so a caller that needs the
// difference must look at the object first. The kind must not be the embedded one, as anything but
// a SerObjectPtr is read as an IdHolderRecord.
const MetaInfo* StorageWalker::PointerElementMetaInfo(const void* element, std::uint32_t kind)
{
    if (kind == type_word::kKindSerObjectPtr) {
        const auto& holder = *static_cast<const SerObjectPtr*>(element);
        return holder.get() ? holder.descriptor() : nullptr;
    }
    const auto& record = *static_cast<const IdHolderRecord*>(element);
    const MetaInfo* descriptor = nullptr;
    if (!record.object || Failed(GetMetaInfo(record.serialization_id, &descriptor)))
        return nullptr;
    return descriptor;
}

namespace {

const void* PointerElementObject(const void* element, std::uint32_t kind)
{
    return kind == type_word::kKindSerObjectPtr
               ? static_cast<const SerObjectPtr*>(element)->get()
               : static_cast<const IdHolderRecord*>(element)->object;
}

}  // namespace

result_t StorageWalker::WriteObjectElements(StorageContext& container, const void* elements,
                                            const MetaInfoField& field)
{
    // Only the container bit is cleared, so the element's word still holds the inline-array bit,
    // which the loop reads as a request to keep nulls.
    FieldCopy element_field(field, type_word::kContainer);
    const std::uint32_t word = EffectiveTypeWord(element_field);
    const std::uint32_t kind = type_word::KindOf(word);
    // When set, a null element leaves an empty node under its index, which preserves the
    // positions. When clear, nulls are dropped: three elements with a null in the middle give the
    // nodes 0000 and 0002, and a reader makes two elements of them.
    const bool keep_nulls = (word & type_word::kInlineArray) != 0;
    const ContainerOps* ops = ContainerOpsOf(field);
    std::uint32_t count = 0;
    result_t result = ops->GetCount(elements, &count);
    if (Failed(result) || count == 0)
        return result;
    // One descriptor and key serve all embedded elements. Elements held through pointers replace
    // both in each round, since their types may differ.
    const MetaInfo* static_descriptor = StaticElementMetaInfo(field);
    const MetaInfoField* static_key = static_descriptor ? FindKeyField(static_descriptor) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const IndexName name(i);
        // Set before the first step that can fail, so that ContainerNode can report the element.
        container.element_index = static_cast<std::int32_t>(i);
        void* element = nullptr;
        const result_t got = ops->GetElement(const_cast<void*>(elements), i, &element);
        if (Failed(got))
            return got;
        if (!element)
            break;
        const void* object = element;
        const MetaInfo* descriptor = static_descriptor;
        const MetaInfoField* key = static_key;
        if (kind != type_word::kKindEmbedded) {
            object = PointerElementObject(element, kind);
            if (!object) {
                if (keep_nulls) {
                    objptr_t<IStorage> empty;
                    container.node->CreateChild(name.text, empty.Ref());
                }
                continue;
            }
            descriptor = PointerElementMetaInfo(element, kind);
            // Without a descriptor the object's fields are unknown, for instance when neither
            // provider nor registry knows the id, and the whole container fails.
            if (!descriptor)
                return eUnspecifiedError;
            key = FindKeyField(descriptor);
        } else if ((word & type_word::kPointer) || !static_descriptor) {
            // An embedded element has no type information of its own, so it can be written only
            // with the static descriptor, and a pointer bit does not fit its layout.
            return eUnspecifiedError;
        }
        // A key replaces the index as the node's name: an element with the key alpha at position 2
        // is stored as alpha, not as 0002. The 0 then keeps the key out of the node's values,
        // while keyless elements pass 1.
        if (key) {
            string8_t text;
            result = KeyText(object, *key, text);
            if (Failed(result))
                return result;
            result = WriteNested(container, text.c_str(), object, descriptor, kNestedFixed, 0);
        } else {
            result = WriteNested(container, name.text, object, descriptor, kNestedFixed, 1);
        }
        if (Failed(result))
            return result;
    }
    return result;
}

result_t StorageWalker::PlainElements(StorageContext& container, void* elements,
                                      const MetaInfoField& field, bool writing)
{
    // With the container's bits gone, WriteField and ReadField take the record as one element
    // instead of entering the container again.
    FieldCopy element_field(field, ElementClearBits(field));
    const ContainerOps* ops = ContainerOpsOf(field);
    // A reader takes the count from the node: one value per element.
    std::uint32_t count = 0;
    result_t result =
        writing ? ops->GetCount(elements, &count) : container.node->GetValueCount(&count);
    if (Failed(result) || count == 0)
        return result;
    std::uint32_t element_size = 0;
    // The copy still has the size of the container field, so the element's own size replaces it
    // where the operations can tell it.
    if (Succeeded(ops->GetElementSize(&element_size)))
        element_field.field().size = element_size;
    if (!writing) {
        // The count comes from the stored data, so its cost is checked before memory is taken. At
        // 16 bytes an element, 16777216 elements just reach the limit of 268435456 bytes and one
        // more passes it.
        result = CheckReadAllocation(count, element_size);
        if (Succeeded(result))
            result = ops->Resize(elements, count);
        if (Failed(result))
            return result;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const IndexName name(i);
        void* element = nullptr;
        const result_t got = ops->GetElement(elements, i, &element);
        if (Succeeded(got) && element) {
            // The element is stored under its index, as 0000, 0001 and so on. The pointer leads
            // into this round's IndexName, so it is set anew each time and must not be kept beyond
            // the round.
            element_field.field().name = name.text;
            result = writing ? WriteField(container, element, element_field)
                             : ReadField(container, element, element_field);
        }
        if (Failed(got) || !element || Failed(result)) {
            // The index stays -1 while elements succeed and is set only where the loop stops, for
            // ContainerNode to pick up on a failure.
            container.element_index = static_cast<std::int32_t>(i);
            return Failed(got) ? got : result;
        }
    }
    return result;
}

result_t StorageWalker::ReadObjectElements(StorageContext& container, void* elements,
                                           const MetaInfoField& field)
{
    FieldCopy element_field(field, type_word::kContainer);
    const std::uint32_t word = EffectiveTypeWord(element_field);
    const std::uint32_t kind = type_word::KindOf(word);
    std::uint32_t count = 0;
    result_t result = container.node->GetChildCount(&count);
    // A node without children returns before Resize, so the container keeps what it holds.
    if (Failed(result) || count == 0)
        return result;
    const ContainerOps* ops = ContainerOpsOf(field);
    std::uint32_t element_size = 0;
    ops->GetElementSize(&element_size);
    // The number of child nodes is outside input too, so it meets the same bound as the value
    // count in PlainElements.
    result = CheckReadAllocation(count, element_size);
    if (Succeeded(result))
        result = ops->Resize(elements, count);
    if (Failed(result))
        return result;
    const MetaInfo* static_descriptor = StaticElementMetaInfo(field);
    const MetaInfoField* static_key = static_descriptor ? FindKeyField(static_descriptor) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        container.element_index = static_cast<std::int32_t>(i);
        char name[kChildNameSize];
        std::uint32_t size = sizeof name;
        // Children are taken by position and asked for their names, because keyed nodes are named
        // by key and dropped nulls leave gaps: the nodes 0000 and 0002 become elements 0 and 1.
        const result_t named = container.node->GetChildName(i, name, &size);
        if (Failed(named))
            return named;
        void* element = nullptr;
        if (Failed(ops->GetElement(elements, i, &element)) || !element)
            break;
        if (kind != type_word::kKindEmbedded) {
            // A second copy with no bits cleared, made only to carry this child's name, since
            // ReadFieldValue has no parameter for it.
            FieldCopy named_field(element_field, 0);
            named_field.field().name = name;
            result = ReadFieldValue(container, &element, named_field);
            if (Failed(result)) {
                // A non-strict read steps over an element whose type is unknown. The result is
                // reset so that a skipped last element does not make the whole container fail.
                if (container.strict || result != eMetaInfoNotFound)
                    return result;
                result = sOk;
                continue;
            }
            // The object's type is known only after the read, so the descriptor is taken from the
            // filled element. An element that is still null has neither descriptor nor key, and
            // the step below is passed over.
            const MetaInfo* descriptor = PointerElementMetaInfo(element, kind);
            const MetaInfoField* key = descriptor ? FindKeyField(descriptor) : nullptr;
            if (key) {
                result = SetKeyFromName(const_cast<void*>(PointerElementObject(element, kind)),
                                        *key, name);
                if (Failed(result))
                    return result;
            }
            continue;
        }
        if ((word & type_word::kPointer) || !static_descriptor)
            return eUnspecifiedError;
        if (static_key) {
            // Checked before the read, so a key of an unusable type is refused before the element
            // is changed.
            const result_t checked = CheckKeyField(*static_key);
            if (Failed(checked))
                return checked;
        }
        const MetaInfo* descriptor = static_descriptor;
        // The element already lies in the container, so its address goes in as an existing object
        // and is read in place. The 0 for a keyed type makes ReadValue leave the key alone.
        result = ReadNested(container, name, &element, &descriptor, static_key ? 0 : 1);
        if (Failed(result))
            return result;
        if (static_key) {
            // The name of the node is the one place where WriteObjectElements put the key of such
            // an element.
            result = SetKeyFromName(element, *static_key, name);
            if (Failed(result))
                return result;
        }
    }
    return result;
}

// ---- hooks and failures ----

namespace {

// The hook must not be null; both callers test it first. The bit and a version above 1 are needed
// together, so a version 1 hook with the bit set is still called through Save and Load. The bit is
// read from the field's own word, not from the effective one.
bool ExtendedHook(const MetaInfoField& field)
{
    return (field.type_word & type_word::kExtendedHook) && field.hook->GetVersion() > 1;
}

}  // namespace

result_t StorageWalker::WriteWithHook(SerializationContext& context, const void* value,
                                      const MetaInfoField& field)
{
    if (!field.hook)
        return eNotImplemented;
    // The hook works on the node of the current object, not on a child made for the field, so what
    // it stores lies beside the other fields.
    IStorage* node = Storage(context).node;
    return ExtendedHook(field) ? field.hook->SaveV2(locator(), value, node)
                               : field.hook->Save(value, node);
}

result_t StorageWalker::ReadWithHook(SerializationContext& context, void* value,
                                     const MetaInfoField& field)
{
    if (!field.hook)
        return eNotImplemented;
    IStorage* node = Storage(context).node;
    // The hook gets the address of this local pointer, so it has to fill the value in place; a
    // replaced pointer would not reach the caller.
    void* destination = value;
    return ExtendedHook(field) ? field.hook->LoadV2(locator(), &destination, node)
                               : field.hook->Load(&destination, node);
}

result_t StorageWalker::OnFieldError(SerializationContext& context, const MetaInfo* descriptor,
                                     const MetaInfoField& field, result_t result)
{
    // With no slot there is nobody to read a record, so none is made. The answer is sOk either
    // way; the field's failure is in the result passed in.
    if (!context.failures)
        return sOk;
    // The record takes its details from the context while that is still alive. The element index
    // is -1 unless a container loop, or ContainerNode after a failure, has set it.
    objptr_t<SerializationError> record(new SerializationError(
        locator(), result, Storage(context).node, descriptor, &field, context.element_index));
    SerializationError::Append(context.failures, record.get());
    return sOk;
}

// ---- the serializer ----

StorageSerializer::StorageSerializer(IServiceLocator* locator)
    : StorageSerializer(locator, nullptr, true)
{
}

// The one-argument form comes here with no provider and the registry switched on, so its types are
// found through the registry alone.
StorageSerializer::StorageSerializer(IServiceLocator* locator, IMetaInfoProvider* provider,
                                     bool use_registry)
    : ObjectRootEx(locator), walker_(locator, provider, use_registry)
{
}

namespace {

// Bits other than these two have no effect here. Flags of 0, as the short overloads pass, mean
// that ids are written and expected, and that missing data is forgiven.
StorageContext TopContext(IStorage& storage, const MetaInfo* descriptor, std::uint32_t flags,
                          ISerializationError** failures)
{
    StorageContext context;
    context.descriptor = descriptor;
    context.skip_id = (flags & storage_flags::kSkipId) ? 1 : 0;
    context.strict = (flags & storage_flags::kStrict) ? 1 : 0;
    context.failures = failures;
    context.node = &storage;
    return context;
}

}  // namespace

result_t StorageSerializer::Write(const ObjectDescriptorPair& object, IStorage& storage,
                                  std::uint32_t flags, ISerializationError** failures)
{
    // The overloads leave the descriptor unchecked, so a null one is caught here for all of them.
    if (!object.descriptor)
        return eInvalidArg;
    StorageContext context = TopContext(storage, object.descriptor, flags, failures);
    return walker_.Serialize(context, object.object, object.descriptor);
}

result_t StorageSerializer::Read(SerObjectPtr& holder, IStorage& storage, std::uint32_t flags,
                                 ISerializationError** failures)
{
    void* object = holder.get();
    const MetaInfo* descriptor = holder.descriptor();
    StorageContext context = TopContext(storage, descriptor, flags, failures);
    // An object already in the holder is read in place, so fields read before a failure keep their
    // new values. With an empty holder the walker creates the object.
    const result_t result = walker_.Deserialize(context, &object, &descriptor);
    // Only a newly made object is attached; one that was there keeps its ownership. The walker's
    // allocator goes with it because the object's memory came from there and has to return there.
    if (Succeeded(result) && holder.empty() && object)
        holder.Attach(object, descriptor, walker_.allocator());
    return result;
}

result_t StorageSerializer::Serialize(IStorage* storage, const void* object,
                                      const MetaInfo* descriptor)
{
    return CallGuarded([&] {
        // A null argument is thrown with its place rather than returned as a code, and the
        // exception meets CallGuarded before the caller.
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kSerializeStorageLine);
        if (!object)
            throw CheckFailedException(kStorageSerializerSource, kSerializeObjectLine);
        return Write(ObjectDescriptorPair{object, descriptor}, *storage, 0, nullptr);
    });
}

result_t StorageSerializer::Serialize(const ObjectDescriptorPair& object, IStorage* storage)
{
    return CallGuarded([&] {
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kSerializePairStorageLine);
        if (!object.object)
            throw CheckFailedException(kStorageSerializerSource, kSerializePairObjectLine);
        return Write(object, *storage, 0, nullptr);
    });
}

result_t StorageSerializer::Deserialize(IStorage* storage, void** object,
                                        const MetaInfo* descriptor)
{
    return CallGuarded([&] {
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kDeserializeStorageLine);
        if (!object)
            return eInvalidArg;
        // Read through a holder that owns nothing: the caller keeps what was there, and takes
        // what was made.
        SerObjectPtr holder(*object, descriptor, nullptr);
        const result_t result = Read(holder, *storage, 0, nullptr);
        // Both branches empty the holder. After a success it may own a new object, which must pass
        // to the caller; after a failure its destructor must not touch the caller's object.
        // *object changes only on success.
        if (Succeeded(result))
            *object = holder.Detach();
        else
            holder.Detach();
        return result;
    });
}

result_t StorageSerializer::Deserialize(SerObjectPtr& holder, IStorage* storage)
{
    return CallGuarded([&] {
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kDeserializeHolderStorageLine);
        return Read(holder, *storage, 0, nullptr);
    });
}

result_t StorageSerializer::Serialize(const ObjectDescriptorPair& object, IStorage* storage,
                                      std::uint32_t flags, ISerializationError** error)
{
    // The contexts record into this local chain rather than into the caller's slot. Records of
    // fields that failed in a call that still succeeds therefore do not reach the caller.
    FailureChainHead chain(error);
    result_t result = sOk;
    try {
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kSerialize2StorageLine);
        if (!object.object)
            throw CheckFailedException(kStorageSerializerSource, kSerialize2ObjectLine);
        result = Write(object, *storage, flags, chain.slot());
    } catch (...) {
        // This return leaves before HandOver, so a call that ends in an exception is reported by
        // its result alone.
        return TraceCurrentException(GetTracer(), kTraceError, nullptr);
    }
    // A success leaves the caller's slot alone.
    if (Failed(result))
        chain.HandOver();
    return result;
}

result_t StorageSerializer::Deserialize(SerObjectPtr& holder, IStorage* storage,
                                        std::uint32_t flags, ISerializationError** error)
{
    FailureChainHead chain(error);
    result_t result = sOk;
    try {
        if (!storage)
            throw CheckFailedException(kStorageSerializerSource, kDeserialize2StorageLine);
        // The holder may be empty or filled, as in the short overload; what differs is that the
        // caller's flags and the local failure chain go into the top context.
        result = Read(holder, *storage, flags, chain.slot());
    } catch (...) {
        return TraceCurrentException(GetTracer(), kTraceError, nullptr);
    }
    // A success leaves the caller's slot alone.
    if (Failed(result))
        chain.HandOver();
    return result;
}

}  // namespace orx
