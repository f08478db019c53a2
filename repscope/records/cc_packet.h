// The top-level record of the cloud reputation protocol: every request and answer is one
// packet holding one of eight alternatives. Binary: the index varint, the varint byte length of
// the alternative, the alternative.
#pragma once

#include <cstdint>

#include "hvn/choice_record.h"
#include "hvn/sequence_of.h"
#include "records/reputation_records.h"
#include "records/version1_records.h"
#include "records/version2_items.h"

namespace hvn {

class CC_Packet : public ChoiceRecord {
public:
    enum : std::int32_t {
        kRequest = 1,
        kResponse = 2,
        kNotify = 3,
        kRequest2 = 4,
        kResponse2 = 5,
        kNotify2 = 6,
        kReputationRequest = 7,
        kReputationResponse = 8,
    };

    explicit CC_Packet(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    CC_Request* request() const { return Get<CC_Request>(kRequest); }
    CC_Response* response() const { return Get<CC_Response>(kResponse); }
    CC_Notify* notify() const { return Get<CC_Notify>(kNotify); }
    SequenceOF<CC_Request2Item>* request2() const { return Get<SequenceOF<CC_Request2Item>>(kRequest2); }
    SequenceOF<CC_Response2Item>* response2() const { return Get<SequenceOF<CC_Response2Item>>(kResponse2); }
    SequenceOF<CC_Notify2Item>* notify2() const { return Get<SequenceOF<CC_Notify2Item>>(kNotify2); }
    CC_ReputationRequestPacket* reputation_request() const
    {
        return Get<CC_ReputationRequestPacket>(kReputationRequest);
    }
    CC_ReputationResponsePackets* reputation_response() const
    {
        return Get<CC_ReputationResponsePackets>(kReputationResponse);
    }

private:
    static const ChoiceType kType;
};

}  // namespace hvn
