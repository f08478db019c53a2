// The urgent-lookup records: requests made of hash sets, responses of hash results and sets.
#pragma once

#include <cstdint>

#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"

namespace hvn {

class CC_QLS2HashesHDR : public FieldsRecord {
public:
    std::uint64_t nh = 0;
    std::uint64_t flags = 0;
    std::uint64_t nh_real = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_QLS2HashesRes : public FieldsRecord {
public:
    std::uint64_t clid = 0;
    std::uint64_t w = 0;
    std::uint64_t flags = 0;
    std::uint64_t clnum = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_QLS2HashesSet : public FieldsRecord {
public:
    explicit CC_QLS2HashesSet(const ZafAllocator* allocator) : hashes(allocator) {}

    SequenceOF<unsigned long long> hashes;
    CC_QLS2HashesHDR hashes_hdr;
    std::uint64_t sh_ver = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_QLS2Request : public FieldsRecord {
public:
    explicit CC_QLS2Request(const ZafAllocator* allocator) : qls2hashes_set(allocator) {}

    SequenceOF<CC_QLS2HashesSet> qls2hashes_set;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_QLS2Response : public FieldsRecord {
public:
    explicit CC_QLS2Response(const ZafAllocator* allocator) : hashes_res(allocator), hashes_set(allocator) {}

    SequenceOF<CC_QLS2HashesRes> hashes_res;
    SequenceOF<CC_QLS2HashesSet> hashes_set;
    std::int64_t status = 0;
    std::uint64_t sh_ver = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

}  // namespace hvn
