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

// All nine attributes are members that exist in each instance, whereas a CC_Request2Item holds one
// attribute at a time.
class CC_Request : public FieldsRecord {
public:
    // Passes one allocator pointer to the eight members that take it; sender_email_md5 is absent
    // from the list because FixedBytes<16> is default-constructed. A new sequence, string or map
    // member belongs in this list too.
    explicit CC_Request(const ZafAllocator* allocator)
        : sender_ip(allocator), b_sender_ip(allocator), urls(allocator), rft_signatures(allocator),
          categories(allocator), attachments_names_md5_summs(allocator), qls2requests(allocator),
          lua_strings(allocator)
    {
    }
    // Copies of the values; throws ZAFErrorException.
    CC_Request(const SequenceOF<unsigned long long>& sender_ip, const SequenceOF<unsigned long long>& b_sender_ip,
               const FixedBytes<16>& sender_email_md5, const SequenceOF<String>& urls,
               const SequenceOF<CC_RFTSignature>& rft_signatures, const String& categories,
               const SequenceOF<RAW_MD5Signature>& attachments_names_md5_summs,
               const SequenceOF<CC_QLS2Request>& qls2requests, const MapOF<String, String>& lua_strings)
        : sender_ip(sender_ip), b_sender_ip(b_sender_ip), sender_email_md5(sender_email_md5), urls(urls),
          rft_signatures(rft_signatures), categories(categories),
          attachments_names_md5_summs(attachments_names_md5_summs), qls2requests(qls2requests),
          lua_strings(lua_strings)
    {
    }

    // Members are initialised in their declared order whatever the order of an initialiser list,
    // so both constructors name them in the order used here.
    SequenceOF<unsigned long long> sender_ip;
    SequenceOF<unsigned long long> b_sender_ip;
    FixedBytes<16> sender_email_md5;
    SequenceOF<String> urls;
    // Version 1 lists CC_RFTSignature and version 2 lists CC_RFTSignature2, so the two lists are
    // of different types and code written for one does not fit the other unchanged.
    SequenceOF<CC_RFTSignature> rft_signatures;
    String categories;
    SequenceOF<RAW_MD5Signature> attachments_names_md5_summs;
    // Nested lists: a CC_QLS2Request has its own list of hash sets, and a set has its own list of
    // hashes.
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
    // Copies of the values; throws ZAFErrorException.
    CC_Response(const MapOF<String, String>& answer_strings, const SequenceOF<CC_QLS2Response>& qls2responses)
        : answer_strings(answer_strings), qls2responses(qls2responses)
    {
    }

    MapOF<String, String> answer_strings;
    // Held as records, whereas the version-2 response item offers a list of OctetString under the
    // name qls2responses_as_blobs.
    SequenceOF<CC_QLS2Response> qls2responses;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_Notify : public FieldsRecord {
public:
    // The seven numbers are left out because their default member initialisers set them to 0; only
    // the five members that take the allocator are listed.
    explicit CC_Notify(const ZafAllocator* allocator)
        : sender_ip(allocator), b_sender_ip(allocator), system_os(allocator), rules(allocator),
          lua_notify_strings(allocator)
    {
    }
    // Copies of the values; throws ZAFErrorException.
    CC_Notify(const SequenceOF<unsigned long long>& sender_ip, const SequenceOF<unsigned long long>& b_sender_ip,
              std::uint64_t status, std::uint64_t method, std::int64_t rate, std::uint64_t application_id,
              std::uint64_t application_version_maj, std::uint64_t application_version_min,
              std::uint64_t application_version_build, const String& system_os,
              const SequenceOF<CC_ExecutedRule>& rules, const MapOF<String, String>& lua_notify_strings)
        : sender_ip(sender_ip), b_sender_ip(b_sender_ip), status(status), method(method), rate(rate),
          application_id(application_id), application_version_maj(application_version_maj),
          application_version_min(application_version_min), application_version_build(application_version_build),
          system_os(system_os), rules(rules), lua_notify_strings(lua_notify_strings)
    {
    }

    SequenceOF<unsigned long long> sender_ip;
    SequenceOF<unsigned long long> b_sender_ip;
    std::uint64_t status = 0;
    std::uint64_t method = 0;
    // Signed, unlike the other six numbers of this record. Item 5 of CC_Notify2Item has the same
    // type, and the two have to stay alike if a negative rate is to pass between them unchanged.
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
