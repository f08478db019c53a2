// Choice records: one of several numbered alternatives, or none (index -1). The binary form is
// the index varint, the varint length of the value, then the value; an index the record type
// does not know is kept without a value, and such a record does not encode. A generated record
// type is a `ChoiceRecord` over a `ChoiceType` table plus typed getters:
//
//     class ZafDllInfoFull : public hvn::ChoiceRecord {
//     public:
//         explicit ZafDllInfoFull(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}
//         hvn::OctetString* p_workingDir() const { return Get<hvn::OctetString>(2); }
//     private:
//         static const hvn::ChoiceType kType;
//     };
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZUtils/zaf_allocator.h"
#include "hvn/atom.h"
#include "hvn/element_coding.h"

namespace hvn {

struct Alternative {
    std::int32_t index;
    const char* name;  // the field name: the element name of the alternative's text forms
    const ElementOps* ops;
};

struct ChoiceType {
    const char* type_name;
    const Alternative* alternatives;  // in index order
    std::size_t count;
    // The text reader takes the first alternative whose name begins the element's name; with
    // exact names only the alternative of that very name (for types where one name begins
    // another, as "request" begins "request2").
    bool exact_names = false;

    const Alternative* Find(std::int32_t index) const;
};

template <std::size_t N>
constexpr ChoiceType ChoiceTypeOf(const char* type_name, const Alternative (&alternatives)[N],
                                  bool exact_names = false)
{
    return {type_name, alternatives, N, exact_names};
}

class ChoiceRecord : public Atom {
public:
    static constexpr std::int32_t kEmpty = -1;

    // The source's allocator, index, coding state and a deep copy of its value (through the
    // source's allocator). Throws ZAFErrorException (ZAF_ERROR_NO_MEMORY).
    ChoiceRecord(const ChoiceRecord& other);
    // Emptied first, then a deep copy of the source's value through this record's allocator.
    ChoiceRecord& operator=(const ChoiceRecord& other);
    ~ChoiceRecord() override;

    // Fails, writing nothing, while the record holds an index without a value.
    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    // A value is decoded within its announced length; announced bytes it leaves are skipped, and
    // a value that runs past its length fails.
    CodeResult Decode(const void* bytes, std::uint64_t length) override;
    CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                        const char* name) const override;
    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
    // Frees the value, empties the record and zeroes the coding state.
    void ResetCodingState() override;
    const char* TypeName() const override { return type_->type_name; }

    virtual std::int32_t GetChoice() const { return index_; }
    // Empties the record and selects the index; a known alternative gets its default value (a
    // flag 1). Throws ZAFErrorException (ZAF_ERROR_NO_MEMORY), the record then empty.
    virtual void SetChoice(std::int32_t index);
    virtual bool IsEmpty() const { return index_ == kEmpty; }
    virtual CodeResult ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                               const char* name);

    const ZafAllocator* allocator() const { return allocator_; }

protected:
    ChoiceRecord(const ChoiceType& type, const ZafAllocator* allocator)
        : type_(&type), allocator_(allocator)
    {
    }

    // The alternative's value when it is the selected one, else null.
    template <class T>
    T* Get(std::int32_t index) const
    {
        return index_ == index ? static_cast<T*>(value_) : nullptr;
    }

private:
    // A value through this record's allocator: the default of a selected alternative without a
    // source, else a copy (copy-constructed, or assigned into one built with this allocator).
    void* CreateValue(const ElementOps& ops, const void* source, bool copy_construct);
    void FreeValue();
    CodeResult SkipAnnounced(std::uint64_t available, std::uint64_t consumed);

    const ChoiceType* type_;
    const ZafAllocator* allocator_;
    std::int32_t index_ = kEmpty;
    const Alternative* selected_ = nullptr;  // the known alternative of the index
    void* value_ = nullptr;
};

}  // namespace hvn
