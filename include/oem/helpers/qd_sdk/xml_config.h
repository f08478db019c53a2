// The SDK's reader of XML configuration files over the framework's XML storage, and the value
// syntax of those files: sizes, time-outs, log levels and boolean words.
//
// Every failure is an exception whose message names the file, or the node with its row and
// column in the file. Source names and lines of the throw sites are part of those texts, so they
// are fixed constants (throw_site below), not the places in these files.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/iservice_locator.h"
#include "orx/istorage.h"
#include "orx/objptr.h"
#include "orx/variant.h"

namespace qd_sdk {

namespace throw_site {

constexpr const char* kXmlConfig = "xml_config";
constexpr const char* kXmlConfigHeader = "xml_config.h";
constexpr std::int32_t kOpenLine = 67;
constexpr std::int32_t kParseLine = 73;
constexpr std::int32_t kNameSizeLine = 87;
constexpr std::int32_t kNameCopyLine = 89;
constexpr std::int32_t kSectionLine = 97;
constexpr std::int32_t kGetNodeLine = 105;
constexpr std::int32_t kGetValueLine = 108;  // of the header
constexpr std::int32_t kFindNodeLine = 121;
constexpr std::int32_t kNodesCountLine = 129;
constexpr std::int32_t kCreateNodeLine = 139;
constexpr std::int32_t kParseBoolLine = 160;
constexpr std::int32_t kParseLogLevelLine = 217;

}  // namespace throw_site

// The storage type tag of a value type that XmlConfig::GetValue reads.
template <class T>
struct XmlValueTag;
template <>
struct XmlValueTag<orx::string_t> {
    static constexpr orx::variant_tag_t value = orx::vtString16;
};
template <>
struct XmlValueTag<std::uint32_t> {
    static constexpr orx::variant_tag_t value = orx::vtUInt32;
};

// One node of an opened document: its root, or an element below it. Copies share the node.
class XmlConfig {
public:
    // Holds no node until OpenIfExists or FindNode fills it.
    XmlConfig() = default;
    // Opens `file` at once, as Open does.
    XmlConfig(orx::IServiceLocator* locator, const std::string& file);

    // OpenIfExists; a file that does not exist throws ResultCodeException 0x8000004C (no source)
    // "File '<file>' not found".
    void Open(orx::IServiceLocator* locator, const std::string& file);
    // True with the document's root element held; false, and the object unchanged, when the file
    // or its directory does not exist. Any other failure to open throws
    // CheckResultFailedException "Error opening config file: '<file>'"; a text that does not
    // parse "Error parsing config file '<file>' at row R, column C: <parser's message>".
    bool OpenIfExists(orx::IServiceLocator* locator, const std::string& file);

    // The child element `name`; throws CheckFailedException " '<name>' section is missing".
    XmlConfig GetSection(const char* name) const;
    // True with `out` holding the child element `name`; false, `out` untouched, without one.
    bool FindNode(const char* name, XmlConfig& out) const;
    std::uint32_t GetNodesCount() const;
    XmlConfig GetNode(std::uint32_t index) const;
    // A child element made by the storage (one that is already there counts as made).
    XmlConfig CreateNode(const char* name) const;
    std::string GetName() const;
    // "at node '<name>'", then ", row R, column C" when the node knows where it stands.
    std::string ErrorAtNode() const;
    // Throws ResultCodeException (`file`, `line`, `code`) with the message `text`, a blank, the
    // location text and ": ".
    [[noreturn]] void RaiseError(const char* text, orx::result_t code, const char* file,
                                 std::int32_t line) const;

    // The value `name` ("" for the element's own text) converted by the storage to T. A value
    // that cannot be read or converted raises "Invalid node value" (header, line 108), and so
    // does a count (an unsigned T) written with a sign, which the storage would wrap; a value
    // of another type throws std::bad_cast.
    template <class T>
    T GetValue(const char* name) const
    {
        if constexpr (std::is_unsigned_v<T>)
            RefuseSign(name);
        orx::Variant value;
        value.ResetTo(XmlValueTag<T>::value);
        const orx::result_t result = Node()->GetValue(name, &value, nullptr);
        if (orx::Failed(result))
            RaiseError("Invalid node value", result, throw_site::kXmlConfigHeader,
                       throw_site::kGetValueLine);
        T* payload = value.Get<XmlValueTag<T>::value>();
        if (!payload)
            throw std::bad_cast();
        return std::move(*payload);
    }

    // The element's own text, in UTF-8, handed to `parser`. A framework exception on the way
    // becomes CheckFailedException at the same source and line, with the caught message, a blank
    // and the location text; other exceptions pass unchanged.
    template <class Parser>
    auto ParseValue(Parser parser) const -> decltype(parser(std::string()))
    {
        try {
            return parser(ToUtf8String(GetValue<orx::string_t>("")));
        } catch (const orx::Exception& e) {
            ThrowAtNode(e);
        }
    }

private:
    explicit XmlConfig(orx::objptr_t<orx::IStorage> node) : m_node(std::move(node)) {}

    // The held node; an object that holds none throws CheckResultFailedException
    // (eNotInitialized).
    orx::IStorage* Node() const;
    [[noreturn]] void ThrowAtNode(const orx::Exception& caught) const;
    // Raises GetValue's "Invalid node value" (eUnexpected, the storage's code for a text that
    // is no number) when the value `name` begins with a minus sign.
    void RefuseSign(const char* name) const;

    orx::objptr_t<orx::IStorage> m_node;
};

// "<n>B", "<n>KB", "<n>MB" or "<n>GB" in any case, 1024-based, as a byte count. Anything else,
// and a count that does not fit in 32 bits, throws std::runtime_error.
std::uint32_t ParseSize(const std::string& value);
// "<n>ms" or "<n>sec" in any case, as milliseconds; throws as ParseSize.
std::uint32_t ParseTimeout(const std::string& value);
// "non" 0, "err" 300, "wrn" 500, "inf" 700, "dbg" 800, "any" 1000, in any case; anything else
// throws CheckFailedException.
int ParseLogLevel(const std::string& value);
// "1", "on", "true", "enable", "enabled", "yes" and "0", "off", "false", "disable", "disabled",
// "no", in any case and untrimmed; anything else throws CheckFailedException.
bool ParseBool(const std::string& value);
// "NON", "ERR", "WRN", "INF", "DBG", "ANY" for their levels, any other level in decimal.
std::string LogLevelToString(int level);

}  // namespace qd_sdk
