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

    String rule_id;
    std::int64_t weight_added = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

}  // namespace hvn
