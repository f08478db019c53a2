// The operations of the scanning-engine plugins that ship inside the databases (engine, database,
// lists, check contexts, update compiler and Lemnis) and the records exchanged with them. The
// plugins are built elsewhere against the same slot order and layouts: slots the SDK never calls
// are kept as placeholders so that every called slot stays where the plugins expect it. The
// engine, compiler and Lemnis interfaces are those that the engine loader hands out in its
// holders (zaf_loader/plugin_contract.h); their operations are declared here on top of them.
// Records are laid out for the 32-bit target (pointers and sizes 4 bytes); on x86_64 those words
// are pointer-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/vector.h"
#include "zaf_loader/plugin_contract.h"

namespace zaf_engine {

// A placeholder slot: present for the layout, never called.
#define ZAF_ENGINE_UNUSED_SLOT(name) virtual orx::result_t name() = 0

// ---- Records ------------------------------------------------------------------------------

// {database file, folder or null}: the argument of OpenDatabase.
struct DatabaseArgs {
    const char16_t* database_path;
    const char16_t* folder;
};

// Filled by IZAFDatabase::GetVersion.
struct EngineVersion {
    std::uint32_t numbers[3] = {};
    orx::string8_t text;
};

// The client of the SMTP session, the envelope texts and the recipients of one check. Texts are
// zero-terminated and live for the call.
struct CheckEnvelope {
    // 4 for IPv4, 16 for IPv6, 0 when there is no client address.
    std::uint8_t address_length = 0;
    std::uint8_t reserved0 = 0;
    // Network order; IPv4 uses the first four bytes.
    std::uint8_t address[16] = {};
    std::uint8_t reserved1[2] = {};
    const char* client_name = nullptr;
    const char* helo_name = nullptr;
    const char* mail_from = nullptr;
    // Null when there are no recipients.
    const char* const* recipients = nullptr;
    std::size_t recipient_count = 0;
    std::uint8_t reserved2[12] = {};
};

// The raw message: null and 0 for an empty one.
struct CheckMessageBuffer {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    std::uint32_t kind = 0;  // always 1
};

struct CheckOption {
    std::uint32_t id = 0;
    std::uint32_t value = 0;
};

class IZAFList;
class IZAFWeightedList;

// The eight engine lists of one check, in this order.
struct CheckLists {
    IZAFWeightedList* black_dns = nullptr;
    IZAFWeightedList* black_sur = nullptr;
    IZAFList* black_ip = nullptr;
    IZAFList* white_ip = nullptr;
    IZAFList* black_email = nullptr;
    IZAFList* white_email = nullptr;
    IZAFWeightedList* black_phrase = nullptr;
    IZAFWeightedList* white_phrase = nullptr;
};

struct CheckOptions {
    std::uint8_t flags[16] = {};  // see the option table of the message check
    std::uint32_t timeout_ms = 0;
    std::uint32_t word20 = 0;
    std::uint32_t word24 = 0;
    std::uint32_t application_id = 0;
    std::uint32_t version_major = 0;
    std::uint32_t version_minor = 0;
    std::uint32_t version_build = 0;
    std::uint32_t word44 = 0;
    std::uint8_t cloud = 0;
    std::uint8_t byte49 = 0;
    std::uint8_t reserved50[2] = {};
    std::uint32_t timeout2_ms = 0;
    std::uint32_t timeout3_ms = 0;
    std::uint32_t word60 = 0;
    orx::vector_t<CheckOption> extra_options;
    const CheckLists* lists = nullptr;
};

// The engine's verdict. The vectors and the string hold memory of the plugin's allocator and
// free it through that allocator when destroyed.
struct CheckVerdict {
    std::uint32_t status = 0;
    std::uint32_t rating = 0;
    orx::string8_t method;
    orx::vector_t<orx::string8_t> service_headers;
    orx::vector_t<orx::string8_t> more_texts[4];
    orx::vector_t<std::uint32_t> values;
    std::uint8_t hold_mark = 0;
};

// One part of the message as the engine took it apart. The heuristic anti-phishing check reads
// the content, the kind and the two attributes; the rest is the engine's own.
struct DetailPart {
    orx::string8_t name;
    orx::vector_t<std::uint8_t> content;
    orx::vector_t<orx::string8_t> texts[3];
    // 0 (not passed on), 2, 6 or another kind.
    std::int32_t kind = 0;
    std::uint32_t reserved100 = 0;
    orx::string8_t attribute1;
    orx::string8_t attribute2;
    orx::vector_t<orx::string8_t> more_texts[2];
    std::uint8_t reserved200[8] = {};
};

// The engine's further results about the message: the analysis text, the URLs found in it and
// its parts. The SDK copies the URLs into the check result and hands the whole record to the
// anti-phishing checks; the memory belongs to the record's vectors.
struct CheckDetails {
    std::uint8_t scalars[80] = {};
    orx::vector_t<std::uint8_t> text;
    orx::vector_t<orx::string8_t> urls;
    orx::vector_t<DetailPart> parts;
};

// {core folder, local, tmp, db.fs, plugins}: the argument of IZAFEngineCompiler::Compile.
struct CompileFolders {
    const char16_t* core;
    const char16_t* local;
    const char16_t* tmp;
    const char16_t* database;
    const char16_t* plugins;
};

struct LemnisFolders {
    orx::string_t database;
    orx::string_t service;
    orx::string_t plugins;
};

// {null, TCP transport factory or null}: the transport handed to IZAFLemnis::Start.
struct LemnisTransport {
    void* reserved;
    orx::IObject* tcp_transport_factory;
};

#if defined(__i386__)
static_assert(sizeof(CheckEnvelope) == 52);
static_assert(offsetof(CheckEnvelope, address) == 2 && offsetof(CheckEnvelope, client_name) == 20 &&
              offsetof(CheckEnvelope, recipients) == 32 &&
              offsetof(CheckEnvelope, recipient_count) == 36);
static_assert(sizeof(CheckMessageBuffer) == 12);
static_assert(sizeof(CheckOption) == 8);
static_assert(sizeof(CheckLists) == 32);
static_assert(sizeof(CheckOptions) == 84);
static_assert(offsetof(CheckOptions, timeout_ms) == 16 && offsetof(CheckOptions, word20) == 20 &&
              offsetof(CheckOptions, application_id) == 28 &&
              offsetof(CheckOptions, word44) == 44 && offsetof(CheckOptions, cloud) == 48 &&
              offsetof(CheckOptions, byte49) == 49 && offsetof(CheckOptions, timeout2_ms) == 52 &&
              offsetof(CheckOptions, timeout3_ms) == 56 &&
              offsetof(CheckOptions, extra_options) == 64 && offsetof(CheckOptions, lists) == 80);
static_assert(offsetof(CheckVerdict, method) == 8 &&
              offsetof(CheckVerdict, service_headers) == 40 &&
              offsetof(CheckVerdict, more_texts) == 56 && offsetof(CheckVerdict, values) == 120 &&
              offsetof(CheckVerdict, hold_mark) == 136);
static_assert(sizeof(CheckDetails) == 128);
static_assert(offsetof(CheckDetails, text) == 80 && offsetof(CheckDetails, urls) == 96 &&
              offsetof(CheckDetails, parts) == 112);
static_assert(sizeof(orx::string8_t) == 32);
static_assert(sizeof(DetailPart) == 208);
static_assert(offsetof(DetailPart, content) == 32 && offsetof(DetailPart, kind) == 96 &&
              offsetof(DetailPart, attribute1) == 104 && offsetof(DetailPart, attribute2) == 136);
static_assert(sizeof(CompileFolders) == 20);
static_assert(sizeof(LemnisFolders) == 96);
static_assert(sizeof(LemnisTransport) == 8);
static_assert(sizeof(EngineVersion) == 44);
#endif

// ---- Interfaces ---------------------------------------------------------------------------

class IZAFList : public orx::IObject {
public:
    ZAF_ENGINE_UNUSED_SLOT(Unused3);
    ZAF_ENGINE_UNUSED_SLOT(Unused4);
    virtual orx::result_t Add(const char* item) = 0;

protected:
    ~IZAFList() = default;
};

// The DNS and phrase lists: the same slots, with a weight on each item.
class IZAFWeightedList : public orx::IObject {
public:
    ZAF_ENGINE_UNUSED_SLOT(Unused3);
    ZAF_ENGINE_UNUSED_SLOT(Unused4);
    virtual orx::result_t Add(const char* item, std::uint32_t weight) = 0;

protected:
    ~IZAFWeightedList() = default;
};

// One check at a time; reused by later checks.
class IZAFCheckContext : public orx::IObject {
public:
    ZAF_ENGINE_UNUSED_SLOT(Unused3);
    ZAF_ENGINE_UNUSED_SLOT(Unused4);
    ZAF_ENGINE_UNUSED_SLOT(Unused5);
    ZAF_ENGINE_UNUSED_SLOT(Unused6);
    virtual orx::result_t GetVerdict(CheckVerdict* verdict) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused8);
    ZAF_ENGINE_UNUSED_SLOT(Unused9);
    ZAF_ENGINE_UNUSED_SLOT(Unused10);
    virtual orx::result_t GetMessageDetails(CheckDetails* details) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused12);
    ZAF_ENGINE_UNUSED_SLOT(Unused13);
    // 0xA0000024 when the engine ran out of time.
    virtual orx::result_t Check(const CheckEnvelope* envelope, const CheckMessageBuffer* message,
                                const CheckOptions* options) = 0;

protected:
    ~IZAFCheckContext() = default;
};

// The result of IZAFCheckContext::Check when the engine ran out of time.
constexpr orx::result_t kEngineTimedOut = static_cast<orx::result_t>(0xA0000024u);

class IZAFDatabase : public orx::IObject {
public:
    ZAF_ENGINE_UNUSED_SLOT(Unused3);
    ZAF_ENGINE_UNUSED_SLOT(Unused4);
    ZAF_ENGINE_UNUSED_SLOT(Unused5);
    ZAF_ENGINE_UNUSED_SLOT(Unused6);
    ZAF_ENGINE_UNUSED_SLOT(Unused7);
    ZAF_ENGINE_UNUSED_SLOT(Unused8);
    ZAF_ENGINE_UNUSED_SLOT(Unused9);
    virtual orx::result_t CreateEmailList(void* reserved, IZAFList** out) = 0;
    virtual orx::result_t CreateIpList(void* reserved, IZAFList** out) = 0;
    virtual orx::result_t CreateDnsList(void* reserved, IZAFWeightedList** out) = 0;
    virtual orx::result_t CreatePhraseList(void* reserved, IZAFWeightedList** out) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused14);
    virtual orx::result_t GetVersion(EngineVersion* version) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused16);
    ZAF_ENGINE_UNUSED_SLOT(Unused17);
    virtual orx::result_t CreateCheckContext(void* reserved, IZAFCheckContext** out) = 0;

protected:
    ~IZAFDatabase() = default;
};

namespace zaf_engine550 {

// The operations of the engine interface (0xA945532B).
class IZAFEngineSlots : public IZAFEngine {
public:
    virtual orx::result_t SetServiceFolder(const char16_t* folder) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused4);
    ZAF_ENGINE_UNUSED_SLOT(Unused5);
    // Engine level 0 (quiet) to 7 (flood).
    virtual orx::result_t SetLogLevel(std::uint32_t level) = 0;
    ZAF_ENGINE_UNUSED_SLOT(Unused7);
    virtual orx::result_t OpenDatabase(void* reserved, const DatabaseArgs* args,
                                       IZAFDatabase** out) = 0;

protected:
    ~IZAFEngineSlots() = default;
};

}  // namespace zaf_engine550

// The operations of the update compiler interface (0xC96ADDA8).
class IZAFEngineCompilerSlots : public IZAFEngineCompiler {
public:
    virtual orx::result_t SetServiceFolder(const char16_t* folder) = 0;
    virtual orx::result_t Compile(void* reserved, const CompileFolders* folders,
                                  std::uint8_t first_flag, std::uint8_t second_flag) = 0;
    virtual orx::result_t SetLogLevel(std::uint32_t level) = 0;

protected:
    ~IZAFEngineCompilerSlots() = default;
};

namespace zaf_engine554 {

// The operations of the Lemnis interface (0x6D5D54F9).
class IZAFLemnisSlots : public IZAFLemnis {
public:
    virtual orx::result_t Start(const LemnisFolders* folders, const LemnisTransport* transport) = 0;
    virtual orx::result_t Stop() = 0;
    virtual orx::result_t IsRestartNeeded(std::uint8_t* needed) = 0;
    virtual orx::result_t SetLogLevel(std::uint32_t level) = 0;

protected:
    ~IZAFLemnisSlots() = default;
};

}  // namespace zaf_engine554

#undef ZAF_ENGINE_UNUSED_SLOT

}  // namespace zaf_engine
