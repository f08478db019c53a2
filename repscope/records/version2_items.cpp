/*
 * Defines which attributes a version-2 item may hold. A row gives the number of an alternative,
 * its name and the operations for its type, which OpsOf selects; ChoiceTypeOf makes the kType of
 * the class from the table, and the item constructors pass that kType to ChoiceRecord. The
 * accessors in the header ask for an alternative by the same number and type, so a row and its
 * accessor have to change together.
 */
#include "records/version2_items.h"

#include "records/sequence_instances.h"

namespace hvn {

// Numbers 1 to 9 repeat the order of the version-1 members; 10 and 11 have no member in
// CC_Request. Urgent requests therefore have two forms, records under 8 and octet strings under
// 11.
const Alternative kRequest2ItemAlternatives[] = {
    {1, "sender_ip", OpsOf<SequenceOF<unsigned long long>>()},
    {2, "b_sender_ip", OpsOf<SequenceOF<unsigned long long>>()},
    {3, "sender_email_md5", OpsOf<FixedBytes<16>>()},
    {4, "urls", OpsOf<SequenceOF<String>>()},
    {5, "rft_signatures", OpsOf<SequenceOF<CC_RFTSignature2>>()},
    {6, "categories", OpsOf<String>()},
    {7, "attachments_names_md5_summs", OpsOf<SequenceOF<RAW_MD5Signature>>()},
    {8, "qls2requests", OpsOf<SequenceOF<CC_QLS2Request>>()},
    {9, "lua_strings", OpsOf<MapOF<String, String>>()},
    {10, "qls2protocol_version", OpsOf<std::uint64_t>()},
    {11, "qls2requests_as_blobs", OpsOf<SequenceOF<OctetString>>()},
};
const ChoiceType CC_Request2Item::kType = ChoiceTypeOf("CC_Request2Item", kRequest2ItemAlternatives);

const Alternative kResponse2ItemAlternatives[] = {
    {1, "answer_strings", OpsOf<MapOF<String, String>>()},
    {2, "qls2responses_as_blobs", OpsOf<SequenceOF<OctetString>>()},
    {3, "reputation_responses", OpsOf<CC_ReputationResponsePackets>()},
};
const ChoiceType CC_Response2Item::kType = ChoiceTypeOf("CC_Response2Item", kResponse2ItemAlternatives);

const Alternative kNotify2ItemAlternatives[] = {
    {1, "sender_ip", OpsOf<SequenceOF<unsigned long long>>()},
    {2, "b_sender_ip", OpsOf<SequenceOF<unsigned long long>>()},
    {3, "status", OpsOf<std::uint64_t>()},
    {4, "method", OpsOf<std::uint64_t>()},
    {5, "rate", OpsOf<std::int64_t>()},
    {6, "application_id", OpsOf<std::uint64_t>()},
    {7, "application_version_maj", OpsOf<std::uint64_t>()},
    {8, "application_version_min", OpsOf<std::uint64_t>()},
    {9, "application_version_build", OpsOf<std::uint64_t>()},
    {10, "system_os", OpsOf<String>()},
    {11, "rules", OpsOf<SequenceOF<CC_ExecutedRule>>()},
    {12, "lua_notify_strings", OpsOf<MapOF<String, String>>()},
};
const ChoiceType CC_Notify2Item::kType = ChoiceTypeOf("CC_Notify2Item", kNotify2ItemAlternatives);

}  // namespace hvn
