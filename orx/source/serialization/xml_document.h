// Loading and saving the XML storage's document: parsing with the error details, reading a
// stream in one piece, printing, and writing the printed text to a file or a stream so that a
// failing write never destroys the stored document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "orx/basic_string.h"
#include "orx/xml_parse_error_info.h"

namespace orx {

class IAllocator;
class IIO;

namespace xml {

// Largest document read from a stream; checked before anything is allocated.
inline constexpr std::uint64_t kMaxDocumentSize = 64u * 1024 * 1024;

// Deepest nesting of elements loaded: the parser recurses once per level, so a deeper
// document is refused before it is parsed.
inline constexpr std::uint32_t kMaxDocumentDepth = 256;

// Most attributes of one element loaded: the parser compares each new attribute with all those
// before it, so the bound keeps the parse time linear in the document's size.
inline constexpr std::uint32_t kMaxElementAttributes = 1024;

// The kind that the parser's description stands for.
std::uint32_t ParseErrorKind(const char* description);

// Parses the zero-terminated text (whitespace kept as written). A text that is not well-formed,
// nested deeper than the maximum or with an element of more attributes than the maximum fills
// *info (when given) and throws InvalidResultException (eMediaError).
std::unique_ptr<TiXmlDocument> Parse(const char* text, XmlParseErrorInfo* info);

// Reads the whole non-empty stream from its position with memory from `allocator` and parses
// it. A failing size, a size of 0 or above the maximum, a failing or short read throw.
std::unique_ptr<TiXmlDocument> LoadStream(IIO& stream, IAllocator& allocator,
                                          XmlParseErrorInfo* info);

// An empty document holding only a root element of the (already mapped) name.
std::unique_ptr<TiXmlDocument> NewDocument(const std::string& root_name);

// The document as text: four spaces per level, "\n" line breaks; the content of an element
// that holds text beside other nodes is written as it stands.
std::string Print(const TiXmlDocument& document);

// Replaces the file at the path with the text: written to a new file beside it (beside the file
// a symbolic link points at, so that the link stays) with the old file's mode and, as far as the
// process may, its owner; synced, then renamed over it, so that the old file stays whole when
// anything fails. Throws on failure.
void ReplaceFile(const string_t& path, const std::string& text);

// Rewrites the stream with the text (RewriteStreamKeepingOld: a failed write leaves the old
// document in place). Throws on failure.
void RewriteStream(IIO& stream, const std::string& text);

}  // namespace xml
}  // namespace orx
