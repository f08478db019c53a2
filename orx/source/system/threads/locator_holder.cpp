/*
 * Keeps one locator reference for as long as a holder reference remains: construction takes it,
 * and the Release that finds the count at 1 deletes the holder and gives it back.
 */
#include "locator_holder.h"

#include <new>

#include "orx/iservice_locator.h"

namespace orx {

result_t LocatorHolder::Create(IServiceLocator* locator, LocatorHolder** slot)
{
    LocatorHolder* holder = new (std::nothrow) LocatorHolder(locator);
    if (!holder)
        return eOutOfMemory;
    // Reached only with a new holder in hand, so a failed allocation leaves the slot's old one in
    // place.
    if (*slot)
        (*slot)->Release();
    *slot = holder;
    return sOk;
}

LocatorHolder::LocatorHolder(IServiceLocator* locator) : locator_(locator)
{
    if (locator_)
        locator_->AddRef();
}

LocatorHolder::~LocatorHolder()
{
    if (locator_)
        locator_->Release();
}

void LocatorHolder::Release()
{
    if (refs_.fetch_sub(1) == 1)
        delete this;
}

}  // namespace orx
