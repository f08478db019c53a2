// Records of several fields: each field's binary form in declaration order, nothing between. A
// record type derives from `FieldsRecord`, holds its fields as members and lists them:
//
//     class CC_RFTSignature : public hvn::FieldsRecord {
//     public:
//         explicit CC_RFTSignature(const ZafAllocator* allocator) : signature(allocator) {}
//         std::uint64_t type = 0;
//         hvn::SequenceOF<unsigned long long> signature;
//     protected:
//         std::size_t FieldCount() const override { return 2; }
//         hvn::FieldRef Field(std::size_t i) const override
//         {
//             return i == 0 ? hvn::MakeField(type, "type") : hvn::MakeField(signature, "signature");
//         }
//     };
//
// The text forms are the record type's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hvn/atom.h"
#include "hvn/element_coding.h"

namespace hvn {

struct FieldRef {
    void* value;
    const ElementOps* ops;
    const char* name;
};

template <class T>
FieldRef MakeField(const T& value, const char* name)
{
    return {const_cast<T*>(&value), OpsOf<T>(), name};
}

class FieldsRecord : public Atom {
public:
    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    // The coding state's step is the field being decoded.
    CodeResult Decode(const void* bytes, std::uint64_t length) override;

protected:
    FieldsRecord() = default;
    FieldsRecord(const FieldsRecord&) = default;
    FieldsRecord& operator=(const FieldsRecord&) = default;

    virtual std::size_t FieldCount() const = 0;
    virtual FieldRef Field(std::size_t index) const = 0;
};

}  // namespace hvn
