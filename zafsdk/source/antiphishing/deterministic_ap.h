// Deterministic anti-phishing: the URL masks of the database files that the core folder's list
// "apu.set" names, loaded once into one check factory of the URL-mask library, and one URL
// checker per check. Checks run on any thread at once; the factory is only read after its build.
#pragma once

#include <memory>
#include <string>

#include "orx/basic_string.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "um/check_factory.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"

namespace zafsdk {

class DeterministicAP : public IDeterministicAP,
                        public IDeterministicAPConstructor,
                        public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IDeterministicAP, IDeterministicAPConstructor>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // Null URL or flag: eInvalidArg with a trace line. A listed black URL is phishing; a white
    // or unlisted one is not.
    orx::result_t Check(const char* url, bool* is_phishing) override;
    // Loads the set; a failure is traced ("DeterministicAP construction failed:") and returned.
    orx::result_t Construct(const AntiPhishingParams* params) override;

protected:
    explicit DeterministicAP(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~DeterministicAP() = default;

private:
    void LoadDatabaseSet(const std::string& bases_directory);

    orx::string_t bases_directory_;
    std::shared_ptr<um::easy::CheckFactoryI> check_factory_;
};

// The lines of a database list: each without the white space around it, empty ones left out.
std::vector<std::string> DatabaseListNames(const std::string& list);

// Whether a name of the list stays inside the core folder: not absolute, no ".." part, no zero
// byte.
bool IsNameInsideFolder(const std::string& name);

}  // namespace zafsdk
