#include "records/sequence_instances.h"

namespace hvn {

template class SequenceOF<CC_Request2Item>;
template class SequenceOF<CC_Response2Item>;
template class SequenceOF<CC_Notify2Item>;
template class SequenceOF<String>;
template class SequenceOF<unsigned long long>;
template class SequenceOF<RAW_MD5Signature>;
template class SequenceOF<CC_RFTSignature>;
template class SequenceOF<CC_QLS2Request>;
template class SequenceOF<CC_QLS2Response>;
template class SequenceOF<CC_QLS2HashesRes>;
template class SequenceOF<CC_QLS2HashesSet>;
template class SequenceOF<CC_ExecutedRule>;
template class SequenceOF<ReputationResponsePart>;
template class SequenceOF<CC_RFTSignature2>;
template class SequenceOF<OctetString>;

}  // namespace hvn
