/*
 * Compiles the list templates of the packet records into this library. The header declares the
 * same instances extern, which stops other files from instantiating their members implicitly, so a
 * type named there needs its definition here or the link fails. On the 32-bit target, assertions
 * also pin how many elements some lists hold inline, and a change in an element's layout can stop
 * the build.
 */
#include "records/sequence_instances.h"

namespace hvn {

#if defined(__i386__)
// The elements each list keeps inside itself on the 32-bit target.
static_assert(SequenceOF<String>::kInlineCapacity == 5);
static_assert(SequenceOF<OctetString>::kInlineCapacity == 5);
// Up to 32 numbers of 8 bytes, 256 bytes in all, stay inside the list.
static_assert(SequenceOF<unsigned long long>::kInlineCapacity == 32);
static_assert(SequenceOF<RAW_MD5Signature>::kInlineCapacity == 16);
static_assert(SequenceOF<CC_RFTSignature>::kInlineCapacity == 0);
static_assert(SequenceOF<CC_RFTSignature2>::kInlineCapacity == 3);
static_assert(SequenceOF<CC_ExecutedRule>::kInlineCapacity == 3);
static_assert(SequenceOF<CC_QLS2HashesRes>::kInlineCapacity == 4);
static_assert(SequenceOF<CC_QLS2HashesSet>::kInlineCapacity == 0);
static_assert(SequenceOF<CC_QLS2Request>::kInlineCapacity == 0);
static_assert(SequenceOF<CC_QLS2Response>::kInlineCapacity == 0);
static_assert(SequenceOF<ReputationResponsePart>::kInlineCapacity == 0);
#endif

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
