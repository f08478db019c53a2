// The version-2 items (packet alternatives 4 to 6 are lists of them): each holds one attribute
// of the version-1 record of the same name.
#pragma once

#include <cstdint>

#include "hvn/choice_record.h"
#include "hvn/element_coding.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"
#include "records/map_of.h"
#include "records/raw_md5_signature.h"
#include "records/reputation_records.h"
#include "records/signature_records.h"
#include "records/urgent_lookup_records.h"

namespace hvn {

// An accessor passes Get the type and the number of one row in kRequest2ItemAlternatives: urls()
// asks for SequenceOF<String> under 4, and row 4 has that type. The number is a plain function
// argument, so the compiler does not compare the pair with the table.
class CC_Request2Item : public ChoiceRecord {
public:
    // kType is a static member, so it can be handed to the base before any part of the item itself
    // is constructed.
    explicit CC_Request2Item(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    // A const method that returns a pointer to non-const: code holding only a const item can still
    // change the value through it.
    SequenceOF<unsigned long long>* sender_ip() const { return Get<SequenceOF<unsigned long long>>(1); }
    SequenceOF<unsigned long long>* b_sender_ip() const { return Get<SequenceOF<unsigned long long>>(2); }
    FixedBytes<16>* sender_email_md5() const { return Get<FixedBytes<16>>(3); }
    SequenceOF<String>* urls() const { return Get<SequenceOF<String>>(4); }
    SequenceOF<CC_RFTSignature2>* rft_signatures() const { return Get<SequenceOF<CC_RFTSignature2>>(5); }
    String* categories() const { return Get<String>(6); }
    SequenceOF<RAW_MD5Signature>* attachments_names_md5_summs() const { return Get<SequenceOF<RAW_MD5Signature>>(7); }
    SequenceOF<CC_QLS2Request>* qls2requests() const { return Get<SequenceOF<CC_QLS2Request>>(8); }
    MapOF<String, String>* lua_strings() const { return Get<MapOF<String, String>>(9); }
    // Gives a pointer and not the number, so a bare test of the result tests the pointer and says
    // nothing about whether the version is 0.
    std::uint64_t* qls2protocol_version() const { return Get<std::uint64_t>(10); }
    SequenceOF<OctetString>* qls2requests_as_blobs() const { return Get<SequenceOF<OctetString>>(11); }

private:
    static const ChoiceType kType;
};

// Pairs with kResponse2ItemAlternatives, whose numbering is its own: 1 is answer_strings here but
// sender_ip in the request and notify items.
class CC_Response2Item : public ChoiceRecord {
public:
    explicit CC_Response2Item(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    MapOF<String, String>* answer_strings() const { return Get<MapOF<String, String>>(1); }
    SequenceOF<OctetString>* qls2responses_as_blobs() const { return Get<SequenceOF<OctetString>>(2); }
    CC_ReputationResponsePackets* reputation_responses() const { return Get<CC_ReputationResponsePackets>(3); }

private:
    static const ChoiceType kType;
};

// Pairs with kNotify2ItemAlternatives. Items 3, 4 and 6 to 9 are all std::uint64_t, so a mistaken
// number among them would still have the right type and would name another attribute.
class CC_Notify2Item : public ChoiceRecord {
public:
    explicit CC_Notify2Item(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    SequenceOF<unsigned long long>* sender_ip() const { return Get<SequenceOF<unsigned long long>>(1); }
    SequenceOF<unsigned long long>* b_sender_ip() const { return Get<SequenceOF<unsigned long long>>(2); }
    std::uint64_t* status() const { return Get<std::uint64_t>(3); }
    std::uint64_t* method() const { return Get<std::uint64_t>(4); }
    std::int64_t* rate() const { return Get<std::int64_t>(5); }
    std::uint64_t* application_id() const { return Get<std::uint64_t>(6); }
    std::uint64_t* application_version_maj() const { return Get<std::uint64_t>(7); }
    std::uint64_t* application_version_min() const { return Get<std::uint64_t>(8); }
    std::uint64_t* application_version_build() const { return Get<std::uint64_t>(9); }
    String* system_os() const { return Get<String>(10); }
    SequenceOF<CC_ExecutedRule>* rules() const { return Get<SequenceOF<CC_ExecutedRule>>(11); }
    MapOF<String, String>* lua_notify_strings() const { return Get<MapOF<String, String>>(12); }

private:
    static const ChoiceType kType;
};

}  // namespace hvn
