/*
 * Wraps nodes of an XML configuration tree and parses the text values found in them. OpenIfExists
 * opens the file, finds the XML factory through the locator and keeps the root; FindNode,
 * GetSection, GetNode and CreateNode then hand out further XmlConfig objects for children. Access
 * to the tree goes through Node, which refuses an object that holds no node. Errors at a node get
 * its name and, where known, its row and column from ErrorAtNode. The Parse functions work on
 * plain strings and throw on what they do not recognise, so a misspelt value is not replaced by a
 * default.
 */
#include "oem/helpers/qd_sdk/xml_config.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale>
#include <new>
#include <stdexcept>

#include "oem/helpers/qd_sdk/utils.h"
#include "orx/file_io.h"
#include "orx/istorage_location.h"
#include "orx/ixml_storage_factory.h"
#include "orx/object.h"
#include "orx/query_interface_cast.h"

namespace qd_sdk {
namespace {

using throw_site::kXmlConfig;

// Releases the stream on every path of the opening.
struct StreamHolder {
    ~StreamHolder()
    {
        if (stream)
            stream->Release();
    }
    // Holds one reference, given back by the destructor; null until OpenStream has made the
    // stream.
    orx::detail::FileIO* stream = nullptr;
};

// The configuration file opened for reading, or the code of the failure. Making the stream
// object fails only for lack of memory; that failure is traced as any object construction's.
orx::result_t OpenStream(orx::IServiceLocator* locator, const orx::string_t& path,
                         StreamHolder& holder)
{
    try {
        holder.stream = orx::detail::FileIO::Create();
    } catch (...) {
        // Turned into a code, so that OpenIfExists handles it together with the failures of the
        // open itself.
        return orx::detail::TraceConstructionException(locator);
    }
    return OpenPosixFile(holder.stream->descriptor(), path, orx::detail::FileIO::kAccessRead,
                         orx::detail::FileIO::kOpenExisting, 0);
}

char UpperCase(char c) { return std::use_facet<std::ctype<char>>(std::locale()).toupper(c); }

// Compares character by character in upper case by the global C++ locale. Both texts must end
// together, so "en" does not match "enable" and "enabled" does not either.
bool EqualsIgnoringCase(const std::string& text, const char* word)
{
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        if (UpperCase(text[i]) != UpperCase(word[i]))
            return false;
    }
    return i == text.size() && word[i] == '\0';
}

// A value of the form <decimal digits><unit>: the leading digits and the rest.
struct NumberWithUnit {
    std::string digits;
    std::string unit;
};

// "100KB" gives "100" and "KB". No sign or space is skipped: "-5kb" and " 5kb" have no digits at
// all, and "5 kb" has the unit " kb", which matches no name.
NumberWithUnit SplitNumberAndUnit(const std::string& value)
{
    std::size_t end = 0;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9')
        ++end;
    return {value.substr(0, end), value.substr(end)};
}

// The decimal digits as a count; false when they do not fit in 64 bits.
bool DigitsToCount(const std::string& digits, std::uint64_t& count)
{
    // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would otherwise be taken for this one's.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 10);
    if (errno == ERANGE || end != digits.c_str() + digits.size())
        return false;
    count = value;
    return true;
}

// The digits times `unit`, refused when the product does not fit in 32 bits.
std::uint32_t ScaledCount(const std::string& what, const std::string& value,
                          const std::string& digits, std::uint64_t unit)
{
    std::uint64_t count = 0;
    // Dividing the limit avoids a product that could itself overflow. For a unit of 2^30 the
    // quotient is 3, so "3GB" gives 3221225472 and "4GB" is refused.
    if (!DigitsToCount(digits, count) || count > std::numeric_limits<std::uint32_t>::max() / unit)
        throw std::runtime_error("Configuration file error: Invalid " + what + " value ('" +
                                 value + "'): Invalid integer: '" + digits + "'");
    return static_cast<std::uint32_t>(count * unit);
}

// A unit's name and what one of it counts.
struct Unit {
    const char* name;
    std::uint64_t scale;
};

// <decimal digits><one of `units`, in any case>, as a count that fits in 32 bits. A value of
// another form throws std::runtime_error "... Expected <syntax>".
template <std::size_t N>
std::uint32_t ParseCount(const std::string& value, const Unit (&units)[N], const std::string& what,
                         const char* syntax)
{
    const NumberWithUnit parts = SplitNumberAndUnit(value);
    for (const Unit& unit : units) {
        // The unit has to match in full, which lets "b" stand before "kb" in a table. A unit
        // without digits, such as "kb", falls through to the format error; so does a bare number,
        // as no table has an empty name.
        if (!parts.digits.empty() && EqualsIgnoringCase(parts.unit, unit.name))
            return ScaledCount(what, value, parts.digits, unit.scale);
    }
    throw std::runtime_error("Configuration file error: Invalid " + what + " value ('" + value +
                             "'): Expected " + syntax);
}

}  // namespace

XmlConfig::XmlConfig(orx::IServiceLocator* locator, const std::string& file)
{
    Open(locator, file);
}

// Like OpenIfExists, but a missing file is an error here, with the code eNotFound.
void XmlConfig::Open(orx::IServiceLocator* locator, const std::string& file)
{
    if (!OpenIfExists(locator, file))
        throw orx::ResultCodeException(nullptr, 0, orx::eNotFound)
            << "File '" << file.c_str() << "' not found";
}

// False means just that the file or a folder on its path does not exist; other failures throw. The
// file is opened before the factory is looked up, so a missing file gives false even when there is
// no factory. The node held before stays in place unless everything succeeds.
bool XmlConfig::OpenIfExists(orx::IServiceLocator* locator, const std::string& file)
{
    const orx::string_t path = FromUtf8StdString(file);
    StreamHolder holder;
    const orx::result_t opened = OpenStream(locator, path, holder);
    if (opened == orx::eFileNotFound || opened == orx::ePathNotFound)
        return false;
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kXmlConfig, throw_site::kOpenLine, opened)
            << "Error opening config file: '" << file.c_str() << "'";

    orx::objptr_t<orx::IXmlStorageFactory2> factory;
    // A null locator becomes eInvalidArg and so fails in the same way as a locator without the
    // factory.
    const orx::result_t found =
        locator ? locator->GetInterface(orx::IXmlStorageFactory2::service_id, 0,
                                        reinterpret_cast<void**>(factory.Ref()))
                : orx::eInvalidArg;
    if (orx::Failed(found) || !factory)
        throw orx::GetInterfaceException(orx::IXmlStorageFactory2::service_id,
                                         orx::throw_site::kObjClient,
                                         orx::throw_site::kObjClientLine,
                                         orx::Failed(found) ? found : orx::eNoInterface);

    orx::objptr_t<orx::IStorage> root;
    orx::XmlParseErrorInfo details;
    const orx::result_t parsed =
        factory->OpenExistingFromIOWithErrorInfo(holder.stream, true, root.Ref(), &details);
    // A success code without a root counts as a failure too and is reported as eUnexpected, so
    // m_node is not set to null by a parse.
    if (orx::Failed(parsed) || !root)
        throw orx::CheckResultFailedException(kXmlConfig, throw_site::kParseLine,
                                              orx::Failed(parsed) ? parsed : orx::eUnexpected)
            << "Error parsing config file '" << file.c_str() << "' at row "
            << static_cast<std::int32_t>(details.row) << ", column "
            << static_cast<std::int32_t>(details.column) << ": " << details.text;
    m_node = std::move(root);
    return true;
}

// The guard for a default-constructed XmlConfig, or one whose FindNode did not find anything:
// using it throws eNotInitialized instead of dereferencing null.
orx::IStorage* XmlConfig::Node() const
{
    if (!m_node)
        throw orx::CheckResultFailedException(kXmlConfig, 0, orx::eNotInitialized)
            << "No configuration node";
    return m_node.get();
}

// For mandatory children: the same search as FindNode, with absence turned into an exception.
XmlConfig XmlConfig::GetSection(const char* name) const
{
    XmlConfig section;
    if (!FindNode(name, section))
        throw orx::CheckFailedException(kXmlConfig, throw_site::kSectionLine)
            << " '" << name << "' section is missing";
    return section;
}

// For optional children. A missing one gives false and leaves `out` as it was; a failure of
// another kind throws with this node's position, not the child's.
bool XmlConfig::FindNode(const char* name, XmlConfig& out) const
{
    orx::objptr_t<orx::IStorage> child;
    const orx::result_t result = Node()->OpenChild(name, child.Ref());
    if (result == orx::eNotFound || result == orx::ePathNotFound)
        return false;
    if (orx::Failed(result))
        RaiseError("result", result, kXmlConfig, throw_site::kFindNodeLine);
    out.m_node = std::move(child);
    return true;
}

std::uint32_t XmlConfig::GetNodesCount() const
{
    std::uint32_t count = 0;
    const orx::result_t result = Node()->GetChildCount(&count);
    if (orx::Failed(result))
        RaiseError("m_node->GetNodesCount(count)", result, kXmlConfig,
                   throw_site::kNodesCountLine);
    return count;
}

XmlConfig XmlConfig::GetNode(std::uint32_t index) const
{
    orx::objptr_t<orx::IStorage> node;
    const orx::result_t result = Node()->OpenChildAt(index, node.Ref());
    if (orx::Failed(result))
        RaiseError("m_node->GetNode(idx, node.Ref())", result, kXmlConfig,
                   throw_site::kGetNodeLine);
    return XmlConfig(std::move(node));
}

XmlConfig XmlConfig::CreateNode(const char* name) const
{
    orx::objptr_t<orx::IStorage> node;
    const orx::result_t result = Node()->CreateChild(name, node.Ref());
    // eAlreadyDone passes as long as a node came back with it. The null check covers a success
    // code that brings no node.
    if ((orx::Failed(result) && result != orx::eAlreadyDone) || !node)
        throw orx::CheckFailedException(kXmlConfig, throw_site::kCreateNodeLine);
    return XmlConfig(std::move(node));
}

std::string XmlConfig::GetName() const
{
    orx::IStorage* node = Node();
    std::uint32_t size = 0;
    // The name is fetched in two calls: this one, without a buffer, only asks for the size, and
    // the next one fills a buffer of that size.
    orx::result_t result = node->GetName(nullptr, &size);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kXmlConfig, throw_site::kNameSizeLine, result);
    std::string name(size, '\0');
    result = node->GetName(name.data(), &size);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kXmlConfig, throw_site::kNameCopyLine, result);
    // The second call may report another size. A smaller one trims the string; a larger one is
    // capped, so no characters are added that were not in the buffer.
    name.resize(std::min<std::size_t>(size, name.size()));
    return name;
}

// Gives a text such as "at node 'Level', row 12, column 5". The position is optional: a node
// without IStorageLocation, or one that cannot tell its place, gives the name alone.
std::string XmlConfig::ErrorAtNode() const
{
    std::string text = "at node '" + GetName() + "'";
    orx::objptr_t<orx::IStorageLocation> location;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    // m_node can be used directly because GetName above has already gone through Node and would
    // have thrown on null.
    if (orx::Succeeded(m_node->QueryInterface(orx::IStorageLocation::interface_id,
                                              reinterpret_cast<void**>(location.Ref()))) &&
        location && orx::Succeeded(location->GetLocation(&row, &column)))
        text += ", row " + std::to_string(row) + ", column " + std::to_string(column);
    return text;
}

// Leaves only by an exception, so callers need no return after it. If reading the node's name
// fails, that exception comes out in place of the one meant here.
void XmlConfig::RaiseError(const char* text, orx::result_t code, const char* file,
                           std::int32_t line) const
{
    const orx::string_t message =
        FromUtf8StdString(std::string(text) + " " + ErrorAtNode() + ": ");
    throw orx::ResultCodeException(file, line, code) << message;
}

// Reads the value as text, where the sign is still visible. Only the first character counts: "-1"
// is refused, while "1-" and an empty value pass.
void XmlConfig::RefuseSign(const char* name) const
{
    const orx::string_t text = GetValue<orx::string_t>(name);
    if (!text.empty() && text[0] == u'-')
        RaiseError("Invalid node value", orx::eUnexpected, throw_site::kXmlConfigHeader,
                   throw_site::kGetValueLine);
}

// Appends this node's position to the caught message and keeps the source file and line of the
// first throw. The type becomes CheckFailedException, whatever was caught.
void XmlConfig::ThrowAtNode(const orx::Exception& caught) const
{
    const orx::string_t message =
        FromUtf8StdString(ToUtf8String(caught.GetMessage()) + " " + ErrorAtNode());
    throw orx::CheckFailedException(caught.GetFile(), caught.GetLine()) << message;
}

// "100KB" gives 102400 bytes. The units are powers of 1024, and the result has to fit in 32 bits.
std::uint32_t ParseSize(const std::string& value)
{
    static constexpr Unit kUnits[] = {{"b", 1},
                                      {"kb", std::uint64_t{1} << 10},
                                      {"mb", std::uint64_t{1} << 20},
                                      {"gb", std::uint64_t{1} << 30}};
    return ParseCount(value, kUnits, "size", "<number>(B|KB|MB|GB) format (like: '100KB' or '3MB')");
}

// The result is in milliseconds: "10sec" gives 10000. The longest whole number of seconds is
// 4294967, as 4294968000 no longer fits in 32 bits.
std::uint32_t ParseTimeout(const std::string& value)
{
    static constexpr Unit kUnits[] = {{"ms", 1}, {"sec", 1000}};
    return ParseCount(value, kUnits, "timeout", "<number>(ms|sec) format (like: '300ms' or '10sec')");
}

// Ignores case but, unlike ParseTraceLevel, does not trim, so " inf" is refused. It also knows
// "any", which gives 1000.
int ParseLogLevel(const std::string& value)
{
    static constexpr std::pair<const char*, int> kLevels[] = {
        {"NON", 0}, {"ERR", 300}, {"WRN", 500}, {"INF", 700}, {"DBG", 800}, {"ANY", 1000},
    };
    std::string upper = value;
    for (char& c : upper)
        c = UpperCase(c);
    for (const auto& [name, level] : kLevels) {
        if (upper == name)
            return level;
    }
    throw orx::CheckFailedException(kXmlConfig, throw_site::kParseLogLevelLine)
        << "Invalid log level value: '" << value.c_str()
        << "'. Allowed values: 'non', 'err', 'wrn', 'inf', 'dbg', 'any'";
}

// A word from neither list throws, an empty value included, so false is returned only for an
// explicit false word.
bool ParseBool(const std::string& value)
{
    static constexpr const char* kTrueWords[] = {"1", "on", "true", "enable", "enabled", "yes"};
    static constexpr const char* kFalseWords[] = {"0",       "off",      "false",
                                                  "disable", "disabled", "no"};
    for (const char* word : kTrueWords) {
        if (EqualsIgnoringCase(value, word))
            return true;
    }
    for (const char* word : kFalseWords) {
        if (EqualsIgnoringCase(value, word))
            return false;
    }
    throw orx::CheckFailedException(kXmlConfig, throw_site::kParseBoolLine)
        << "Invalid boolean value: '" << value.c_str() << "'";
}

// The reverse of the table in ParseLogLevel, and the two must change together. A level between the
// named ones is printed as a number, so 750 gives "750".
std::string LogLevelToString(int level)
{
    switch (level) {
    case 0:
        return "NON";
    case 300:
        return "ERR";
    case 500:
        return "WRN";
    case 700:
        return "INF";
    case 800:
        return "DBG";
    case 1000:
        return "ANY";
    default:
        return std::to_string(level);
    }
}

}  // namespace qd_sdk
