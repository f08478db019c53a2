// The list instances of the cloud packet records, compiled once in this library.
#pragma once

#include "hvn/sequence_of.h"
#include "hvn/string.h"
#include "records/raw_md5_signature.h"
#include "records/reputation_records.h"
#include "records/signature_records.h"
#include "records/urgent_lookup_records.h"
#include "records/version2_items.h"

namespace hvn {

extern template class SequenceOF<CC_Request2Item>;
extern template class SequenceOF<CC_Response2Item>;
extern template class SequenceOF<CC_Notify2Item>;
extern template class SequenceOF<String>;
extern template class SequenceOF<unsigned long long>;
extern template class SequenceOF<RAW_MD5Signature>;
extern template class SequenceOF<CC_RFTSignature>;
extern template class SequenceOF<CC_QLS2Request>;
extern template class SequenceOF<CC_QLS2Response>;
extern template class SequenceOF<CC_QLS2HashesRes>;
extern template class SequenceOF<CC_QLS2HashesSet>;
extern template class SequenceOF<CC_ExecutedRule>;
extern template class SequenceOF<ReputationResponsePart>;
// Only the version-2 items hold these two.
extern template class SequenceOF<CC_RFTSignature2>;
extern template class SequenceOF<OctetString>;

}  // namespace hvn
