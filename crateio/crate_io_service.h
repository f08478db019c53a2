// The packed-file service: the one class of libcrateio.
#pragma once

#include "crateio/icrate_io.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "unsqueeze.h"

namespace crateio {

// Keeps no state between calls: every operation reads its input into buffers of its own and
// hands them to the stream it returns, so calls from several threads are independent.
class CrateIOService : public ICrateIO,
                       public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy>,
                       public ICrateUnpacker {
public:
    using Interfaces = orx::InterfaceList<ICrateIO, ICrateUnpacker>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t OpenFile(const char16_t* path, std::uint32_t mode, std::uint32_t reserved,
                           orx::IIO** out) override;
    orx::result_t OpenFileForwarded(const char16_t* path, std::uint32_t mode,
                                    std::uint32_t reserved, orx::IIO** out) override;
    orx::result_t UnpackIfPacked(orx::IIO* in, orx::IIO** out) override;
    orx::result_t Unpack(orx::IIO* in, orx::IIO** out) override;

protected:
    explicit CrateIOService(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~CrateIOService() = default;

private:
    // Checks the arguments, reads `in` whole into a raw buffer (a failure is the result) and
    // unsqueezes it; finish(raw, content, unpacked) gives the result. Nothing thrown gets out.
    template <class Finish>
    orx::result_t WithUnsqueezedInput(orx::IIO* in, orx::IIO** out, Finish finish);
};

// The module's class switch: the class factory of CrateIOService for kCrateIOServiceClassId.
orx::result_t CrateIOGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                      orx::IObjectFactory** out) noexcept;

}  // namespace crateio
