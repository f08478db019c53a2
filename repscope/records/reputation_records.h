// The records of one reputation exchange: the request that lists the query texts and the
// response with the overall answer and the answers per query.
#pragma once

#include <cstdint>

#include "hvn/choice_record.h"
#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"

namespace hvn {

// The answer code: the index alone carries the meaning (every alternative is a flag).
class ResponseAnswer : public ChoiceRecord {
public:
    enum : std::int32_t {
        kNone = 0,
        kTrusted = 1,
        kSpam = 3,
        kProbableSpam = 4,
        kNotDetected = 6,
        kServerError = 20,
        kServerTimeout = 21,
    };

    explicit ResponseAnswer(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    bool* p_none() const { return Get<bool>(kNone); }
    bool* p_trusted() const { return Get<bool>(kTrusted); }
    bool* p_spam() const { return Get<bool>(kSpam); }
    bool* p_probableSpam() const { return Get<bool>(kProbableSpam); }
    bool* p_notDetected() const { return Get<bool>(kNotDetected); }
    bool* p_serverError() const { return Get<bool>(kServerError); }
    bool* p_serverTimeout() const { return Get<bool>(kServerTimeout); }

private:
    static const ChoiceType kType;
};

class ReputationResponsePart : public FieldsRecord {
public:
    explicit ReputationResponsePart(const ZafAllocator* allocator)
        : p_answerCode(allocator), p_answerStrings(allocator)
    {
    }
    // Copies of the values, their allocators and coding states; throws ZAFErrorException.
    ReputationResponsePart(const ResponseAnswer& answerCode, const SequenceOF<String>& answerStrings)
        : p_answerCode(answerCode), p_answerStrings(answerStrings)
    {
    }

    ResponseAnswer p_answerCode;
    SequenceOF<String> p_answerStrings;  // the query texts this answer is for

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_ReputationResponsePackets : public FieldsRecord {
public:
    explicit CC_ReputationResponsePackets(const ZafAllocator* allocator)
        : p_reputationVerdict(allocator), p_responses(allocator)
    {
    }
    // Copies of the values, their allocators and coding states; throws ZAFErrorException.
    CC_ReputationResponsePackets(const ResponseAnswer& reputationVerdict,
                                 const SequenceOF<ReputationResponsePart>& responses)
        : p_reputationVerdict(reputationVerdict), p_responses(responses)
    {
    }

    ResponseAnswer p_reputationVerdict;
    SequenceOF<ReputationResponsePart> p_responses;

protected:
    const FieldsType& Type() const override { return kType; }

private:
    static const FieldsType kType;
};

class CC_ReputationRequestPacket : public ChoiceRecord {
public:
    explicit CC_ReputationRequestPacket(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    SequenceOF<String>* p_Requests() const { return Get<SequenceOF<String>>(1); }

private:
    static const ChoiceType kType;
};

}  // namespace hvn
