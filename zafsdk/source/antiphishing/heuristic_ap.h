// Heuristic anti-phishing: the databases' heuristic module "libheurap.so", loaded from a copy of
// its own beside it in the core folder once its digest is the one the databases list for it,
// over its database "apu14.dat", and one session of its engine per message. Checks run on any
// thread at once; each has its own session. The copy goes with the engine's last reference.
#pragma once

#include <string>

#include "heurap/heurap_interfaces.h"
#include "orx/basic_string.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"

namespace zafsdk {

// The databases' list of module digests in the core folder, in md5sum's form: a line per file,
// 32 hexadecimal digits, a space, a space or '*', and the file's name.
inline constexpr const char* kModuleDigestList = "modules.md5";

class HeuristicAP : public IHeuristicAP,
                    public IHeuristicAPConstructor,
                    public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IHeuristicAP, IHeuristicAPConstructor>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // The analysis through one session of the module; a failing operation ends the check with
    // its code.
    orx::result_t Check(zaf_engine::CheckDetails* details, bool* is_phishing) override;
    // Loads the module and its database; a failure is traced ("HeuristicAP construction
    // failed:") and returned.
    orx::result_t Construct(const AntiPhishingParams* params) override;

    // Traces "Loading HeurAP engine <path> [<digest>]" and returns the MD5 of the file at
    // `path` in lower-case hexadecimal; a file that cannot be read is traced ("Failed to get MD5
    // digest of HeurAP engine: ") and gives the empty text. Throws std::bad_alloc.
    std::string CheckModuleDigest(const orx::string_t& path);

protected:
    explicit HeuristicAP(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    // Releases the module's objects, unloads the module and removes its copy.
    ~HeuristicAP() override;

private:
    void LoadModule(const std::string& bases_directory);
    void ReleaseModule() noexcept;
    orx::result_t RunCheck(heurap::IHeurApSession& session, zaf_engine::CheckDetails& details,
                           bool& detected);

    orx::string_t module_copy_path_;
    void* module_handle_ = nullptr;
    orx::objptr_t<orx::IObject> engine_object_;
    orx::objptr_t<heurap::IHeurApEngine> module_engine_;
};

// The digest that the md5sum-form `list` gives for the file `name`, in lower case; empty when
// it lists none.
std::string ListedDigest(const std::string& list, const std::string& name);

}  // namespace zafsdk
