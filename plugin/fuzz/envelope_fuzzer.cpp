// The queued message file as the mail server writes it, over arbitrary bytes: where the message
// starts, the envelope's sender, recipients and client address handed to the SDK, and the spam
// sources and targets counted from it. Every file is read without a crash or a leak; the
// message starts right after an empty line or at the first byte; each R line counts at most one
// target and each S line one source (one "Unknown" without any).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/source/message_scan.h"
#include "plugin/source/statistics.h"
#include "plugin_fuzzing.h"

namespace {

using mdxzaf_fuzz::Check;

// Lines of the envelope that begin with `letter`.
long LinesStartingWith(std::string_view envelope, char letter)
{
    long count = 0;
    for (size_t at = 0; at < envelope.size();) {
        if (envelope[at] == letter)
            ++count;
        const size_t end = envelope.find('\n', at);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return count;
}

void CheckMessageStart(std::string_view text, size_t offset)
{
    Check(offset <= text.size());
    if (offset == 0)
        return;
    const std::string_view envelope = text.substr(0, offset);
    Check(text[0] >= 'A' && text[0] <= 'Z' && text[1] == ' ');
    Check((envelope.size() >= 2 && envelope.substr(envelope.size() - 2) == "\n\n") ||
          (envelope.size() >= 4 && envelope.substr(envelope.size() - 4) == "\r\n\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static mdxzaf_fuzz::PluginProcess process;
    static const std::string path = process.File("queued");
    mdxzaf_fuzz::PluginProcess::Write(path, data, size);

    size_t offset = 0;
    size_t length = 0;
    int error = 0;
    std::unique_ptr<char[]> buffer = mdxzaf::ReadFile2(path.c_str(), offset, length, error);
    Check(buffer != nullptr && length == size && buffer[length] == '\0');
    const std::string_view text(buffer.get(), length);
    CheckMessageStart(text, offset);

    _zaf_message_t message = 0;
    Check(ZAF_PrepareMessage(&message, buffer.get() + offset, static_cast<uint32_t>(length - offset)) ==
          ZAF_S_OK);
    mdxzaf::SubmitEnvelopeData(message, buffer.get(), offset);
    Check(ZAF_DestroyMessage(message) == ZAF_S_OK);

    const std::string_view envelope = text.substr(0, offset);
    mdxzaf::ParseEnvelope(buffer.get(), offset);
    Check(mdxzaf::reportTargetList.total <= LinesStartingWith(envelope, 'R'));
    const long sources = LinesStartingWith(envelope, 'S');
    Check(mdxzaf::reportSourceList.total == (sources > 0 ? sources : 1));
    mdxzaf::ReportClearList(mdxzaf::reportSourceList);
    mdxzaf::ReportClearList(mdxzaf::reportTargetList);
    return 0;
}
