// The heuristic anti-phishing module that ships inside the databases ("libheurap.so" in the core
// folder, with its database "apu14.dat"), as the SDK calls it: the loader that the module's
// orxGetObjectFactory makes, the engine that the loader makes of the database, and the sessions
// of the engine, one per message. The module is built elsewhere against these slot orders and
// record layouts. Records are laid out for the 32-bit target; on x86_64 their pointer words are
// pointer-wide. Every operation returns a framework result code; a negative one is a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iio.h"
#include "orx/iobject.h"

namespace heurap {

// The class of the loader in the module's orxGetObjectFactory.
constexpr orx::clsid_t kLoaderClassId = 0xF785F72C;

// The argument of IHeurApEngine::CreateSession.
struct HeurApSessionParams {
    std::uint32_t version = 1;  // always 1
};

// What the module concludes about a message. The SDK reads only `silent`; it initialises the
// record as below before the call and destroys the string after it (a string that the module
// fills takes its memory without an allocator, from the C heap).
struct HeurApVerdict {
    // The module's detection is not to be reported.
    bool silent = false;
    bool flag1 = false;
    double score = 0.0;
    orx::string8_t text;
    std::uint32_t value44 = 0;
    std::uint32_t value48 = 0;
};

class IHeurApSession;

// Slot 3 of the loader that class kLoaderClassId makes.
class IHeurApLoader : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xD0FFBC1E;

    // The engine over the unpacked database `database`, with one reference for the caller.
    virtual orx::result_t LoadDatabase(orx::IIO* database, orx::IObject** engine) = 0;

protected:
    ~IHeurApLoader() = default;
};

// Asked of the engine object; CreateSession is called from several threads at once.
class IHeurApEngine : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x85A13322;

    virtual orx::result_t CreateSession(const HeurApSessionParams* params,
                                        IHeurApSession** session) = 0;

protected:
    ~IHeurApEngine() = default;
};

// One message's check; used by one thread and released after the check. Texts are
// zero-terminated 8-bit texts that live for the call; streams are read-only views over the
// message's parts that the module may keep only for the call.
class IHeurApSession : public orx::IObject {
public:
    virtual orx::result_t AddKind2Part(orx::IIO* content) = 0;
    virtual orx::result_t AddKind6Part(orx::IIO* content) = 0;
    virtual orx::result_t AddPart(const char* attribute1, const char* attribute2,
                                  orx::IIO* content) = 0;
    // `reserved` is set to false before the call and not read after it.
    virtual orx::result_t AddUrl(const char* url, bool* reserved) = 0;
    virtual orx::result_t SetText1(const char* text) = 0;
    virtual orx::result_t SetText2(const char* text) = 0;
    // True when the module detected phishing.
    virtual orx::result_t GetDetection(bool* detected) = 0;
    virtual orx::result_t GetVerdict(HeurApVerdict* verdict) = 0;

protected:
    ~IHeurApSession() = default;
};

#if defined(__i386__)
static_assert(sizeof(HeurApSessionParams) == 4);
static_assert(sizeof(HeurApVerdict) == 52);
static_assert(offsetof(HeurApVerdict, silent) == 0 && offsetof(HeurApVerdict, flag1) == 1 &&
              offsetof(HeurApVerdict, score) == 4 && offsetof(HeurApVerdict, text) == 12 &&
              offsetof(HeurApVerdict, value44) == 44 && offsetof(HeurApVerdict, value48) == 48);
#endif

}  // namespace heurap
