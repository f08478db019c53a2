/*
 * Builds the static descriptions through which the generic record code handles the reputation
 * request and response. Each table ties an index or a member to its name, and the kType made from
 * it reaches the base class through the constructor of a choice record or through Type() of a
 * fields record. The names also serve as tags in the text forms, so renaming an entry changes the
 * output.
 */
#include "records/reputation_records.h"

#include "records/sequence_instances.h"

namespace hvn {

const Alternative kResponseAnswerAlternatives[] = {
    {ResponseAnswer::kNone, "p_none", OpsOf<bool>()},
    {ResponseAnswer::kTrusted, "p_trusted", OpsOf<bool>()},
    {ResponseAnswer::kSpam, "p_spam", OpsOf<bool>()},
    {ResponseAnswer::kProbableSpam, "p_probableSpam", OpsOf<bool>()},
    {ResponseAnswer::kNotDetected, "p_notDetected", OpsOf<bool>()},
    {ResponseAnswer::kServerError, "p_serverError", OpsOf<bool>()},
    {ResponseAnswer::kServerTimeout, "p_serverTimeout", OpsOf<bool>()},
};
const ChoiceType ResponseAnswer::kType = ChoiceTypeOf("ResponseAnswer", kResponseAnswerAlternatives);

const Field kReputationResponsePartFields[] = {
    MakeField<&ReputationResponsePart::p_answerCode>("p_answerCode"),
    MakeField<&ReputationResponsePart::p_answerStrings>("p_answerStrings"),
};
const FieldsType ReputationResponsePart::kType =
    FieldsTypeOf("ReputationResponsePart", kReputationResponsePartFields);

// The verdict is coded ahead of the list: in an encoded response its index, length and flag
// precede the count of parts.
const Field kReputationResponsePacketsFields[] = {
    MakeField<&CC_ReputationResponsePackets::p_reputationVerdict>("p_reputationVerdict"),
    MakeField<&CC_ReputationResponsePackets::p_responses>("p_responses"),
};
const FieldsType CC_ReputationResponsePackets::kType =
    FieldsTypeOf("CC_ReputationResponsePackets", kReputationResponsePacketsFields);

const Alternative kReputationRequestPacketAlternatives[] = {
    {1, "p_Requests", OpsOf<SequenceOF<String>>()},
};
const ChoiceType CC_ReputationRequestPacket::kType =
    ChoiceTypeOf("CC_ReputationRequestPacket", kReputationRequestPacketAlternatives);

}  // namespace hvn
