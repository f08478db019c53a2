/*
 * Walks an object's table of field descriptions and turns each field into named values for a
 * storage, or fills the fields from such values again. Serialize and Deserialize handle the type
 * id first and then pass to WriteObject and ReadObject, which loop over the descriptor's fields up
 * to a terminator entry. Both directions run a field through the same WalkField template, which
 * peels off one layer of the type word at a time (hook, indirection, container, marks, pointer)
 * until a plain value is left for WriteFieldValue or ReadFieldValue. The SerializationContext
 * carries the current field, the nesting depth and the strictness through the walk. Descriptors
 * are found through the provider or the registry, so one of them must be there before either entry
 * point does any work.
 */
#include "serializer_base.h"

#include <cstring>

#include "orx/trace_message.h"

namespace orx {

namespace {

// A field without a name yields an empty string, so callers can append to the result or pass it on
// without a null test.
const char* NameOf(const MetaInfoField& field) { return field.name ? field.name : ""; }

// The field's name followed by a suffix ("_enabled", "_initialized", "_type").
string8_t SuffixedName(const MetaInfoField& field, const char* suffix)
{
    // A field "size" with the suffix "_type" gives "size_type". Writer and reader both build their
    // companion names here, which keeps the two sides in agreement.
    string8_t name(NameOf(field));
    name.append(suffix, static_cast<std::uint32_t>(std::strlen(suffix)));
    return name;
}

// The read failures that mean "this field is not stored" to a non-strict reader.
bool MeansAbsent(result_t result)
{
    return result == eFileNotFound || result == ePathNotFound || result == eNotFound ||
           result == eMetaInfoNotFound || result == eMethodNotFound;
}

bool IdAbsent(result_t result)
{
    // Narrower than MeansAbsent: eMetaInfoNotFound and eMethodNotFound stay errors for an id,
    // since only a missing entry may be taken for a null pointer.
    return result == eFileNotFound || result == eNotFound || result == ePathNotFound;
}

// Copies the bytes instead of dereferencing a cast pointer, so the address need not be aligned for
// T and no aliasing rule is broken.
template <class T>
T Load(const void* value)
{
    T out;
    std::memcpy(&out, value, sizeof out);
    return out;
}

// A Variant of `tag` holding a copy of the simple value at `value`.
void LoadSimpleValue(Variant& out, variant_tag_t tag, const void* value)
{
    // The strings and the byte range are class objects and are reached through their own type; the
    // numbers go through Load. A tag without a case leaves `out` as it was.
    switch (tag) {
    case vtBool: out.Set<vtBool>(Load<std::uint8_t>(value)); break;
    case vtInt8: out.Set<vtInt8>(Load<std::int8_t>(value)); break;
    case vtUInt8: out.Set<vtUInt8>(Load<std::uint8_t>(value)); break;
    case vtInt16: out.Set<vtInt16>(Load<std::int16_t>(value)); break;
    case vtUInt16: out.Set<vtUInt16>(Load<std::uint16_t>(value)); break;
    case vtInt32: out.Set<vtInt32>(Load<std::int32_t>(value)); break;
    case vtUInt32: out.Set<vtUInt32>(Load<std::uint32_t>(value)); break;
    case vtInt64: out.Set<vtInt64>(Load<std::int64_t>(value)); break;
    case vtUInt64: out.Set<vtUInt64>(Load<std::uint64_t>(value)); break;
    case vtDouble: out.Set<vtDouble>(Load<double>(value)); break;
    case vtDateTime: out.Set<vtDateTime>(Load<std::int64_t>(value)); break;
    case vtString8: out.Set<vtString8>(*static_cast<const string8_t*>(value)); break;
    case vtString16: out.Set<vtString16>(*static_cast<const string_t*>(value)); break;
    case vtByteRange: out.Set<vtByteRange>(*static_cast<const ByteRange*>(value)); break;
    default: break;
    }
}

// A Variant tag that must not be written as a field value: interfaces, caller memory and
// vectors other than the byte vector.
bool IsUnwritableVariantTag(variant_tag_t tag)
{
    // vtByteVector carries the vector flag too, so it has to be exempted by name.
    return tag == vtInterface || tag == vtByteRange ||
           ((tag & vtVectorFlag) != 0 && tag != vtByteVector);
}

// The field record under which a Variant's described object travels: "value", kind 3.
MetaInfoField VariantObjectField(const MetaInfoField& field)
{
    // Starting from a copy keeps the outer field's code. The hook is cleared because it belongs to
    // the Variant field and must not run for the object inside, and the empty type record makes
    // the changed type word the one that counts.
    MetaInfoField value_field = field;
    value_field.name = "value";
    value_field.type_word = type_word::kKindSerObjectPtr;
    value_field.hook = nullptr;
    value_field.type_record = {};
    return value_field;
}

// One more object level for the time of a read.
class DepthStep {
public:
    // The destructor takes the level back on each way out of ReadObject, early returns included.
    // The context is held by reference and must outlive the step.
    explicit DepthStep(SerializationContext& context) : context_(context) { ++context_.depth; }
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;
    ~DepthStep() { --context_.depth; }

private:
    SerializationContext& context_;
};

}  // namespace

// Bounds an element count before memory is reserved for it. Dividing the limit avoids the overflow
// that count * size could have: with 4-byte elements, counts up to kMaxReadAllocation / 4 pass. An
// element size of 0 is counted as 1, which also keeps the division valid.
result_t CheckReadAllocation(std::uint64_t count, std::uint32_t element_size)
{
    const std::uint64_t size = element_size ? element_size : 1;
    return count > kMaxReadAllocation / size ? eInsufficientResources : sOk;
}

// The record pointer is part of the test, so after a true result callers may dereference
// type_record.record without checking it again.
bool IsDescribedThroughRecord(const MetaInfoField& field)
{
    const bool described = (field.type_word & type_word::kDescribed) != 0 ||
                           (field.type_word & type_word::kLowBits) == type_code::kDescribed;
    return described && field.type_record.record != nullptr;
}

// For a described field the ops come from its record, otherwise straight from the field. The
// result can be null; WalkField refuses such a container with eInvalidType.
const ContainerOps* ContainerOpsOf(const MetaInfoField& field)
{
    if (IsDescribedThroughRecord(field))
        return field.type_record.record->container_ops;
    return field.type_record.container_ops;
}

// The whole kContainerBits mask must be set. An int8 field with only some of these bits is no
// container of elements here and is left to the simple-value code.
bool IsByteArrayContainer(const MetaInfoField& field)
{
    return field.code == type_code::kInt8 &&
           (EffectiveTypeWord(field) & type_word::kContainerBits) == type_word::kContainerBits;
}

// Gives the bits to strip from a container field to get the field of one element. A byte array
// container loses only kContainer and keeps the rest of the mask, so its element is still seen as
// an array; other containers lose the whole mask.
std::uint32_t ElementClearBits(const MetaInfoField& field)
{
    return IsByteArrayContainer(field) ? type_word::kContainer : type_word::kContainerBits;
}

// Makes a private copy of a field with some type bits removed. In a described field the bits sit
// in the shared record, so the record is copied too and the shared one stays unchanged. The copied
// field then points into this object, so it must not be used after the FieldCopy is gone; a
// temporary passed as an argument lives until the call returns.
FieldCopy::FieldCopy(const MetaInfoField& field, std::uint32_t clear_bits) : field_(field)
{
    if (IsDescribedThroughRecord(field)) {
        record_ = *field.type_record.record;
        record_.type_word &= ~clear_bits;
        field_.type_record = &record_;
    } else {
        field_.type_word &= ~clear_bits;
    }
}

SerializerBase::SerializerBase(IServiceLocator* locator, IMetaInfoProvider* provider,
                               bool use_registry)
    : locator_(locator), provider_(provider), use_registry_(use_registry)
{
    // Without a locator the service pointers stay empty, and lookups then depend on the provider
    // alone.
    if (!locator)
        return;
    // A service that cannot be had is not reported: its member stays empty. For the registry this
    // shows up later, when CanLookUp returns false.
    auto take = [locator](iid_t id, auto& member) {
        void* service = nullptr;
        if (Succeeded(locator->GetInterface(id, 0, &service)) && service)
            *member.Ref() = static_cast<typename std::decay_t<decltype(member)>::interface_type*>(
                service);
    };
    if (use_registry_)
        take(IMetaInfoRegistry::service_id, registry_);
    take(IAllocator::service_id, allocator_);
    take(ITracer::service_id, tracer_);
}

// The explicit resets fix the order of release, whatever order the members are declared in.
SerializerBase::~SerializerBase()
{
    provider_.reset();
    tracer_.reset();
    allocator_.reset();
    registry_.reset();
}

// The registry counts only if its use was asked for and the constructor really got it.
bool SerializerBase::CanLookUp() const { return provider_ || (use_registry_ && registry_); }

// Writes the type id as "unique_id" ahead of the fields, unless the context asks to leave it out.
// The descriptor is dereferenced without a test, so it must not be null.
result_t SerializerBase::Serialize(SerializationContext& context, const void* object,
                                   const MetaInfo* descriptor)
{
    if (!CanLookUp())
        return eNotInitialized;
    if (!context.skip_id) {
        Variant id;
        id.Set<vtUInt32>(descriptor->serialization_id);
        const result_t result = WriteValue(context, "unique_id", -1, &id, nullptr);
        if (Failed(result))
            return result;
    }
    return WriteObject(context, descriptor, object, false);
}

// Works in two modes. With a descriptor given, the stored id is only compared with it; without
// one, the id selects the descriptor, which is handed back to the caller along with the object
// that ReadObject creates.
result_t SerializerBase::Deserialize(SerializationContext& context, void** object,
                                     const MetaInfo** descriptor)
{
    // The stored id must not decide what the caller's object is taken for.
    if (*object && !*descriptor)
        return eInvalidArg;
    if (!CanLookUp())
        return eNotInitialized;
    std::uint32_t id = 0;
    Variant stored;
    // The Variant refers to the local `id`, so ReadValue stores straight into it.
    stored.SetReference<vtUInt32>(&id);
    const result_t read = ReadValue(context, "unique_id", -1, &stored, nullptr);
    // A nested object without an id, below a field that may hold any type, is how a null pointer
    // appears. It is a success that leaves *object and *descriptor as they came in, and the caller
    // sees the absence from that.
    if (context.parent && context.parent->field && IdAbsent(read) && !context.skip_id) {
        const std::uint32_t kind = type_word::KindOf(EffectiveTypeWord(*context.parent->field));
        if (kind == type_word::kKindIdHolder || kind == type_word::kKindSerObjectPtr)
            return sOk;
    }
    // An id that can be read must match even if skip_id is set, and a mismatch is refused before
    // the object is touched. Only a failed id read is forgiven under skip_id.
    if (*descriptor) {
        if (Succeeded(read))
            return id == (*descriptor)->serialization_id
                       ? ReadObject(context, *descriptor, object, false)
                       : eNotMatched;
        return context.skip_id ? ReadObject(context, *descriptor, object, false) : read;
    }
    // Without a descriptor the id is the only source of the type, so skip_id cannot excuse a
    // failed read here.
    if (Failed(read))
        return read;
    const MetaInfo* found = nullptr;
    if (Failed(GetMetaInfo(id, &found)) || !found)
        return eMetaInfoNotFound;
    *descriptor = found;
    return ReadObject(context, found, object, false);
}

// The defaults of the bracketing steps do nothing, and each End step passes the result of its walk
// through. An override of an End step can therefore replace the outcome.
result_t SerializerBase::BeginSerialize(SerializationContext&) { return sOk; }
result_t SerializerBase::EndSerialize(SerializationContext&, result_t result) { return result; }
result_t SerializerBase::BeginDeserialize(SerializationContext&) { return sOk; }
result_t SerializerBase::EndDeserialize(SerializationContext&, result_t result) { return result; }
result_t SerializerBase::BeginWriteObject(SerializationContext&) { return sOk; }
result_t SerializerBase::EndWriteObject(SerializationContext&, result_t result) { return result; }
result_t SerializerBase::BeginReadObject(SerializationContext&) { return sOk; }
result_t SerializerBase::EndReadObject(SerializationContext&, result_t result) { return result; }

result_t SerializerBase::WriteObject(SerializationContext& context, const MetaInfo* descriptor,
                                     const void* object, bool)
{
    BeginWriteObject(context);
    result_t result = sOk;
    for (const MetaInfoField* field = descriptor->fields;
         field->type_word != type_word::kTerminator; ++field) {
        // Published in the context because code further down needs it: Deserialize of a nested
        // object looks at context.parent->field to judge a missing id.
        context.field = field;
        result = WriteFieldAt(context, object, *field);
        // eMethodNotFound is what WriteSimpleField returns for a type code beyond the table. Such
        // a field is passed over and does not end the walk.
        if (result == eMethodNotFound)
            result = sOk;
        // The first real failure ends the loop. OnFieldError is only told about it, and its own
        // result is not used.
        if (Failed(result)) {
            OnFieldError(context, descriptor, *field, result);
            break;
        }
    }
    // Reached after a failure as well, so the End step runs for each walk that was begun.
    return EndWriteObject(context, result);
}

result_t SerializerBase::ReadObject(SerializationContext& context, const MetaInfo* descriptor,
                                    void** object, bool)
{
    // Tested before anything is created, so a refusal leaves nothing to undo. Base parts also come
    // through here and use up a level each.
    if (context.depth >= kMaxObjectDepth)
        return eInsufficientResources;
    const DepthStep step(context);
    // Remembers who owns the object: one created here is destroyed again on failure, while one
    // supplied by the caller is left as far as it was read.
    const bool created = *object == nullptr;
    if (created) {
        const result_t result = CreateObject(context, descriptor, object);
        if (Failed(result))
            return result;
    }
    BeginReadObject(context);
    result_t result = sOk;
    for (const MetaInfoField* field = descriptor->fields;
         field->type_word != type_word::kTerminator; ++field) {
        context.field = field;
        result = ReadFieldAt(context, *object, *field);
        if (result == sOk)
            continue;
        // A success code other than sOk fits neither branch, so the loop simply goes on. An absent
        // field is reset to sOk and keeps the value it had, so that it cannot become the result of
        // the whole object when it is the last field.
        if (SkipsMissingField(context, result)) {
            result = sOk;
        } else if (Failed(result)) {
            OnFieldError(context, context.descriptor, *field, result);
            break;
        }
    }
    const result_t ended = EndReadObject(context, result);
    // Positive results are flattened to sOk; zero and negative ones pass unchanged. A field's
    // sFalse in last place thus does not leak out as the object's result.
    const result_t outcome = ended <= 0 ? ended : sOk;
    if (created && Failed(outcome)) {
        DestroyObject(descriptor, *object);
        *object = nullptr;
    }
    return outcome;
}

result_t SerializerBase::WriteFieldAt(SerializationContext& context, const void* object,
                                      const MetaInfoField& field)
{
    return WriteField(context, static_cast<const std::uint8_t*>(object) + field.offset, field);
}

result_t SerializerBase::ReadFieldAt(SerializationContext& context, void* object,
                                     const MetaInfoField& field)
{
    return ReadField(context, static_cast<std::uint8_t*>(object) + field.offset, field);
}

namespace {

// The hook forms of a field whose own word marks a described container that is not a value
// type skip the container step once the hook declined.
bool HookSkipsContainer(const MetaInfoField& field)
{
    return (field.type_word & type_word::kContainer) != 0 &&
           (field.type_word & type_word::kDescribed) != 0 &&
           (field.type_word & type_word::kLowBits) != type_code::kDescribed;
}

// The size of the value in front of an enabled byte.
std::uint32_t SizeBeforeEnabledByte(const MetaInfoField& field)
{
    // The size of an undescribed field includes the byte: a field of size 5 has a value of 4 bytes
    // and its enabled byte at offset 4. A described record's size already stops short of it.
    return IsDescribedThroughRecord(field) ? field.type_record.record->size : field.size - 1;
}

// The pointer stored at `value`, which a pointer field holds.
void* StoredPointer(const void* value) { return Load<void*>(value); }

}  // namespace

namespace {

// The two directions of the field walk: each step of a field as writing and as reading do it.
struct WriteSteps {
    using Value = const void*;

    static result_t Hook(SerializerBase& walker, SerializationContext& context, Value value,
                         const MetaInfoField& field)
    {
        return walker.WriteWithHook(context, value, field);
    }
    static result_t Field(SerializerBase& walker, SerializationContext& context, Value value,
                          const MetaInfoField& field)
    {
        return walker.WriteField(context, value, field);
    }
    static result_t Container(SerializerBase& walker, SerializationContext& context, Value value,
                              const MetaInfoField& field)
    {
        return walker.WriteContainer(context, NameOf(field), static_cast<std::int32_t>(field.code),
                                     value, field);
    }
    // The byte behind the value of an enabled-marked field.
    static result_t EnabledByte(SerializerBase& walker, SerializationContext& context,
                                Value value, std::uint32_t size, const MetaInfoField& field)
    {
        Variant enabled;
        enabled.Set<vtBool>(static_cast<const std::uint8_t*>(value)[size]);
        return walker.WriteValue(context, SuffixedName(field, "_enabled").c_str(),
                                 static_cast<std::int32_t>(field.code), &enabled, &field);
    }
    static result_t Initialized(SerializerBase& walker, SerializationContext& context,
                                Value value, const MetaInfoField& field)
    {
        // The mark lies directly behind the value, at the offset given by the record's size.
        const std::uint8_t mark =
            static_cast<const std::uint8_t*>(value)[field.type_record.record->size];
        Variant initialized;
        initialized.Set<vtBool>(mark);
        result_t result =
            walker.WriteValue(context, SuffixedName(field, "_initialized").c_str(),
                              static_cast<std::int32_t>(field.code), &initialized, &field);
        // The mark is written in either case, but the value only if it is set, because unset
        // storage holds no constructed object. Clearing kInitializedMark in the copy keeps
        // WriteField from arriving at this step again.
        if (Succeeded(result) && mark)
            result =
                walker.WriteField(context, value, FieldCopy(field, type_word::kInitializedMark));
        return result;
    }
    static result_t Plain(SerializerBase& walker, SerializationContext& context, Value value,
                          const MetaInfoField& field)
    {
        return walker.WriteFieldValue(context, value, field);
    }
};

struct ReadSteps {
    using Value = void*;

    static result_t Hook(SerializerBase& walker, SerializationContext& context, Value value,
                         const MetaInfoField& field)
    {
        return walker.ReadWithHook(context, value, field);
    }
    static result_t Field(SerializerBase& walker, SerializationContext& context, Value value,
                          const MetaInfoField& field)
    {
        return walker.ReadField(context, value, field);
    }
    static result_t Container(SerializerBase& walker, SerializationContext& context, Value value,
                              const MetaInfoField& field)
    {
        return walker.ReadContainer(context, NameOf(field), static_cast<std::int32_t>(field.code),
                                    value, field);
    }
    static result_t EnabledByte(SerializerBase& walker, SerializationContext& context,
                                Value value, std::uint32_t size, const MetaInfoField& field)
    {
        Variant enabled;
        // A reference into the object: the read byte lands directly behind the value, with no copy
        // back.
        enabled.SetReference<vtBool>(static_cast<std::uint8_t*>(value) + size);
        return walker.ReadValue(context, SuffixedName(field, "_enabled").c_str(),
                                static_cast<std::int32_t>(field.code), &enabled, &field);
    }
    // A value that becomes initialized is constructed before it is read; one that stops being
    // initialized is destroyed.
    static result_t Initialized(SerializerBase& walker, SerializationContext& context,
                                Value value, const MetaInfoField& field)
    {
        const FieldTypeRecord& record = *field.type_record.record;
        std::uint8_t& mark = static_cast<std::uint8_t*>(value)[record.size];
        // Has to be saved before the read, since `initialized` refers to the same byte and
        // ReadValue overwrites it.
        const std::uint8_t old_mark = mark;
        Variant initialized;
        initialized.SetReference<vtBool>(&mark);
        result_t result =
            walker.ReadValue(context, SuffixedName(field, "_initialized").c_str(),
                             static_cast<std::int32_t>(field.code), &initialized, &field);
        if (Failed(result))
            return result;
        // Old mark 0 and new 1 constructs and then reads; 1 and 1 reads over the living value; 1
        // and 0 destroys; 0 and 0 does nothing. Constructing again over a living value would lose
        // what it owns, hence the test of the old mark.
        if (mark) {
            if (!old_mark && record.value_ops)
                record.value_ops->Construct(value, nullptr);
            result =
                walker.ReadField(context, value, FieldCopy(field, type_word::kInitializedMark));
        } else if (old_mark && record.value_ops) {
            record.value_ops->Destroy(value);
        }
        return result;
    }
    static result_t Plain(SerializerBase& walker, SerializationContext& context, Value value,
                          const MetaInfoField& field)
    {
        // ReadFieldValue wants the address of a pointer. It gets that of this local parameter, so
        // a change to the pointer itself would not reach the object.
        return walker.ReadFieldValue(context, &value, field);
    }
};

// The steps of one field, in the same order for both directions, so that a read mirrors the
// write call for call.
template <class Steps>
result_t WalkField(SerializerBase& walker, SerializationContext& context,
                   typename Steps::Value value, const MetaInfoField& field)
{
    // Each layer is removed through a FieldCopy and the shorter field is sent through the walk
    // again, so the recursion ends once no layer bit is left. The copy keeps the hook, so a hook
    // that declined is asked again for the stripped field.
    bool container_step = true;
    if (field.hook) {
        const result_t result = Steps::Hook(walker, context, value, field);
        // Only eNotImplemented means that the hook declined. Any other result, success or failure,
        // is the final one for the field.
        if (result != eNotImplemented)
            return result;
        container_step = !HookSkipsContainer(field);
    }
    const std::uint32_t word = EffectiveTypeWord(field);
    // Resolved before the container and mark steps, so containers and marks are looked for at the
    // target. kPointer, handled last, works the other way round: its marks lie beside the pointer
    // itself.
    if (word & type_word::kIndirect) {
        // A null pointer field has no value; it is refused, never followed.
        void* target = StoredPointer(value);
        if (!target)
            return eInvalidArg;
        return Steps::Field(walker, context, target, FieldCopy(field, type_word::kIndirect));
    }
    // An int8 field lacking the full set of container bits passes by here and comes to the plain
    // step, where the simple-field code has block forms for byte vectors and inline arrays.
    if (container_step && (word & type_word::kContainerBits) &&
        (field.code != type_code::kInt8 || IsByteArrayContainer(field))) {
        if (!field.type_record.record || !ContainerOpsOf(field))
            return eInvalidType;
        return Steps::Container(walker, context, value, field);
    }
    if (word & type_word::kEnabledMark) {
        const std::uint32_t size = SizeBeforeEnabledByte(field);
        // The copy's size is cut down to the value alone. An inline byte array takes its range
        // from field.size and would otherwise include the enabled byte as data.
        FieldCopy copy(field, type_word::kEnabledMark);
        copy.field().size = size;
        const result_t result = Steps::Field(walker, context, value, copy);
        if (Failed(result))
            return result;
        // The byte follows its value in the storage in both directions; a storage that depends on
        // order would break if only one side changed this.
        return Steps::EnabledByte(walker, context, value, size, field);
    }
    if (word & type_word::kInitializedMark)
        return Steps::Initialized(walker, context, value, field);
    if (!(word & type_word::kPointer))
        return Steps::Plain(walker, context, value, field);
    void* target = StoredPointer(value);
    if (!target)
        return eInvalidArg;
    return Steps::Field(walker, context, target, FieldCopy(field, type_word::kPointer));
}

}  // namespace

result_t SerializerBase::WriteField(SerializationContext& context, const void* value,
                                    const MetaInfoField& field)
{
    return WalkField<WriteSteps>(*this, context, value, field);
}

result_t SerializerBase::ReadField(SerializationContext& context, void* value,
                                   const MetaInfoField& field)
{
    return WalkField<ReadSteps>(*this, context, value, field);
}

// Prefers the descriptor cell of the field's record and falls back to a lookup by type code when
// the cell is missing or still holds null. On success *out is not null, so callers need not test
// it.
result_t SerializerBase::GetNestedMetaInfo(const MetaInfoField& field, const MetaInfo** out)
{
    if (IsDescribedThroughRecord(field)) {
        const MetaInfo* const* cell = field.type_record.record->descriptor_cell;
        if (cell && *cell) {
            *out = *cell;
            return sOk;
        }
    }
    *out = nullptr;
    if (Failed(GetMetaInfo(field.code, out)) || !*out)
        return eMetaInfoNotFound;
    return sOk;
}

// Asks the container's ops first and then looks up the element's type code. Failure is reported as
// null, not as a result code.
const MetaInfo* SerializerBase::StaticElementMetaInfo(const MetaInfoField& field)
{
    const MetaInfo* descriptor = nullptr;
    const ContainerOps* ops = ContainerOpsOf(field);
    if (ops && Succeeded(ops->GetElementMetaInfo(&descriptor)) && descriptor)
        return descriptor;
    return Succeeded(GetMetaInfo(field.code, &descriptor)) ? descriptor : nullptr;
}

// Chooses by the kind in the type word: embedded objects have a type fixed by the field, the two
// holder kinds take it from the stored object, base parts are merged into the current object, and
// the rest are simple values.
result_t SerializerBase::WriteFieldValue(SerializationContext& context, const void* value,
                                         const MetaInfoField& field)
{
    const char* name = NameOf(field);
    const auto code = static_cast<std::int32_t>(field.code);
    const MetaInfo* nested = nullptr;
    switch (type_word::KindOf(EffectiveTypeWord(field))) {
    case type_word::kKindEmbedded:
        if (Failed(GetNestedMetaInfo(field, &nested)))
            return eMetaInfoNotFound;
        return WriteNestedObject(context, name, code, value, nested, kNestedFixed);
    case type_word::kKindIdHolder: {
        const auto& record = *static_cast<const IdHolderRecord*>(value);
        // An empty holder is still passed on, with neither object nor descriptor, so that the
        // storage can express the null.
        if (!record.object)
            return WriteNestedObject(context, name, code, nullptr, nullptr, kNestedPolymorphic);
        if (Failed(GetMetaInfo(record.serialization_id, &nested)) || !nested)
            return eMetaInfoNotFound;
        return WriteNestedObject(context, name, code, record.object, nested,
                                 kNestedPolymorphic);
    }
    case type_word::kKindSerObjectPtr: {
        const auto& holder = *static_cast<const SerObjectPtr*>(value);
        // An object without its descriptor cannot be walked.
        if (holder.get() && !holder.descriptor())
            return eInvalidArg;
        return WriteNestedObject(context, name, code, holder.get(),
                                 holder.get() ? holder.descriptor() : nullptr,
                                 kNestedPolymorphic);
    }
    case type_word::kKindBasePart:
        if (Failed(GetNestedMetaInfo(field, &nested)))
            return eMetaInfoNotFound;
        // No nested object is opened: the base's fields are written in the same context, next to
        // those of the derived type.
        return WriteObject(context, nested, value, true);
    default:
        return WriteSimpleField(context, value, field);
    }
}

// The counterpart of WriteFieldValue. For the holder kinds it compares the state before and after
// the nested read: a new object is adopted, a vanished one is released, and one that stays was
// read in place.
result_t SerializerBase::ReadFieldValue(SerializationContext& context, void** value,
                                        const MetaInfoField& field)
{
    const char* name = NameOf(field);
    const auto code = static_cast<std::int32_t>(field.code);
    const MetaInfo* nested = nullptr;
    switch (type_word::KindOf(EffectiveTypeWord(field))) {
    case type_word::kKindEmbedded:
        if (Failed(GetNestedMetaInfo(field, &nested)))
            return eMetaInfoNotFound;
        return ReadNestedObject(context, name, code, value, &nested, field, kNestedFixed);
    case type_word::kKindIdHolder: {
        auto& record = *static_cast<IdHolderRecord*>(*value);
        const bool existing = record.object != nullptr;
        // The type of an object already held is known only by its id, so the descriptor has to be
        // found before the read. It is needed again if the object must be destroyed.
        if (existing && (Failed(GetMetaInfo(record.serialization_id, &nested)) || !nested))
            return eMetaInfoNotFound;
        // A local copy of the pointer, so a failed read leaves the record's own fields untouched.
        void* object = record.object;
        const result_t result =
            ReadNestedObject(context, name, code, &object, &nested, field, kNestedPolymorphic);
        if (Failed(result))
            return result;
        if (!existing && object) {
            record.object = object;
            record.serialization_id = nested->serialization_id;
            // The new allocator is referenced before the old one is released. If both are the
            // same, the count cannot fall to zero in between.
            if (allocator_)
                allocator_->AddRef();
            if (record.allocator)
                record.allocator->Release();
            record.allocator = allocator_.get();
        } else if (existing && !object) {
            // Stored as absent: the object that the record owned goes with it.
            if (record.allocator) {
                nested->operations->Destroy(record.object);
                record.allocator->Free(record.object);
            }
            record.object = nullptr;
        }
        return result;
    }
    case type_word::kKindSerObjectPtr: {
        auto& holder = *static_cast<SerObjectPtr*>(*value);
        const bool existing = !holder.empty();
        nested = holder.descriptor();
        void* object = holder.get();
        const result_t result =
            ReadNestedObject(context, name, code, &object, &nested, field, kNestedPolymorphic);
        if (Failed(result))
            return result;
        // As with the id holder, nothing in the holder changes until the nested read has
        // succeeded.
        if (!existing && object)
            holder.Attach(object, nested, allocator_.get());
        else if (existing && !object)
            holder.Reset();
        return result;
    }
    case type_word::kKindBasePart:
        if (Failed(GetNestedMetaInfo(field, &nested)))
            return eMetaInfoNotFound;
        // *value already points into the enclosing object, so ReadObject creates nothing and, on
        // failure, destroys nothing.
        return ReadObject(context, nested, value, true);
    default:
        return ReadSimpleField(context, value, field);
    }
}

// Wraps the value in a Variant of the tag that belongs to its type code. Bool, Variant and the
// byte block forms are taken out first because they need their own handling.
result_t SerializerBase::WriteSimpleField(SerializationContext& context, const void* value,
                                          const MetaInfoField& field)
{
    const char* name = NameOf(field);
    const auto code = static_cast<std::int32_t>(field.code);
    if (field.code == type_code::kBool) {
        Variant flag;
        flag.Set<vtBool>(Load<std::uint8_t>(value));
        return WriteValue(context, name, code, &flag, &field);
    }
    if (field.code == type_code::kVariant)
        return WriteVariantField(context, static_cast<const Variant*>(value), field);
    if (field.code == type_code::kDescribed)
        return sFalse;
    // Must come before the table lookup, which is only asked about codes below kCount. WriteObject
    // treats this result as a field to pass over.
    if (field.code >= type_code::kCount)
        return eMethodNotFound;
    const variant_tag_t tag = VariantTagOfTypeCode(field.code);
    if (tag < vtBool)
        return eInvalidType;
    Variant simple;
    // The field's own word must be exactly kContainer; one more bit and the byte vector form no
    // longer applies.
    if (field.code == type_code::kInt8 && field.type_word == type_word::kContainer) {
        simple.Set<vtByteVector>(*static_cast<const vector_t<std::uint8_t>*>(value));
    } else if (field.code == type_code::kInt8 &&
               EffectiveTypeWord(field) == type_word::kInlineArray) {
        // The range points into the object itself and copies nothing. The const_cast is needed
        // only because ByteRange holds non-const pointers.
        auto* bytes = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(value));
        simple.Set<vtByteRange>(ByteRange{bytes, bytes + field.size});
    } else {
        LoadSimpleValue(simple, tag, value);
    }
    return WriteValue(context, name, code, &simple, &field);
}

// Mirrors WriteSimpleField test for test. Apart from bool, the Variant handed to ReadValue refers
// to the target, so the storage writes directly into the field.
result_t SerializerBase::ReadSimpleField(SerializationContext& context, void** value,
                                         const MetaInfoField& field)
{
    const char* name = NameOf(field);
    const auto code = static_cast<std::int32_t>(field.code);
    void* target = *value;
    if (field.code == type_code::kBool) {
        // A storage that has no value leaves the flag as it is: the field keeps its value.
        Variant flag;
        flag.Set<vtBool>(Load<std::uint8_t>(target));
        const result_t result = ReadValue(context, name, code, &flag, &field);
        if (Succeeded(result))
            *static_cast<std::uint8_t*>(target) = *flag.Get<vtBool>();
        return result;
    }
    if (field.code == type_code::kVariant)
        return ReadVariantField(context, static_cast<Variant*>(target), field);
    if (field.code == type_code::kDescribed)
        return sFalse;
    if (field.code >= type_code::kCount)
        return eMethodNotFound;
    const variant_tag_t tag = VariantTagOfTypeCode(field.code);
    // A code without a simple form cannot have been written either.
    if (tag < vtBool)
        return eInvalidType;
    Variant reference;
    // Declared out here because `reference` points to it until ReadValue returns; inside the
    // branch it would be gone by then.
    ByteRange range;
    if (field.code == type_code::kInt8 && field.type_word == type_word::kContainer) {
        reference.SetReference(vtByteVector, target);
    } else if (field.code == type_code::kInt8 &&
               EffectiveTypeWord(field) == type_word::kInlineArray) {
        // Begin and end span exactly field.size bytes, which gives the reader the room available
        // at the target.
        range.begin = static_cast<std::uint8_t*>(target);
        range.end = range.begin + field.size;
        reference.SetReference<vtByteRange>(&range);
    } else {
        if (field.code == 8)
            *static_cast<std::uint32_t*>(target) &= 0x0000FFFFu;
        reference.SetReference(tag, target);
    }
    return ReadValue(context, name, code, &reference, &field);
}

result_t SerializerBase::WriteVariantField(SerializationContext& context, const Variant* value,
                                           const MetaInfoField& field)
{
    // Only the low 13 bits of the type are stored and compared; whatever type() sets above them is
    // dropped.
    const variant_tag_t tag = value->type() & 0x1FFF;
    // Refused before the "_type" entry goes out, so no tag is stored without its value.
    if (IsUnwritableVariantTag(tag))
        return eNotSupported;
    Variant type;
    type.Set<vtUInt32>(tag);
    const auto code = static_cast<std::int32_t>(field.code);
    const result_t result =
        WriteValue(context, SuffixedName(field, "_type").c_str(), code, &type, &field);
    if (Failed(result))
        return result;
    // The object goes through the SerObjectPtr branch of WriteFieldValue, which also records its
    // own type id. ReadVariantField uses the same VariantObjectField, so the name agrees.
    if (tag == vtObject)
        return WriteFieldValue(context, value->Get<vtObject>(), VariantObjectField(field));
    // Tags up to vtEmpty + 1 have no payload, so the "_type" entry alone stands for them.
    if (tag > vtEmpty + 1)
        return WriteValue(context, NameOf(field), code, value, &field);
    return result;
}

// Reads the tag first, because it decides how the payload must be read, and then prepares the
// caller's Variant for it.
result_t SerializerBase::ReadVariantField(SerializationContext& context, Variant* value,
                                          const MetaInfoField& field)
{
    std::uint32_t tag = 0;
    Variant type;
    type.SetReference<vtUInt32>(&tag);
    const auto code = static_cast<std::int32_t>(field.code);
    result_t result =
        ReadValue(context, SuffixedName(field, "_type").c_str(), code, &type, &field);
    if (Failed(result))
        return result;
    // A tag that the Variant does not accept ends the read here, before any payload is asked for.
    if (!value->ResetTo(tag))
        return eUnexpected;
    if (tag <= vtEmpty + 1)
        return result;
    if (tag == vtObject) {
        // The reset Variant supplies the holder, and the object is read straight into it.
        void* holder = value->Get<vtObject>();
        return ReadFieldValue(context, &holder, VariantObjectField(field));
    }
    // The payload goes into a second Variant and is moved over only on success, so a failed read
    // never leaves a half-read payload in the caller's Variant.
    Variant read;
    read.ResetTo(tag);
    result = ReadValue(context, NameOf(field), code, &read, &field);
    if (Succeeded(result))
        *value = std::move(read);
    return result;
}

result_t SerializerBase::OnFieldError(SerializationContext&, const MetaInfo*,
                                      const MetaInfoField&, result_t)
{
    return sOk;
}

// A strict context lets no absence pass: the first missing field then fails the whole object.
// Otherwise the codes in MeansAbsent are skipped.
bool SerializerBase::SkipsMissingField(SerializationContext& context, result_t result)
{
    return !context.strict && MeansAbsent(result);
}

// Ignores the container pointer and answers from the field alone; a failed lookup becomes null.
const MetaInfo* SerializerBase::GetElementMetaInfo(const void*, const MetaInfoField& field)
{
    const MetaInfo* descriptor = nullptr;
    return Succeeded(GetNestedMetaInfo(field, &descriptor)) ? descriptor : nullptr;
}

// A null from Create is reported as eOutOfMemory, whatever its cause.
result_t SerializerBase::CreateObject(SerializationContext&, const MetaInfo* descriptor,
                                      void** out)
{
    *out = descriptor->operations->Create(nullptr, allocator_.get());
    return *out ? sOk : eOutOfMemory;
}

// Undoes CreateObject: the destructor step runs first, then the block goes back through the
// allocator that was given to Create. Null is accepted and ignored.
void SerializerBase::DestroyObject(const MetaInfo* descriptor, void* object)
{
    if (!object)
        return;
    descriptor->operations->Destroy(object);
    FreeBlock(allocator_.get(), object);
}

// The provider is asked first, so its descriptor wins over the registry's for the same id; its
// failure just moves on to the registry. If both fail, their own codes are replaced by
// eMetaInfoNotFound and a warning with the id is traced.
result_t SerializerBase::GetMetaInfo(std::uint32_t id, const MetaInfo** out)
{
    if (provider_) {
        const result_t result = provider_->GetMetaInfo(id, out);
        if (Succeeded(result))
            return result;
    }
    if (use_registry_ && registry_) {
        const result_t result = registry_->GetMetaInfo(id, out);
        if (Succeeded(result))
            return result;
    }
    ORX_TRACE(tracer_.get(), kTraceWarning)
        << "SerializerBase::GetMetaInfo: result is orx::eMetaInfoNotFound for object id - " << id;
    return eMetaInfoNotFound;
}

// Looks for the key among the type's own fields before turning to a base, so a derived key wins
// even if the base part is listed earlier. If several fields pass the base test, the last one is
// followed. A key found in a base has its offset counted from that base part, not from the start
// of the derived object.
const MetaInfoField* SerializerBase::FindKeyField(const MetaInfo* descriptor)
{
    const MetaInfoField* base_part = nullptr;
    for (const MetaInfoField* field = descriptor->fields;
         field->type_word != type_word::kTerminator; ++field) {
        const std::uint32_t word = EffectiveTypeWord(*field);
        if (word & type_word::kKey)
            return field;
        if (word & type_word::kKindBasePart)
            base_part = field;
    }
    const MetaInfo* nested = nullptr;
    // Without a base part, or without a descriptor for it, there is no key, and callers must
    // expect null.
    if (!base_part || Failed(GetNestedMetaInfo(*base_part, &nested)))
        return nullptr;
    return FindKeyField(nested);
}

}  // namespace orx
