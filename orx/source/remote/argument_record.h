// The generated call objects: from a method's C++ signature follow its argument record, the
// fields of its request and reply, and how interface pointers among its arguments become handles
// and back. One proxy-side and one stub-side class template serve every remotable method.
//
// Parameter kinds: a value by value or by reference to constant is sent; a pointer to a value is
// sent and replaced from the reply; an interface pointer is sent as a handle; a pointer to an
// interface pointer comes back as a handle. The request starts with an empty field, the reply
// with the method's result code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "abstracted_method.h"
#include "handle64.h"
#include "istub_registry.h"
#include "orx/basic_string.h"
#include "orx/disk_records.h"
#include "orx/meta_info_catalogue.h"
#include "orx/schedule_receiver_id.h"
#include "orx/schedule_types.h"
#include "orx/ser_object_ptr.h"
#include "orx/vector.h"
#include "orx/vector_container_ops.h"

namespace orx::remoting {

// One holder per result and parameter: where the value is, and the handle of an interface.
struct Holder {
    void* value;
    Handle64 handle;
};

template <std::size_t Parameters>
using ArgumentRecord = std::array<Holder, Parameters + 1>;

constexpr std::uint32_t ValueOffset(std::size_t holder)
{
    return static_cast<std::uint32_t>(holder * sizeof(Holder) + offsetof(Holder, value));
}
constexpr std::uint32_t HandleOffset(std::size_t holder)
{
    return static_cast<std::uint32_t>(holder * sizeof(Holder) + offsetof(Holder, handle));
}

// The field kinds of the argument records.
constexpr MetaInfoField kEmptyField{type_code::kDescribed, "", 0xF, 0, 0, nullptr, nullptr, {}, 0};

constexpr MetaInfoField PointerField(std::uint32_t code, std::uint32_t offset)
{
    return {code, "", type_word::kPointer, offset, sizeof(void*), nullptr, nullptr, {}, 0};
}

constexpr MetaInfoField HandleField(std::uint32_t offset)
{
    return {type_code::kInt64, "", type_word::kSimpleField, offset, 8, nullptr, nullptr, {}, 0};
}

// A vector reached through the holder's pointer, walked with `ops`.
template <class Element>
constexpr MetaInfoField VectorField(std::uint32_t code, std::uint32_t word, const ContainerOps* ops,
                                    std::uint32_t offset)
{
    return {code, "", type_word::kIndirect | word, offset,
            static_cast<std::uint32_t>(sizeof(vector_t<Element>)), nullptr, nullptr, ops, 0};
}

enum class Direction { kIn, kInOut, kInInterface, kOutInterface };

// What a parameter type carries; specialised for every type the remotable interfaces use.
template <class T, class = void>
struct ValueKind;

template <>
struct ValueKind<std::uint32_t> {
    using Storage = std::uint32_t;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return PointerField(type_code::kInt32, offset);
    }
};

template <>
struct ValueKind<bool> {
    using Storage = bool;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return PointerField(type_code::kBool, offset);
    }
};

template <>
struct ValueKind<string_t> {
    using Storage = string_t;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return PointerField(type_code::kString16, offset);
    }
};

template <>
struct ValueKind<ScheduleReceiverId> {
    using Storage = ScheduleReceiverId;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return {type_code::kInt8, "", type_word::kPointer | type_word::kInlineArray, offset,
                sizeof(ScheduleReceiverId), nullptr, nullptr, {}, 0};
    }
};

template <>
struct ValueKind<SerObjectPtrT<ScheduleBase>> {
    using Storage = SerObjectPtrT<ScheduleBase>;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return {MetaInfoTraits<ScheduleBase>::kId, "",
                type_word::kIndirect | type_word::kKindSerObjectPtr, offset,
                sizeof(SerObjectPtr), nullptr, nullptr, {}, 0};
    }
};

template <>
struct ValueKind<vector_t<string_t>> {
    using Storage = vector_t<string_t>;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return VectorField<string_t>(type_code::kString16, type_word::kContainer,
                                     &detail::kPlainVectorContainerOps<string_t>, offset);
    }
};

template <>
struct ValueKind<vector_t<ScheduleReceiverId>> {
    using Storage = vector_t<ScheduleReceiverId>;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return VectorField<ScheduleReceiverId>(
            type_code::kInt8, type_word::kContainer | type_word::kInlineArray,
            &detail::kPlainVectorContainerOps<ScheduleReceiverId>, offset);
    }
};

// Vectors of described records (ScheduleDescriptor and the disk records) as vectors of
// embedded objects.
template <class Record>
struct ValueKind<vector_t<Record>, std::void_t<decltype(MetaInfoTraits<Record>::kId)>> {
    using Storage = vector_t<Record>;
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return VectorField<Record>(MetaInfoTraits<Record>::kId, type_word::kVectorOfEmbedded,
                                   &detail::kVectorContainerOps<Record>, offset);
    }
};

// The interface pointer a holder of an interface parameter stores; released with the holder.
template <class Interface>
struct InterfaceSlot {
    InterfaceSlot() = default;
    InterfaceSlot(const InterfaceSlot&) = delete;
    InterfaceSlot& operator=(const InterfaceSlot&) = delete;
    ~InterfaceSlot()
    {
        if (pointer)
            pointer->Release();
    }
    Interface* pointer = nullptr;
};

template <class T>
constexpr bool kIsInterface = std::is_base_of_v<IObject, T>;

// A parameter type: its direction, the stub's storage, the field it sends and receives, and
// the value the proxy's holder points at and the stub passes on.
template <class P, class = void>
struct Param;

// A 32-bit value by value.
template <>
struct Param<std::uint32_t> {
    static constexpr Direction kDirection = Direction::kIn;
    using Storage = std::uint32_t;
    static void* ProxyValue(std::uint32_t& argument) { return &argument; }
    static std::uint32_t StubArgument(Storage& storage) { return storage; }
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return ValueKind<std::uint32_t>::Field(offset);
    }
};

// A value by reference to constant.
template <class T>
struct Param<const T&, std::enable_if_t<!kIsInterface<T>>> {
    static constexpr Direction kDirection = Direction::kIn;
    using Storage = typename ValueKind<T>::Storage;
    static void* ProxyValue(const T& argument) { return const_cast<T*>(&argument); }
    static const T& StubArgument(Storage& storage) { return storage; }
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return ValueKind<T>::Field(offset);
    }
};

// A value the callee may change.
template <class T>
struct Param<T*, std::enable_if_t<!kIsInterface<T> && !std::is_pointer_v<T>>> {
    static constexpr Direction kDirection = Direction::kInOut;
    using Storage = typename ValueKind<T>::Storage;
    static void* ProxyValue(T* argument) { return argument; }
    static T* StubArgument(Storage& storage) { return &storage; }
    static constexpr MetaInfoField Field(std::uint32_t offset)
    {
        return ValueKind<T>::Field(offset);
    }
};

template <class I>
struct Param<I*, std::enable_if_t<kIsInterface<I>>> {
    static constexpr Direction kDirection = Direction::kInInterface;
    using Interface = I;
    using Storage = InterfaceSlot<I>;
    static void* ProxyValue(I* argument) { return argument; }
    static I* StubArgument(Storage& storage) { return storage.pointer; }
};

template <class I>
struct Param<I**, std::enable_if_t<kIsInterface<I>>> {
    static constexpr Direction kDirection = Direction::kOutInterface;
    using Interface = I;
    using Storage = InterfaceSlot<I>;
    static void* ProxyValue(I** argument) { return argument; }
    static I** StubArgument(Storage& storage) { return &storage.pointer; }
};

// The request and reply fields of a parameter list, result first.
template <class... Params>
struct FieldLists {
    static constexpr std::size_t kCount = sizeof...(Params) + 1;
    static_assert(kCount <= AbstractedMethod::kMaxFields, "too many parameters for one record");

    template <class P>
    static constexpr MetaInfoField RequestField(std::size_t holder)
    {
        using Traits = Param<P>;
        if constexpr (Traits::kDirection == Direction::kInInterface)
            return HandleField(HandleOffset(holder));
        else if constexpr (Traits::kDirection == Direction::kOutInterface)
            return kEmptyField;
        else
            return Traits::Field(ValueOffset(holder));
    }

    template <class P>
    static constexpr MetaInfoField ReplyField(std::size_t holder)
    {
        using Traits = Param<P>;
        if constexpr (Traits::kDirection == Direction::kOutInterface)
            return HandleField(HandleOffset(holder));
        else if constexpr (Traits::kDirection == Direction::kInOut)
            return Traits::Field(ValueOffset(holder));
        else
            return kEmptyField;
    }

    template <std::size_t... I>
    static constexpr std::array<MetaInfoField, kCount> Request(std::index_sequence<I...>)
    {
        return {kEmptyField, RequestField<Params>(I + 1)...};
    }
    template <std::size_t... I>
    static constexpr std::array<MetaInfoField, kCount> Reply(std::index_sequence<I...>)
    {
        return {PointerField(type_code::kInt32, ValueOffset(0)), ReplyField<Params>(I + 1)...};
    }

    static constexpr std::array<MetaInfoField, kCount> kRequest =
        Request(std::index_sequence_for<Params...>{});
    static constexpr std::array<MetaInfoField, kCount> kReply =
        Reply(std::index_sequence_for<Params...>{});
};

// An interface pointer as the handle of its stub; null travels as handle 0.
template <class Interface>
result_t MarshalInterface(const MarshallingContext& context, Interface* pointer,
                          Handle64& handle)
{
    handle = kNullHandle;
    if (!pointer)
        return sOk;
    return context.stubRegistry->RegisterStub(Interface::interface_id,
                                              static_cast<IObject*>(pointer), &handle);
}

// A handle as a proxy with one reference in *out; handle 0 gives null.
template <class Interface>
result_t DemarshalInterface(const MarshallingContext& context, Handle64 handle,
                            Interface** out)
{
    *out = nullptr;
    if (handle == kNullHandle)
        return sOk;
    void* proxy = nullptr;
    const result_t result =
        context.stubRegistry->GetProxy(HandleLow(handle), HandleHigh(handle), context.channel,
                                       Interface::interface_id, &proxy);
    if (Succeeded(result))
        *out = static_cast<Interface*>(proxy);
    return result;
}

// `step(holder index, interface type)` for a parameter of direction `kWanted`; sOk for others.
template <Direction kWanted, class Traits, std::size_t kHolder, class Step>
result_t StepIfInterface(Step& step)
{
    if constexpr (Traits::kDirection == kWanted)
        return step(std::integral_constant<std::size_t, kHolder>{},
                    static_cast<typename Traits::Interface*>(nullptr));
    else
        return sOk;
}

template <Direction kWanted, class... Params, class Step, std::size_t... I>
result_t ForEachInterfaceParam(Step& step, std::index_sequence<I...>)
{
    result_t result = sOk;
    (void)((Succeeded(result = StepIfInterface<kWanted, Param<Params>, I + 1>(step))) && ...);
    return result;
}

// Runs `step` for every interface parameter of direction `kWanted` in order, with the index of
// its holder (the result takes holder 0), and stops at the first failure.
template <Direction kWanted, class... Params, class Step>
result_t ForEachInterfaceParam(Step&& step)
{
    return ForEachInterfaceParam<kWanted, Params...>(step, std::index_sequence_for<Params...>{});
}

template <class Member>
class ProxyCall;

// The caller's side: holders point at the caller's variables.
template <class Interface, class... Params>
class ProxyCall<result_t (Interface::*)(Params...)> final : public AbstractedMethod {
public:
    ProxyCall(std::uint32_t* result, Params&... arguments) : AbstractedMethod(&record_)
    {
        record_[0] = Holder{result, kNullHandle};
        std::size_t holder = 1;
        ((record_[holder++] = Holder{Param<Params>::ProxyValue(arguments), kNullHandle}), ...);
    }

    // Input interfaces become handles of this side's stubs.
    result_t MarshalSent(const MarshallingContext& context) override
    {
        return ForEachInterfaceParam<Direction::kInInterface, Params...>(
            [&](auto index, auto* type) -> result_t {
                Holder& holder = record_[decltype(index)::value];
                return MarshalInterface(context, static_cast<decltype(type)>(holder.value),
                                        holder.handle);
            });
    }

    // Returned handles become proxies in the caller's variables; a caller without a variable
    // gives the reference back at once.
    result_t DemarshalReceived(const MarshallingContext& context) override
    {
        return ForEachInterfaceParam<Direction::kOutInterface, Params...>(
            [&](auto index, auto* type) -> result_t {
                using Target = std::remove_pointer_t<decltype(type)>;
                const Holder& holder = record_[decltype(index)::value];
                Target* proxy = nullptr;
                const result_t result = DemarshalInterface(context, holder.handle, &proxy);
                auto** out = static_cast<Target**>(holder.value);
                if (out)
                    *out = proxy;
                else if (proxy)
                    proxy->Release();
                return result;
            });
    }

    const MetaInfo* SentType() override
    {
        return Describe(Lists::kRequest.data(), Lists::kCount);
    }
    const MetaInfo* ReceivedType() override
    {
        return Describe(Lists::kReply.data(), Lists::kCount);
    }
    void CallTarget(IObject*) override {}

private:
    using Lists = FieldLists<Params...>;

    ArgumentRecord<sizeof...(Params)> record_;
};

template <class Member>
class StubCall;

// The callee's side: holders point at storage of this object, empty before the request is read
// and destroyed (interfaces released) after the reply was built.
template <class Interface, class... Params>
class StubCall<result_t (Interface::*)(Params...)> final : public AbstractedMethod {
public:
    using Member = result_t (Interface::*)(Params...);

    explicit StubCall(Member member) : AbstractedMethod(&record_), member_(member)
    {
        Bind(std::index_sequence_for<Params...>{});
    }

    // Output interfaces become handles of this side's stubs (the registry keeps its own
    // reference).
    result_t MarshalSent(const MarshallingContext& context) override
    {
        return ForEachInterfaceParam<Direction::kOutInterface, Params...>(
            [&](auto index, auto*) -> result_t {
                constexpr std::size_t kHolder = decltype(index)::value;
                return MarshalInterface(context, std::get<kHolder>(storage_).pointer,
                                        record_[kHolder].handle);
            });
    }

    // Input handles become proxies of the caller's objects.
    result_t DemarshalReceived(const MarshallingContext& context) override
    {
        return ForEachInterfaceParam<Direction::kInInterface, Params...>(
            [&](auto index, auto*) -> result_t {
                constexpr std::size_t kHolder = decltype(index)::value;
                return DemarshalInterface(context, record_[kHolder].handle,
                                          &std::get<kHolder>(storage_).pointer);
            });
    }

    const MetaInfo* SentType() override { return Describe(Lists::kReply.data(), Lists::kCount); }
    const MetaInfo* ReceivedType() override
    {
        return Describe(Lists::kRequest.data(), Lists::kCount);
    }

    // The target's result code becomes the first word of the reply record.
    void CallTarget(IObject* target) override
    {
        Call(static_cast<Interface*>(target), std::index_sequence_for<Params...>{});
    }

private:
    using Lists = FieldLists<Params...>;

    template <std::size_t... I>
    void Bind(std::index_sequence<I...>)
    {
        record_[0] = Holder{&std::get<0>(storage_), kNullHandle};
        ((record_[I + 1] = Holder{&std::get<I + 1>(storage_), kNullHandle}), ...);
    }

    template <std::size_t... I>
    void Call(Interface* target, std::index_sequence<I...>)
    {
        std::get<0>(storage_) = static_cast<std::uint32_t>(
            (target->*member_)(Param<Params>::StubArgument(std::get<I + 1>(storage_))...));
    }

    Member member_;
    std::tuple<std::uint32_t, typename Param<Params>::Storage...> storage_{};
    ArgumentRecord<sizeof...(Params)> record_;
};

}  // namespace orx::remoting
