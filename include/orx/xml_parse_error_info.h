// Why an XML text could not be loaded: the parser's description and where it stopped.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"

namespace orx {

// Kinds of parse failure, one per description of the XML parser.
enum XmlParseErrorKind : std::uint32_t {
    kXmlNoError = 0,
    kXmlGeneralError = 1,
    kXmlDeclarationError = 2,
    kXmlElementError = 3,
    kXmlElementNameError = 4,
    kXmlElementValueError = 5,
    kXmlAttributesError = 6,
    kXmlEmptyTagError = 7,
    kXmlEndTagError = 8,
    kXmlCommentError = 9,
    kXmlCDataError = 10,
    kXmlEmptyDocumentError = 11,
};

struct XmlParseErrorInfo {
    // The parser's description, or the stream's read failure.
    string_t text;
    // Both counted from 1; 0 when the failure has no position.
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t kind = kXmlNoError;
};

}  // namespace orx
