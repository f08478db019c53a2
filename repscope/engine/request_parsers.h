// The request parsers: each picks the texts to look up from a request item with a regular
// expression and adds them to the request. The IP parser adds a dotted IPv4 address in reversed
// octet order, the domain parser the domain of an e-mail address.
#pragma once

#include <pcre.h>

#include <cstddef>

#include "hvn_helper.h"
#include "module_object_base.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/iservice_locator.h"
#include "orx/object.h"
#include "repscope/reputation_engine.h"

namespace repscope {

// A type-1 item is one dotted IPv4 address, as the whole text or inside square brackets; the
// one capture group is the address.
extern const orx::string8_t kIpv4Pattern;
// The one capture group is the part after the "@".
extern const orx::string8_t kEmailPattern;

// The longest item texts the parsers match. An IPv4 item is one address, in square brackets
// at most ("[255.255.255.255]"): a longer text holds none. A mailbox item (an address, a
// domain, or a display name and an address in angle brackets) fits one header line: a longer
// text is no mailbox, and is neither matched nor sent. A text too long is traced by its length
// only.
constexpr std::size_t kMaxIpv4ItemText = 17;
constexpr std::size_t kMaxMailboxItemText = 998;

namespace data {

constexpr orx::clsid_t kDomainParserClassId = 0xE27F65E2;
constexpr orx::clsid_t kIpParserClassId = 0xE7722526;

class IRequestParser : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x880D785D;
    // Adds the item's queries to `request`; what it finds nothing in it only traces.
    virtual void Parse(const ReputationRequestItem& item, IHvnRequest* request) = 0;
    virtual bool CanParse(const ReputationRequestItem& item) = 0;

protected:
    ~IRequestParser() = default;
};

class RequestParser : public IRequestParser, public ModuleObjectBase {
public:
    using Interfaces = orx::InterfaceList<IRequestParser>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // Keeps and compiles the pattern.
    orx::result_t Init(const orx::string8_t& pattern);

protected:
    explicit RequestParser(orx::IServiceLocator* locator) : ModuleObjectBase(locator) {}
    ~RequestParser();

    // Up to this many capture offsets a match reports.
    static constexpr int kOffsetCount = 99;
    // pcre_exec over the item text from `start`.
    int Match(const orx::string8_t& text, int (&offsets)[kOffsetCount], std::size_t start = 0,
              int options = 0) const;
    static orx::string8_t Capture(const orx::string8_t& text, const int (&offsets)[kOffsetCount],
                                  int index);
    // Whether the item's text is at most `most` characters; a longer one is only traced.
    bool Fits(const ReputationRequestItem& item, std::size_t most) const;
    void TraceRejected() const;
    const orx::string8_t& pattern() const { return pattern_; }

    // The parser of class P with its pattern compiled, as IRequestParser in *out.
    template <class P>
    static orx::result_t CreateParser(orx::IServiceLocator* locator, const orx::string8_t& pattern,
                                      IRequestParser** out) noexcept;

private:
    orx::string8_t pattern_;
    pcre* compiled_ = nullptr;
};

class IpParser : public RequestParser {
public:
    static orx::result_t Create(orx::IServiceLocator* locator, IRequestParser** out) noexcept;

    void Parse(const ReputationRequestItem& item, IHvnRequest* request) override;
    bool CanParse(const ReputationRequestItem& item) override;
    // The address "a.b.c.d" as "d.c.b.a" into *out; 0x8000004B when the text is no address.
    orx::result_t ReverseAddress(const orx::string8_t& text, orx::string8_t* out) const;

protected:
    using RequestParser::RequestParser;
    ~IpParser() = default;
};

class DomainParser : public RequestParser {
public:
    static orx::result_t Create(orx::IServiceLocator* locator, IRequestParser** out) noexcept;

    void Parse(const ReputationRequestItem& item, IHvnRequest* request) override;
    bool CanParse(const ReputationRequestItem& item) override;

protected:
    using RequestParser::RequestParser;
    ~DomainParser() = default;
};

}  // namespace data

// The parser of `class_id` (kDomainParserClassId or kIpParserClassId); eUnknownParser for any
// other id or a null argument.
orx::result_t CreateRequestParser(orx::clsid_t class_id, orx::IServiceLocator* locator,
                                  data::IRequestParser** out) noexcept;

}  // namespace repscope
