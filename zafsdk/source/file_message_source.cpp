/*
 * Assembles a fresh envelope on each call from the set SMTP data, the message file and, if given,
 * a transcript.
 */
#include "zafsdk/source/file_message_source.h"

#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "zafsdk/source/smtp_transcript.h"

namespace zafsdk {

MessageEnvelope FileMessageSource::Prepare(orx::ITracer* tracer) const
{
    MessageEnvelope envelope;
    envelope.smtp = smtp;
    envelope.message = qd_sdk::ReadFileToString(qd_sdk::FromUtf8StdString(message_path_));
    envelope.md5 = qd_sdk::md5_hex(envelope.message);
    // Changes the copy only, so the next call starts from the set values again.
    if (!transcript_path_.empty())
        LoadSmtpTranscript(tracer, transcript_path_, envelope.smtp);
    return envelope;
}

}  // namespace zafsdk
