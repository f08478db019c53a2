// The locator of a thread component, shared with every task item the component makes, so that
// the locator lives as long as the last of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

class IServiceLocator;

class LocatorHolder {
public:
    // A holder with one reference over `locator` (may be null; one reference is taken). It
    // replaces the holder in `slot`, which loses the slot's reference.
    static result_t Create(IServiceLocator* locator, LocatorHolder** slot);

    void AddRef() { refs_.fetch_add(1); }
    // The last reference releases the locator.
    void Release();

private:
    explicit LocatorHolder(IServiceLocator* locator);
    ~LocatorHolder();
    LocatorHolder(const LocatorHolder&) = delete;
    LocatorHolder& operator=(const LocatorHolder&) = delete;

    IServiceLocator* const locator_;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
