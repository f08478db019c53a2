// The urgent-lookup records: requests made of hash sets, responses of hash results and sets.
#pragma once

#include <cstdint>

#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"

namespace hvn {

// Holds plain numbers only, so unlike the records with sequences it needs no allocator and can be
// default-constructed, which CC_QLS2HashesSet relies on for its hashes_hdr member.
class CC_QLS2HashesHDR : public FieldsRecord {
public:
    CC_QLS2HashesHDR() = default;
    CC_QLS2HashesHDR(std::uint64_t nh, std::uint64_t flags, std::uint64_t nh_real)
        : nh(nh), flags(flags), nh_real(nh_real)
    {
    }

    std::uint64_t nh = 0;
    std::uint64_t flags = 0;
    std::uint64_t nh_real = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    // One descriptor serves all instances; it is defined in the source file, next to the field
    // table it is built from.
    static const FieldsType kType;
};

class CC_QLS2HashesRes : public FieldsRecord {
public:
    CC_QLS2HashesRes() = default;
    // Four arguments of one type follow one another, so the compiler does not notice two swapped
    // values; the order is clid, w, flags, clnum.
    CC_QLS2HashesRes(std::uint64_t clid, std::uint64_t w, std::uint64_t flags, std::uint64_t clnum)
        : clid(clid), w(w), flags(flags), clnum(clnum)
    {
    }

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
    // Only the sequence takes the allocator; hashes_hdr and sh_ver start as zeros through their
    // default member initialisers.
    explicit CC_QLS2HashesSet(const ZafAllocator* allocator) : hashes(allocator) {}
    // Copies of the values; throws ZAFErrorException.
    CC_QLS2HashesSet(const SequenceOF<unsigned long long>& hashes, const CC_QLS2HashesHDR& hashes_hdr,
                     std::uint64_t sh_ver)
        : hashes(hashes), hashes_hdr(hashes_hdr), sh_ver(sh_ver)
    {
    }

    // Spelled unsigned long long rather than std::uint64_t: where std::uint64_t is unsigned long,
    // as on 64-bit Linux, the two spellings name different SequenceOF types.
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
    // Both constructors take one argument, and explicit keeps an allocator pointer or a bare list
    // from turning into a request unasked.
    explicit CC_QLS2Request(const ZafAllocator* allocator) : qls2hashes_set(allocator) {}
    // A copy of the list; throws ZAFErrorException.
    explicit CC_QLS2Request(const SequenceOF<CC_QLS2HashesSet>& qls2hashes_set) : qls2hashes_set(qls2hashes_set) {}

    SequenceOF<CC_QLS2HashesSet> qls2hashes_set;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_QLS2Response : public FieldsRecord {
public:
    explicit CC_QLS2Response(const ZafAllocator* allocator) : hashes_res(allocator), hashes_set(allocator) {}
    // Copies of the values; throws ZAFErrorException.
    CC_QLS2Response(const SequenceOF<CC_QLS2HashesRes>& hashes_res, const SequenceOF<CC_QLS2HashesSet>& hashes_set,
                    std::int64_t status, std::uint64_t sh_ver)
        : hashes_res(hashes_res), hashes_set(hashes_set), status(status), sh_ver(sh_ver)
    {
    }

    SequenceOF<CC_QLS2HashesRes> hashes_res;
    SequenceOF<CC_QLS2HashesSet> hashes_set;
    // Signed, unlike the other numbers of these records, so a negative value keeps its sign.
    std::int64_t status = 0;
    std::uint64_t sh_ver = 0;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

}  // namespace hvn
