// Records of several fields (SEQUENCE records): each field's binary form in declaration order,
// nothing between; every field always present. A record type derives from `FieldsRecord`, holds
// its fields as public members and declares them once, in binary order, in a `FieldsType` table
// from which encoding, decoding and both text forms follow (copies are the members' own):
//
//     class CC_RFTSignature : public hvn::FieldsRecord {
//     public:
//         explicit CC_RFTSignature(const ZafAllocator* allocator) : signature(allocator) {}
//         std::uint64_t type = 0;
//         hvn::SequenceOF<unsigned long long> signature;
//     protected:
//         const hvn::FieldsType& Type() const override { return kType; }
//     private:
//         static const hvn::FieldsType kType;
//     };
//
//     const hvn::Field kRftSignatureFields[] = {
//         hvn::MakeField<&CC_RFTSignature::type>("type"),
//         hvn::MakeField<&CC_RFTSignature::signature>("signature"),
//     };
//     const hvn::FieldsType CC_RFTSignature::kType = hvn::FieldsTypeOf("CC_RFTSignature", kRftSignatureFields);
#pragma once

#include <cstddef>
#include <cstdint>

#include "hvn/atom.h"
#include "hvn/element_coding.h"

namespace hvn {

class FieldsRecord;

struct Field {
    const char* name;  // the key or element name of the field in both text forms
    const ElementOps* ops;
    void* (*locate)(const FieldsRecord& record);
};

struct FieldsType {
    const char* type_name;
    const Field* fields;  // in binary order
    std::size_t count;
};

template <std::size_t N>
constexpr FieldsType FieldsTypeOf(const char* type_name, const Field (&fields)[N])
{
    return {type_name, fields, N};
}

namespace detail {

template <auto Member>
struct MemberOf;

template <class Record, class T, T Record::*Member>
struct MemberOf<Member> {
    using Type = T;
    static void* Locate(const FieldsRecord& record)
    {
        return &(const_cast<Record&>(static_cast<const Record&>(record)).*Member);
    }
};

}  // namespace detail

// The field that is the record's data member `Member`.
template <auto Member>
constexpr Field MakeField(const char* name)
{
    using Access = detail::MemberOf<Member>;
    return {name, OpsOf<typename Access::Type>(), &Access::Locate};
}

class FieldsRecord : public Atom {
public:
    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    // The coding state's step is the field being decoded; a field cut short resumes there.
    CodeResult Decode(const void* bytes, std::uint64_t length) override;
    // Every field as an element named after it, one level deeper; the closing tag on a line of
    // its own at every depth.
    CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                        const char* name) const override;
    // Every field under its key, each followed by a comma (the last one too).
    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
    const char* TypeName() const override { return Type().type_name; }
    // Reads what WriteXml writes; a field that does not read whole fails the record.
    virtual CodeResult ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                               const char* name);

protected:
    FieldsRecord() = default;
    FieldsRecord(const FieldsRecord&) = default;
    FieldsRecord& operator=(const FieldsRecord&) = default;

    virtual const FieldsType& Type() const = 0;
};

}  // namespace hvn
