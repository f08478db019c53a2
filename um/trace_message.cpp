#include "um/trace_message.h"

#include <locale>

#include "um/utf_conversion.h"

namespace um {

TraceMessage::TraceMessage(const Tracer& tracer, TraceLevel level)
    : level_(level), logger_(tracer.logger())
{
    // Numbers in a trace line read the same whatever locale the host program made global.
    stream_.imbue(std::locale::classic());
}

TraceMessage& TraceMessage::operator<<(const std::u32string& text)
{
    stream_ << ToUTF8(text);
    return *this;
}

void TraceMessage::Emit()
{
    logger_->Log(stream_.str(), level_);
    stream_.str(std::string());
}

}  // namespace um
