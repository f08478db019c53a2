// Signatures and executed rules, carried in the request and notify records' lists.
#pragma once

#include <cstdint>

#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"

namespace hvn {

class CC_RFTSignature : public FieldsRecord {
public:
    explicit CC_RFTSignature(const ZafAllocator* allocator) : signature(allocator) {}
    // Copies of the values; throws ZAFErrorException.
    CC_RFTSignature(std::uint64_t type, const SequenceOF<unsigned long long>& signature)
        : type(type), signature(signature)
    {
    }

    std::uint64_t type = 0;
    SequenceOF<unsigned long long> signature;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

// The signature as bytes.
class CC_RFTSignature2 : public FieldsRecord {
public:
    explicit CC_RFTSignature2(const ZafAllocator* allocator) : signature(allocator) {}
    // Copies of the values; throws ZAFErrorException.
    CC_RFTSignature2(std::uint64_t type, const OctetString& signature) : type(type), signature(signature) {}

    std::uint64_t type = 0;
    OctetString signature;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_ExecutedRule : public FieldsRecord {
public:
    explicit CC_ExecutedRule(const ZafAllocator* allocator) : rule_id(allocator) {}
    // Copies of the values; throws ZAFErrorException.
    CC_ExecutedRule(const String& rule_id, std::int64_t weight_added)
        : rule_id(rule_id), weight_added(weight_added)
    {
    }

    String rule_id;
    std::int64_t weight_added = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

}  // namespace hvn
