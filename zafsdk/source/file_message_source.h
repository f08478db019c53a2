// The message source of ZAF_PrepareFile: a message file, read at every scan, and optionally the
// transcript of the SMTP session it arrived in, whose data is laid over the envelope that the
// host program set.
#pragma once

#include <string>

#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

class FileMessageSource final : public MessageSource {
public:
    // UTF-8 paths; an empty transcript path means none.
    FileMessageSource(std::string message_path, std::string transcript_path)
        : message_path_(std::move(message_path)), transcript_path_(std::move(transcript_path))
    {
    }

    // The envelope as set, the whole message file and its digest, then the transcript's HELO
    // name, client name and sender in place of the set ones, its recipients after the set ones
    // and its client address when it names a valid one. `tracer` gets the transcript's warnings.
    // A file that cannot be read throws as qd_sdk::ReadFile does.
    MessageEnvelope Prepare(orx::ITracer* tracer) const override;

    const std::string& message_path() const { return message_path_; }
    const std::string& transcript_path() const { return transcript_path_; }

private:
    std::string message_path_;
    std::string transcript_path_;
};

}  // namespace zafsdk
