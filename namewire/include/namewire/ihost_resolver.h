// The host resolver of libnamewire: a host name or numeric address to the texts of its IP
// addresses, through the system resolver.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/vector.h"

namespace namewire {

// The class of the resolver, served by the module's orxGetObjectFactory.
constexpr orx::clsid_t kHostResolverClassId = 0xEB5102DC;

using AddressTexts = orx::vector_t<orx::string8_t>;

// The resolver answers this id and the two below with the same interface.
class IHostResolver : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7996082A;
    static constexpr orx::iid_t kSecondInterfaceId = 0xB610D145;
    static constexpr orx::iid_t kThirdInterfaceId = 0xC117E1D3;

    // Resolve(host, out, 5000).
    virtual orx::result_t Resolve(const orx::string8_t& host, AddressTexts& out) = 0;
    // Appends one text per address of `host` (dotted decimal for IPv4, the compressed form for
    // IPv6) and then removes every text of `out` equal to an earlier one. A failed lookup gives
    // its code and leaves `out` as it was. The time-out is not applied: the call blocks for as
    // long as the system resolver takes.
    virtual orx::result_t Resolve(const orx::string8_t& host, AddressTexts& out,
                                  std::uint32_t timeout) = 0;
    // The same; `reserved` is not used.
    virtual orx::result_t Resolve(const orx::string8_t& host, std::uint32_t timeout,
                                  AddressTexts& out, void* reserved) = 0;

protected:
    ~IHostResolver() = default;
};

}  // namespace namewire
