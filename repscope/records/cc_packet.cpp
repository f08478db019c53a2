/*
 * Builds the table of packet alternatives and, from it, the choice type that the CC_Packet
 * constructor hands to its ChoiceRecord base.
 */
#include "records/cc_packet.h"

#include "records/sequence_instances.h"

namespace hvn {

// The record type in a row must match the one CC_Packet's getter for that index asks for; change
// both together.
const Alternative kPacketAlternatives[] = {
    {CC_Packet::kRequest, "request", OpsOf<CC_Request>()},
    {CC_Packet::kResponse, "response", OpsOf<CC_Response>()},
    {CC_Packet::kNotify, "notify", OpsOf<CC_Notify>()},
    {CC_Packet::kRequest2, "request2", OpsOf<SequenceOF<CC_Request2Item>>()},
    {CC_Packet::kResponse2, "response2", OpsOf<SequenceOF<CC_Response2Item>>()},
    {CC_Packet::kNotify2, "notify2", OpsOf<SequenceOF<CC_Notify2Item>>()},
    {CC_Packet::kReputationRequest, "reputation_request", OpsOf<CC_ReputationRequestPacket>()},
    {CC_Packet::kReputationResponse, "reputation_response", OpsOf<CC_ReputationResponsePackets>()},
};
// "request" begins "request2": the text reader takes an alternative by its whole name.
const ChoiceType CC_Packet::kType = ChoiceTypeOf("CC_Packet", kPacketAlternatives, true);

}  // namespace hvn
