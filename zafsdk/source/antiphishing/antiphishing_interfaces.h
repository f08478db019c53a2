// The two anti-phishing engines as the in-process engine makes them and the scanner calls them.
// CreateDeterministicAP and CreateHeuristicAP make an engine over the databases directory and
// hand out its engine interface with one reference for the caller; a new database generation
// gets new engines, and the old ones live until their last reference goes.
#pragma once

#include "orx/iobject.h"
#include "orx/iservice_locator.h"
#include "zaf_engine/engine_interfaces.h"

namespace zafsdk {

// The argument of Construct.
struct AntiPhishingParams {
    // The databases directory, zero-terminated UTF-8.
    const char* basesDirectory;
};

// Whether one URL is listed black by the anti-phishing URL masks of the databases.
class IDeterministicAP : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x4527AF8D;

    // Sets `is_phishing` and returns 0, or returns a failure code and leaves it alone.
    virtual orx::result_t Check(const char* url, bool* is_phishing) = 0;
    virtual orx::result_t Construct(const AntiPhishingParams* params) = 0;

protected:
    ~IDeterministicAP() = default;
};

class IDeterministicAPConstructor : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x69FC56BB;

    // Loads the database set; called once, by CreateDeterministicAP.
    virtual orx::result_t Construct(const AntiPhishingParams* params) = 0;

protected:
    ~IDeterministicAPConstructor() = default;
};

// Whether a whole message, with what the scanning engine found in it, is phishing, as the
// heuristic module of the databases judges it.
class IHeuristicAP : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x23E78F4D;

    virtual orx::result_t Check(zaf_engine::CheckDetails* details, bool* is_phishing) = 0;

protected:
    // The engine interface's own slots after Check: the two destructor slots, then Construct.
    virtual ~IHeuristicAP() = default;

public:
    virtual orx::result_t Construct(const AntiPhishingParams* params) = 0;
};

class IHeuristicAPConstructor : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xD8391A1D;

    // Loads the heuristic module and its database; called once, by CreateHeuristicAP.
    virtual orx::result_t Construct(const AntiPhishingParams* params) = 0;

protected:
    ~IHeuristicAPConstructor() = default;
};

// Make, construct and hand out an engine over the databases directory `bases_directory`
// (zero-terminated UTF-8): 0 with the engine in *engine, or the failure's code with *engine
// untouched. Nothing is thrown.
orx::result_t CreateDeterministicAP(orx::IServiceLocator* locator, IDeterministicAP** engine,
                                    const char* bases_directory);
orx::result_t CreateHeuristicAP(orx::IServiceLocator* locator, IHeuristicAP** engine,
                                const char* bases_directory);

}  // namespace zafsdk
