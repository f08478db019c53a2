/*
 * Builds a fresh envelope per call and hashes the envelope's own copy, so digest and bytes match.
 */
#include "zafsdk/source/memory_message_source.h"

#include "oem/helpers/qd_sdk/md5.h"

namespace zafsdk {

MessageEnvelope MemoryMessageSource::Prepare(orx::ITracer*) const
{
    MessageEnvelope envelope;
    envelope.smtp = smtp;
    envelope.message = message_;
    envelope.md5 = qd_sdk::md5_hex(envelope.message);
    return envelope;
}

}  // namespace zafsdk
