#include "xml_document.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "orx/exception.h"
#include "orx/file_io.h"
#include "orx/iallocator.h"
#include "orx/iio.h"
#include "orx/result_codes.h"
#include "orx/text_conversion.h"
#include "stream_rewrite.h"
#include "xml_text.h"

namespace orx::xml {

namespace {

constexpr std::int32_t kParseFailedLine = 262;
constexpr std::int32_t kSizeFailedLine = 269;
constexpr std::int32_t kEmptyStreamLine = 270;
constexpr std::int32_t kReadFailedLine = 278;
constexpr std::int32_t kShortReadLine = 279;
constexpr std::int32_t kOpenFailedLine = 420;
constexpr std::int32_t kWriteFailedLine = 423;
constexpr std::int32_t kSyncFailedLine = 425;
constexpr std::int32_t kSeekFailedLine = 429;
constexpr std::int32_t kSetSizeFailedLine = 430;
constexpr std::int32_t kStreamWriteFailedLine = 433;
constexpr std::int32_t kFlushFailedLine = 435;

constexpr const char16_t kReadFailedText[] = u"Can't read from IO object. Error code: ";
constexpr const char16_t kReadFailedMessage[] = u"Can't read XML document from IO object";

struct KindEntry {
    const char* description;
    std::uint32_t kind;
};

constexpr KindEntry kKinds[] = {
    {"No error", kXmlNoError},
    {"Error parsing Declaration.", kXmlDeclarationError},
    {"Error parsing Element.", kXmlElementError},
    {"Failed to read Element name", kXmlElementNameError},
    {"Error reading Element value.", kXmlElementValueError},
    {"Error reading Attributes.", kXmlAttributesError},
    {"Error: empty tag.", kXmlEmptyTagError},
    {"Error reading end tag.", kXmlEndTagError},
    {"Error parsing Comment.", kXmlCommentError},
    {"Error parsing CDATA.", kXmlCDataError},
    {"Error document empty.", kXmlEmptyDocumentError},
};

[[noreturn]] void ThrowCheckResult(std::int32_t line, result_t result)
{
    throw CheckResultFailedException(kSource, line, result);
}

void CheckResult(std::int32_t line, result_t result)
{
    if (Failed(result))
        ThrowCheckResult(line, result);
}

[[noreturn]] void ThrowCheck(std::int32_t line) { throw CheckFailedException(kSource, line); }

// A block of the allocator, freed with it.
class AllocatorBlock {
public:
    AllocatorBlock(IAllocator& allocator, std::uint32_t size)
        : allocator_(allocator), block_(static_cast<char*>(allocator.Alloc(size)))
    {
        if (!block_)
            throw std::bad_alloc();
        std::memset(block_, 0, size);
    }
    AllocatorBlock(const AllocatorBlock&) = delete;
    AllocatorBlock& operator=(const AllocatorBlock&) = delete;
    ~AllocatorBlock() { allocator_.Free(block_); }

    char* get() const { return block_; }

private:
    IAllocator& allocator_;
    char* block_;
};

// A descriptor closed on every path.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ != -1)
            ::close(fd_);
    }

    int& get() { return fd_; }

    // Closes now; the close's own failure (a deferred write error) is reported.
    result_t Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? sOk : ErrnoToResult(errno);
    }

private:
    int fd_ = -1;
};

// The new file beside the target; removed again unless it was renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        static std::atomic<std::uint32_t> counter{0};
        for (int attempt = 0;; ++attempt) {
            path_ = target + ".tmp." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
            const result_t opened = detail::FileIO::OpenUtf8(
                descriptor_.get(), path_.c_str(), detail::FileIO::kAccessWrite,
                detail::FileIO::kCreateNew);
            if (Succeeded(opened))
                return;
            if (opened != eAlreadyExists || attempt == 16)
                ThrowCheckResult(kOpenFailedLine, opened);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!renamed_)
            ::unlink(path_.c_str());
    }

    void WriteAll(const std::string& text)
    {
        const char* next = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t put = ::write(descriptor_.get(), next, left);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                ThrowCheckResult(kWriteFailedLine, ErrnoToResult(errno));
            if (put == 0)
                ThrowCheckResult(kWriteFailedLine, eOutOfSpace);
            next += put;
            left -= static_cast<std::size_t>(put);
        }
    }

    // The replaced file's permissions, and its owner as far as this process may give it.
    void TakeAttributesOf(const struct stat& old)
    {
        if (::fchmod(descriptor_.get(), old.st_mode & 07777) != 0)
            ThrowCheckResult(kWriteFailedLine, ErrnoToResult(errno));
        if (::fchown(descriptor_.get(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(descriptor_.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Only the owner's own groups can be given: the file stays the writer's.
        }
    }

    void SyncAndClose()
    {
        if (::fsync(descriptor_.get()) != 0)
            ThrowCheckResult(kSyncFailedLine, ErrnoToResult(errno));
        CheckResult(kSyncFailedLine, descriptor_.Close());
    }

    void RenameTo(const std::string& target)
    {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            ThrowCheckResult(kWriteFailedLine, ErrnoToResult(errno));
        renamed_ = true;
    }

private:
    std::string path_;
    Descriptor descriptor_;
    bool renamed_ = false;
};

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename reaches the disk with the directory; a directory that cannot be synced (some
// file systems refuse) leaves the file itself safely written.
void SyncDirectory(const std::string& directory)
{
    Descriptor descriptor;
    descriptor.get() = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor.get() != -1)
        ::fsync(descriptor.get());
}

constexpr const char16_t kTooDeepText[] = u"Elements nested too deeply";

// Just past the first `close` at or after `text`; the end of the text when there is none.
const char* SkipPast(const char* text, const char* close)
{
    const char* end = std::strstr(text, close);
    return end ? end + std::strlen(close) : text + std::strlen(text);
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// What the parser takes for the start of an element name after '<'.
bool StartsElement(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || c == '_';
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix)
            return false;
    }
    return true;
}

// Past a quoted value that starts at `at`; the end of the text when it is not closed.
const char* SkipQuoted(const char* at)
{
    const char* quote = std::strchr(at + 1, *at);
    return quote ? quote + 1 : at + std::strlen(at);
}

// Past an element's start tag (from its name): its quoted values may hold '>' and '<'.
const char* SkipStartTag(const char* at)
{
    while (*at && *at != '>')
        at = (*at == '"' || *at == '\'') ? SkipQuoted(at) : at + 1;
    return at;
}

// Past an XML declaration (after "<?xml"), read as the parser reads one: only the values of
// version, encoding and standalone are quoted, anything else ends at a blank or at '>'.
const char* SkipDeclaration(const char* at)
{
    while (*at && *at != '>') {
        while (IsSpace(*at))
            ++at;
        if (StartsWithNoCase(at, "version") || StartsWithNoCase(at, "encoding") ||
            StartsWithNoCase(at, "standalone")) {
            while (*at && !IsSpace(*at) && *at != '=' && *at != '>')
                ++at;
            while (IsSpace(*at))
                ++at;
            if (*at == '=') {
                ++at;
                while (IsSpace(*at))
                    ++at;
                if (*at == '"' || *at == '\'')
                    at = SkipQuoted(at);
            }
        }
        while (*at && *at != '>' && !IsSpace(*at))
            ++at;
    }
    return *at ? at + 1 : at;
}

// True when elements nest deeper than `limit` anywhere in the text. Markup is read the way the
// parser reads it (comments, CDATA, declarations, other "<!" and "<?" markup, start tags with
// their quoted values, end tags), so no element that the parser would nest is missed; where
// the text is not well-formed the parser stops, and counting on costs nothing but a refusal.
bool NestsDeeperThan(const char* text, std::uint32_t limit)
{
    std::uint32_t depth = 0;
    while ((text = std::strchr(text, '<')) != nullptr) {
        if (std::strncmp(text, "<!--", 4) == 0) {
            text = SkipPast(text + 4, "-->");
        } else if (std::strncmp(text, "<![CDATA[", 9) == 0) {
            text = SkipPast(text + 9, "]]>");
        } else if (StartsWithNoCase(text, "<?xml")) {
            text = SkipDeclaration(text + 5);
        } else if (text[1] == '/') {
            depth = depth ? depth - 1 : 0;
            text = SkipPast(text + 2, ">");
        } else if (!StartsElement(text[1])) {
            text = SkipPast(text + 1, ">");
        } else {
            const char* end = SkipStartTag(text + 1);
            const bool empty_element = end[-1] == '/';
            if (!empty_element && ++depth > limit)
                return true;
            text = *end ? end + 1 : end;
        }
    }
    return false;
}

}  // namespace

std::uint32_t ParseErrorKind(const char* description)
{
    for (const KindEntry& entry : kKinds) {
        if (std::strcmp(entry.description, description) == 0)
            return entry.kind;
    }
    return kXmlGeneralError;
}

namespace {

// The parser can step over the terminating zero of a text that ends inside a multibyte
// character and read on; zero bytes behind the terminator stop it there.
constexpr std::uint32_t kParsePadding = 16;

// Parses a text that is followed by kParsePadding zero bytes after its terminator.
std::unique_ptr<TiXmlDocument> ParsePadded(const char* text, XmlParseErrorInfo* info)
{
    if (NestsDeeperThan(text, kMaxDocumentDepth)) {
        if (info) {
            info->kind = kXmlElementError;
            info->text = string_t(kTooDeepText);
            info->row = info->column = 0;
        }
        throw InvalidResultException(kSource, kParseFailedLine, eMediaError);
    }
    // Values are element text and must read back exactly as written.
    TiXmlBase::SetCondenseWhiteSpace(false);
    auto document = std::make_unique<TiXmlDocument>();
    document->Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
    if (document->Error()) {
        if (info) {
            info->kind = ParseErrorKind(document->ErrorDesc());
            info->text = text::Utf16FromLocal(document->ErrorDesc());
            // The parser's rows and columns already count from 1.
            info->row = static_cast<std::uint32_t>(document->ErrorRow());
            info->column = static_cast<std::uint32_t>(document->ErrorCol());
        }
        throw InvalidResultException(kSource, kParseFailedLine, eMediaError);
    }
    return document;
}

}  // namespace

std::unique_ptr<TiXmlDocument> Parse(const char* text, XmlParseErrorInfo* info)
{
    std::string padded(text);
    padded.append(kParsePadding, '\0');
    return ParsePadded(padded.c_str(), info);
}

std::unique_ptr<TiXmlDocument> LoadStream(IIO& stream, IAllocator& allocator,
                                          XmlParseErrorInfo* info)
{
    std::uint64_t size = 0;
    CheckResult(kSizeFailedLine, stream.GetSize(&size));
    if (size == 0)
        ThrowCheck(kEmptyStreamLine);
    // Checked before the allocation: the block (size, terminator, padding) must fit the
    // allocator's 32-bit sizes.
    if (size > kMaxDocumentSize)
        ThrowCheck(kShortReadLine);
    const auto wanted = static_cast<std::uint32_t>(size);
    AllocatorBlock buffer(allocator, wanted + 1 + kParsePadding);
    std::uint32_t total = 0;
    while (total < wanted) {
        std::uint32_t read = 0;
        const result_t result = stream.Read(buffer.get() + total, wanted - total, &read);
        if (Failed(result)) {
            if (info) {
                info->text.append(kReadFailedText,
                                  std::char_traits<char16_t>::length(kReadFailedText));
                info->text.append(ResultCodeToString(result));
            }
            CheckResultFailedException error(kSource, kReadFailedLine, result);
            error.SetMessage(kReadFailedMessage);
            throw error;
        }
        if (read == 0 || read > wanted - total)
            break;
        total += read;
    }
    if (total != wanted)
        ThrowCheck(kShortReadLine);
    std::memset(buffer.get() + total, 0, 1 + kParsePadding);
    return ParsePadded(buffer.get(), info);
}

std::unique_ptr<TiXmlDocument> NewDocument(const std::string& root_name)
{
    auto document = std::make_unique<TiXmlDocument>();
    document->LinkEndChild(new TiXmlElement(root_name));
    return document;
}

namespace {

// An element whose text shares it with other nodes: whitespace added around its children
// would become part of that text on the next load, which keeps all whitespace.
bool HoldsMixedContent(const TiXmlElement& element)
{
    if (element.FirstChild() == element.LastChild())
        return false;
    for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        const TiXmlText* text = child->ToText();
        if (text && !text->CDATA())
            return true;
    }
    return false;
}

// TinyXML's own layout (four spaces per level, "\n" after each node, a lone text inline with
// its element), except that the content of an element with mixed content is written as it
// stands, so that a document reads back to the same text.
class DocumentPrinter final : public TiXmlVisitor {
public:
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first) override
    {
        Indent();
        text_ += '<';
        text_ += element.ValueStr();
        for (const TiXmlAttribute* attribute = first; attribute; attribute = attribute->Next()) {
            text_ += ' ';
            attribute->Print(nullptr, 0, &text_);
        }
        if (!element.FirstChild()) {
            text_ += " />";
            LineBreak();
        } else {
            text_ += '>';
            const TiXmlText* lone = element.FirstChild()->ToText();
            if (lone && element.FirstChild() == element.LastChild() && !lone->CDATA())
                lone_text_ = true;
            else if (!inline_from_ && HoldsMixedContent(element))
                inline_from_ = depth_ + 1;
            else
                LineBreak();
        }
        ++depth_;
        return true;
    }

    bool VisitExit(const TiXmlElement& element) override
    {
        --depth_;
        if (!element.FirstChild())
            return true;
        if (lone_text_)
            lone_text_ = false;
        else
            Indent();
        text_ += "</";
        text_ += element.ValueStr();
        text_ += '>';
        if (inline_from_ == depth_ + 1)
            inline_from_ = 0;
        LineBreak();
        return true;
    }

    bool Visit(const TiXmlDeclaration& declaration) override
    {
        Indent();
        declaration.Print(nullptr, 0, &text_);
        LineBreak();
        return true;
    }

    bool Visit(const TiXmlText& text) override
    {
        if (text.CDATA()) {
            Indent();
            text_ += "<![CDATA[";
            text_ += text.ValueStr();
            text_ += "]]>";
            LineBreak();
            return true;
        }
        if (lone_text_) {
            TiXmlBase::EncodeString(text.ValueStr(), &text_);
            return true;
        }
        Indent();
        TiXmlBase::EncodeString(text.ValueStr(), &text_);
        LineBreak();
        return true;
    }

    bool Visit(const TiXmlComment& comment) override
    {
        Indent();
        text_ += "<!--";
        text_ += comment.ValueStr();
        text_ += "-->";
        LineBreak();
        return true;
    }

    bool Visit(const TiXmlUnknown& unknown) override
    {
        Indent();
        text_ += '<';
        text_ += unknown.ValueStr();
        text_ += '>';
        LineBreak();
        return true;
    }

    std::string Take() { return std::move(text_); }

private:
    void Indent()
    {
        if (inline_from_)
            return;
        for (int i = 0; i < depth_; ++i)
            text_ += "    ";
    }
    void LineBreak()
    {
        if (!inline_from_)
            text_ += '\n';
    }

    std::string text_;
    int depth_ = 0;
    bool lone_text_ = false;
    // The depth of the content of the outermost element with mixed content; 0 outside one.
    int inline_from_ = 0;
};

}  // namespace

std::string Print(const TiXmlDocument& document)
{
    DocumentPrinter printer;
    document.Accept(&printer);
    return printer.Take();
}

namespace {

// The file that the path names: a symbolic link is followed, so that the link stays and the file
// it points at gets the new text. A path to no file yet is its own target.
std::string ResolvedTarget(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

void ReplaceFile(const string_t& path, const std::string& text)
{
    string8_t utf8;
    CheckResult(kOpenFailedLine, text::Utf16ToUtf8(path.data(), path.data() + path.size(), utf8, 0));
    const std::string target = ResolvedTarget(std::string(utf8.data(), utf8.size()));
    TemporaryFile file(target);
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        file.TakeAttributesOf(old);
    file.WriteAll(text);
    file.SyncAndClose();
    file.RenameTo(target);
    SyncDirectory(DirectoryOf(target));
}

void RewriteStream(IIO& stream, const std::string& text)
{
    const RewriteOutcome outcome = RewriteStreamKeepingOld(stream, text, 0xFFFFFFFFu);
    switch (outcome.failed) {
    case RewriteStep::kNone: return;
    case RewriteStep::kSeek: ThrowCheckResult(kSeekFailedLine, outcome.result);
    case RewriteStep::kWrite: ThrowCheckResult(kStreamWriteFailedLine, outcome.result);
    case RewriteStep::kSetSize: ThrowCheckResult(kSetSizeFailedLine, outcome.result);
    case RewriteStep::kFlush: ThrowCheckResult(kFlushFailedLine, outcome.result);
    }
}

}  // namespace orx::xml
