// The version-1 request, response and notify records (packet alternatives 1 to 3).
#pragma once

#include <cstdint>

#include "hvn/element_coding.h"
#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"
#include "records/map_of.h"
#include "records/raw_md5_signature.h"
#include "records/signature_records.h"
#include "records/urgent_lookup_records.h"

namespace hvn {

class CC_Request : public FieldsRecord {
public:
    explicit CC_Request(const ZafAllocator* allocator)
        : sender_ip(allocator), b_sender_ip(allocator), urls(allocator), rft_signatures(allocator),
          categories(allocator), attachments_names_md5_summs(allocator), qls2requests(allocator),
          lua_strings(allocator)
    {
    }

    SequenceOF<unsigned long long> sender_ip;
    SequenceOF<unsigned long long> b_sender_ip;
    FixedBytes<16> sender_email_md5;
    SequenceOF<String> urls;
    SequenceOF<CC_RFTSignature> rft_signatures;
    String categories;
    SequenceOF<RAW_MD5Signature> attachments_names_md5_summs;
    SequenceOF<CC_QLS2Request> qls2requests;
    MapOF<String, String> lua_strings;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_Response : public FieldsRecord {
public:
    explicit CC_Response(const ZafAllocator* allocator) : answer_strings(allocator), qls2responses(allocator) {}

    MapOF<String, String> answer_strings;
    SequenceOF<CC_QLS2Response> qls2responses;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_Notify : public FieldsRecord {
public:
    explicit CC_Notify(const ZafAllocator* allocator)
        : sender_ip(allocator), b_sender_ip(allocator), system_os(allocator), rules(allocator),
          lua_notify_strings(allocator)
    {
    }

    SequenceOF<unsigned long long> sender_ip;
    SequenceOF<unsigned long long> b_sender_ip;
    std::uint64_t status = 0;
    std::uint64_t method = 0;
    std::int64_t rate = 0;
    std::uint64_t application_id = 0;
    std::uint64_t application_version_maj = 0;
    std::uint64_t application_version_min = 0;
    std::uint64_t application_version_build = 0;
    String system_os;
    SequenceOF<CC_ExecutedRule> rules;
    MapOF<String, String> lua_notify_strings;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

}  // namespace hvn
