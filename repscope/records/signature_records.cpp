/*
 * Describes the signature and executed rule records for the generic record code. Each field table
 * binds members to their text names, and the kType built from it is what the record's Type()
 * returns, so a member missing from its table stays unknown to that code.
 */
#include "records/signature_records.h"

#include "records/sequence_instances.h"

namespace hvn {

const Field kRftSignatureFields[] = {
    MakeField<&CC_RFTSignature::type>("type"),
    MakeField<&CC_RFTSignature::signature>("signature"),
};
const FieldsType CC_RFTSignature::kType = FieldsTypeOf("CC_RFTSignature", kRftSignatureFields);

const Field kRftSignature2Fields[] = {
    MakeField<&CC_RFTSignature2::type>("type"),
    MakeField<&CC_RFTSignature2::signature>("signature"),
};
const FieldsType CC_RFTSignature2::kType = FieldsTypeOf("CC_RFTSignature2", kRftSignature2Fields);

const Field kExecutedRuleFields[] = {
    MakeField<&CC_ExecutedRule::rule_id>("rule_id"),
    MakeField<&CC_ExecutedRule::weight_added>("weight_added"),
};
const FieldsType CC_ExecutedRule::kType = FieldsTypeOf("CC_ExecutedRule", kExecutedRuleFields);

}  // namespace hvn
