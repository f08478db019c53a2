// The creation that both anti-phishing engines share: the object from the locator's allocator,
// its construction interface, Construct over the databases directory, and the engine interface
// for the caller. Every failure is returned as its code; the exceptions that carry it stay
// inside.
#pragma once

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"

namespace zafsdk {

// The names that the creation's failures carry.
struct EngineCreationTexts {
    const char* source;
    const char* create_failed;
    const char* no_constructor;
    const char* construct_failed;
};

template <class Engine, class EngineInterface, class ConstructorInterface>
orx::result_t CreateAntiPhishingEngine(orx::IServiceLocator* locator, EngineInterface** out,
                                       const char* bases_directory,
                                       const EngineCreationTexts& texts) noexcept
{
    if (!out || !bases_directory)
        return orx::eInvalidArg;
    return orx::CallGuarded([&]() -> orx::result_t {
        orx::Object<Engine, orx::LocatorObjectFactory>* made = nullptr;
        // A throwing construction is traced here ("Exception during object construction: ").
        const orx::result_t created = orx::LocatorObjectFactory::Create<Engine>(locator, &made);
        if (orx::Failed(created))
            throw orx::ResultCodeException(texts.source, __LINE__, created) << texts.create_failed;
        orx::objptr_t<EngineInterface> engine;
        *engine.Ref() = made;
        orx::objptr_t<ConstructorInterface> constructor;
        const orx::result_t queried = engine->QueryInterface(
            ConstructorInterface::interface_id, reinterpret_cast<void**>(constructor.Ref()));
        if (orx::Failed(queried))
            throw orx::ResultCodeException(texts.source, __LINE__, queried)
                << texts.no_constructor;
        const AntiPhishingParams params{bases_directory};
        const orx::result_t constructed = constructor->Construct(&params);
        if (orx::Failed(constructed))
            throw orx::ResultCodeException(texts.source, __LINE__, constructed)
                << texts.construct_failed;
        *out = engine.get();
        (*out)->AddRef();
        return orx::sOk;
    });
}

}  // namespace zafsdk
