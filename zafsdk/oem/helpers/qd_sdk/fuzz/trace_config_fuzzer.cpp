// The trace configuration "zaflog.conf" over arbitrary bytes: the XML configuration reader, the
// trace settings read from it and every value parser of the configuration syntax on the text
// of every element. Every file ends in settings or an exception, with nothing leaked; settings
// that were read are within their ranges and dump; a level that parses names itself again; a
// relative log directory becomes absolute, free of empty, "." and inner ".." elements.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/trace_settings.h"
#include "oem/helpers/qd_sdk/xml_config.h"
#include "orx/ixml_storage_factory.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/fuzz_check.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "xml_storage_factory.h"

namespace {

using orx_test::Check;

// Deeper elements are not parsed; the reader itself must cope with any depth.
constexpr int kParsedDepth = 3;
constexpr std::uint32_t kParsedChildren = 16;

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void CheckLogDirectory(const std::string& directory)
{
    Check(!directory.empty() && directory[0] == '/');
    bool inner = false;
    for (size_t at = 1; at < directory.size();) {
        size_t end = directory.find('/', at);
        if (end == std::string::npos)
            end = directory.size();
        const std::string element = directory.substr(at, end - at);
        Check(!element.empty() && element != ".");
        if (element == "..")
            Check(!inner);
        else
            inner = true;
        at = end + 1;
    }
}

template <class Parse>
void TryParse(Parse parse)
{
    try {
        parse();
    } catch (const std::exception&) {
        // Every refusal is an exception: framework ones, std::runtime_error, std::bad_cast.
    }
}

void ParseEveryValue(const qd_sdk::XmlConfig& node, int depth)
{
    TryParse([&] { node.ParseValue(qd_sdk::ParseSize); });
    TryParse([&] { node.ParseValue(qd_sdk::ParseTimeout); });
    TryParse([&] { node.ParseValue(qd_sdk::ParseBool); });
    TryParse([&] { node.ParseValue(qd_sdk::ParseTraceLevel); });
    TryParse([&] {
        const std::string text = qd_sdk::ToUtf8String(node.GetValue<orx::string_t>(""));
        const int level = qd_sdk::ParseLogLevel(text);
        Check(qd_sdk::LogLevelToString(level) == Upper(text));
    });
    TryParse([&] {
        const orx::string_t written = node.GetValue<orx::string_t>("");
        const std::string directory = qd_sdk::ToUtf8String(qd_sdk::MakeLogDirectoryAbsolute(written));
        // An absolute directory is taken as written.
        if (!written.empty() && written[0] == u'/')
            Check(directory == qd_sdk::ToUtf8String(written));
        else
            CheckLogDirectory(directory);
    });
    if (depth >= kParsedDepth)
        return;
    TryParse([&] {
        const std::uint32_t count = std::min(node.GetNodesCount(), kParsedChildren);
        for (std::uint32_t i = 0; i < count; ++i)
            ParseEveryValue(node.GetNode(i), depth + 1);
    });
}

class Reader {
public:
    Reader()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        factory_ = orx_test::CreateByFactory<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>(&locator_);
        Check(static_cast<bool>(factory_));
        locator_.Provide(orx::IXmlStorageFactory2::interface_id, factory_.get());
        own_blocks_ = allocator_.live_blocks();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        {
            std::ofstream file(file_, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            Check(static_cast<bool>(file));
        }
        TryParse([&] {
            qd_sdk::TraceSettings settings;
            Check(qd_sdk::LoadTraceConfiguration(settings, &locator_, file_));
            Check(settings.destination >= qd_sdk::kTraceToNone &&
                  settings.destination <= qd_sdk::kTraceToConsole);
            Check(settings.level != 0 || settings.destination == qd_sdk::kTraceToNone);
            qd_sdk::TraceSettings::Dump(settings, &tracer_);
        });
        TryParse([&] {
            qd_sdk::XmlConfig config;
            Check(config.OpenIfExists(&locator_, file_));
            ParseEveryValue(config, 0);
        });
        tracer_.clear();
        Check(allocator_.live_blocks() == own_blocks_);
    }

private:
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx::objptr_t<orx::IXmlStorageFactory2> factory_;
    orx_test::TempFolder folder_;
    const std::string file_ = folder_.File("zaflog.conf");
    std::size_t own_blocks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Reader reader;
    reader.Run(data, size);
    return 0;
}
