// What the failure records of both serializers hold: the result and the place of the failure
// (type, field, element index, copies of their descriptors), and the link to the next record
// of the chain, which runs from the innermost failing field outwards.
#pragma once

#include <cstdint>

#include "orx/exception_mapping.h"
#include "orx/iserialization_error.h"

namespace orx {

// Record is the record class itself (an ISerializationError with AddRef and Release).
template <class Record>
class FailureRecord {
public:
    FailureRecord(const FailureRecord&) = delete;
    FailureRecord& operator=(const FailureRecord&) = delete;

    // Appends `record` at the end of the chain whose head is in `slot`; the chain takes one
    // reference.
    static void Append(ISerializationError** slot, Record* record)
    {
        record->AddRef();
        if (!*slot) {
            *slot = record;
            return;
        }
        auto* last = static_cast<Record*>(*slot);
        while (last->next_)
            last = last->next_;
        last->next_ = record;
    }

protected:
    // The descriptor and the field (either may be null) are copied.
    FailureRecord(result_t result, const MetaInfo* descriptor, const MetaInfoField* field,
                  std::int32_t element_index)
        : result_(result), element_index_(element_index)
    {
        if (descriptor) {
            descriptor_ = *descriptor;
            if (descriptor->type_name)
                type_name_ = string8_t(descriptor->type_name);
        }
        if (field) {
            field_ = *field;
            if (field->name)
                field_name_ = string8_t(field->name);
            plain_field_ = field->type_word < 4096 ? 1 : 0;
        }
    }

    ~FailureRecord()
    {
        if (next_)
            next_->Release();
    }

    result_t ResultInto(std::int32_t* result) const
    {
        if (!result)
            return eInvalidArg;
        *result = result_;
        return sOk;
    }

    result_t DetailsInto(SerializationErrorDetails* details) const
    {
        if (!details)
            return eInvalidArg;
        return CallGuarded([&] {
            details->type_name = type_name_;
            details->field_name = field_name_;
            details->plain_field = plain_field_;
            details->element_index = element_index_;
            details->descriptor = descriptor_;
            details->field = field_;
            return sOk;
        });
    }

    // sFalse and null at the end of the chain.
    template <class Chain>
    result_t NextInto(Chain** next) const
    {
        if (!next)
            return eInvalidArg;
        *next = next_;
        if (!next_)
            return sFalse;
        next_->AddRef();
        return sOk;
    }

    result_t result_;
    Record* next_ = nullptr;

private:
    string8_t type_name_;
    string8_t field_name_;
    std::uint8_t plain_field_ = 0;
    std::int32_t element_index_;
    MetaInfo descriptor_{};
    MetaInfoField field_{};
};

// The chain that one operation builds: released at the end unless given to the caller.
class FailureChainHead {
public:
    // `out`: the caller's slot, or null when the caller wants no records.
    explicit FailureChainHead(ISerializationError** out) : out_(out) {}
    FailureChainHead(const FailureChainHead&) = delete;
    FailureChainHead& operator=(const FailureChainHead&) = delete;
    ~FailureChainHead()
    {
        if (head_)
            head_->Release();
    }

    // Where the walker records; null when no records are wanted.
    ISerializationError** slot() { return out_ ? &head_ : nullptr; }

    // The caller's slot receives the chain (null when nothing was recorded).
    void HandOver()
    {
        if (!out_)
            return;
        *out_ = head_;
        head_ = nullptr;
    }

protected:
    ISerializationError** out_;
    ISerializationError* head_ = nullptr;
};

}  // namespace orx
