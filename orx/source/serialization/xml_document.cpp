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
constexpr const char16_t kTooManyAttributesText[] = u"Too many attributes in one element";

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

// A pre-scan of the text that reads markup the way the parser reads it (comments, CDATA,
// declarations, other "<!" and "<?" markup, start tags with their quoted values, end tags,
// text), so that it sees every element the parser would nest and every attribute it would
// compare with the others of its element. Once the document is read as UTF-8 (a byte order
// mark, or a first declaration naming UTF-8 or no encoding) the parser takes a lead byte in
// text and in quoted values together with the bytes that the lead byte announces, whatever
// they are, and so does the scan. Where the text is not well-formed the parser stops, and
// counting on costs nothing but a refusal.
class MarkupScan {
public:
    enum class Verdict { kFits, kTooDeep, kTooManyAttributes };

    MarkupScan(const char* text, std::uint32_t max_depth, std::uint32_t max_attributes)
        : text_(text), max_depth_(max_depth), max_attributes_(max_attributes)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            encoding_ = Encoding::kUtf8;
    }

    Verdict Run()
    {
        std::uint32_t depth = 0;
        const char* at = text_;
        while (*at) {
            if (*at != '<') {
                at = SkipText(at);
            } else if (std::strncmp(at, "<!--", 4) == 0) {
                at = SkipPast(at + 4, "-->");
            } else if (std::strncmp(at, "<![CDATA[", 9) == 0) {
                at = SkipPast(at + 9, "]]>");
            } else if (StartsWithNoCase(at, "<?xml")) {
                bool utf8 = false;
                at = SkipDeclaration(at + 5, &utf8);
                // The parser's first declaration of the document decides how it reads on.
                if (encoding_ == Encoding::kUndecided && depth == 0)
                    encoding_ = utf8 ? Encoding::kUtf8 : Encoding::kOther;
            } else if (at[1] == '/') {
                depth = depth ? depth - 1 : 0;
                at = SkipPast(at + 2, ">");
            } else if (!StartsElement(at[1])) {
                at = SkipPast(at + 1, ">");
            } else {
                std::uint32_t attributes = 0;
                const char* end = SkipStartTag(at + 1, &attributes);
                if (attributes > max_attributes_)
                    return Verdict::kTooManyAttributes;
                const bool empty_element = end[-1] == '/';
                if (!empty_element && ++depth > max_depth_)
                    return Verdict::kTooDeep;
                at = *end ? end + 1 : end;
            }
        }
        return Verdict::kFits;
    }

private:
    enum class Encoding { kUndecided, kUtf8, kOther };

    // Past one character of text or of a quoted value, as the parser steps over it; never past
    // the terminator.
    const char* Step(const char* at) const
    {
        if (encoding_ != Encoding::kUtf8)
            return at + 1;
        const int length = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*at)];
        const char* next = at + 1;
        for (int i = 1; i < length && *next; ++i)
            ++next;
        return next;
    }

    // Text up to the next '<' that the parser sees.
    const char* SkipText(const char* at) const
    {
        while (*at && *at != '<')
            at = Step(at);
        return at;
    }

    // Just past the first `close` at or after `at`; the end of the text when there is none.
    static const char* SkipPast(const char* at, const char* close)
    {
        const char* end = std::strstr(at, close);
        return end ? end + std::strlen(close) : at + std::strlen(at);
    }

    // Past a quoted value that starts at `at`; the end of the text when it is not closed.
    const char* SkipQuoted(const char* at) const
    {
        const char quote = *at++;
        while (*at && *at != quote)
            at = Step(at);
        return *at ? at + 1 : at;
    }

    // Past an element's start tag (from its name) up to its '>': its quoted values may hold
    // '>' and '<'. Every attribute has its '=' outside quoted values: their count bounds the
    // attributes.
    const char* SkipStartTag(const char* at, std::uint32_t* attributes) const
    {
        while (*at && *at != '>') {
            if (*at == '=')
                ++*attributes;
            at = (*at == '"' || *at == '\'') ? SkipQuoted(at) : at + 1;
        }
        return at;
    }

    // Past an XML declaration (after "<?xml"), read as the parser reads one: only the values of
    // version, encoding and standalone are quoted, anything else ends at a blank or at '>'.
    // *utf8 tells whether the last encoding named (or none) makes the parser read UTF-8.
    const char* SkipDeclaration(const char* at, bool* utf8) const
    {
        const char* encoding = nullptr;
        while (*at && *at != '>') {
            while (IsSpace(*at))
                ++at;
            const bool names_encoding = StartsWithNoCase(at, "encoding");
            if (StartsWithNoCase(at, "version") || names_encoding ||
                StartsWithNoCase(at, "standalone")) {
                while (*at && !IsSpace(*at) && *at != '=' && *at != '>')
                    ++at;
                while (IsSpace(*at))
                    ++at;
                if (*at == '=') {
                    ++at;
                    while (IsSpace(*at))
                        ++at;
                    if (names_encoding)
                        encoding = at;
                    if (*at == '"' || *at == '\'')
                        at = SkipQuoted(at);
                }
            }
            while (*at && *at != '>' && !IsSpace(*at))
                ++at;
        }
        *utf8 = NamesUtf8(encoding);
        return *at ? at + 1 : at;
    }

    // The parser's test of a declaration's encoding (from its value's first character): none,
    // or one that begins with "UTF-8" or "UTF8" in any case.
    static bool NamesUtf8(const char* value)
    {
        if (!value)
            return true;
        if (*value == '"' || *value == '\'')
            ++value;
        const bool empty = *value == '\0' || *value == '"' || *value == '\'' || *value == '>' ||
                           IsSpace(*value);
        return empty || StartsWithNoCase(value, "utf-8") || StartsWithNoCase(value, "utf8");
    }

    const char* text_;
    std::uint32_t max_depth_;
    std::uint32_t max_attributes_;
    Encoding encoding_ = Encoding::kUndecided;
};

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
    const MarkupScan::Verdict verdict =
        MarkupScan(text, kMaxDocumentDepth, kMaxElementAttributes).Run();
    if (verdict != MarkupScan::Verdict::kFits) {
        if (info) {
            info->kind = kXmlElementError;
            info->text = string_t(verdict == MarkupScan::Verdict::kTooDeep ? kTooDeepText
                                                                            : kTooManyAttributesText);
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
        text_ += "<?xml ";
        AppendDeclarationValue("version", declaration.Version());
        AppendDeclarationValue("encoding", declaration.Encoding());
        AppendDeclarationValue("standalone", declaration.Standalone());
        text_ += "?>";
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
    // A declaration value is read between quotes of either kind, so it may hold the other kind
    // and "?>": written as it stands it would end the declaration and turn into markup.
    void AppendDeclarationValue(const char* name, const char* value)
    {
        if (!*value)
            return;
        text_ += name;
        text_ += "=\"";
        TiXmlBase::EncodeString(value, &text_);
        text_ += "\" ";
    }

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
