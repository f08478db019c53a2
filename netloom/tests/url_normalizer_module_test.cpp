// The URL normaliser as the SDK meets it: made by class id through the exports of the loaded
// libnetloom and published in a locator under its interface id. How the cloud client facade calls
// its slots: url_normalizer_slots_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>

#include "netloom/iurl_normalizer.h"
#include "netloom/iurl_normalizer2.h"
#include "netloom/iurl_transformer.h"
#include "orx/basic_string.h"
#include "orx/iallocator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "orx_test/scriptable_locator.h"
#include "test_paths.h"
#include "utf8_global_locale.h"

namespace {

using netloom::IUrlNormalizer;
using netloom::IUrlNormalizer2;
using netloom::IUrlTransformer;
using orx::objptr_t;
using orx::string8_t;

// The bases are constructed in the order written, so the locale base is in place before
// ModuleTest's constructor runs and is destroyed after ModuleTest.
class UrlNormalizerModule : private netloom_test::Utf8GlobalLocale, public orx_test::ModuleTest {
protected:
    UrlNormalizerModule() : ModuleTest(test_paths::kNetloomModule, 0x2BCEB3A9) {}

    // Queries for another face of the same object. The returned pointer owns the reference that
    // the query added, so the object lives on when the caller drops its first face. A failed query
    // is only recorded and the test goes on, so callers check the result for null before using it.
    template <class I>
    objptr_t<I> FaceOf(orx::IObject* object)
    {
        objptr_t<I> face;
        EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }
};

TEST_F(UrlNormalizerModule, IsMadeByItsClassIdAndCountedUntilTheLastRelease)
{
    objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(module.CanUnload(), 1);
    objptr_t<IUrlNormalizer> normalizer;
    ASSERT_EQ(factory->CreateInstance(&locator, IUrlNormalizer::interface_id,
                                      reinterpret_cast<void**>(normalizer.Ref())),
              orx::sOk);
    // The factory is alive here too, yet one block is counted: the object with all its faces.
    EXPECT_EQ(allocator.live_blocks(), 1u);
    // From here the object alone must keep the module loaded; CanUnload answers 1 while something
    // is still held and 0 once nothing is.
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 1);
    objptr_t<IUrlTransformer> transformer = FaceOf<IUrlTransformer>(normalizer.get());
    // Drops the face the object was created with. The transformer face now holds the last
    // reference, which shows that the faces share one count.
    normalizer.reset();
    EXPECT_EQ(module.CanUnload(), 1);
    ASSERT_TRUE(transformer);
    transformer.reset();
    EXPECT_EQ(module.CanUnload(), 0);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(UrlNormalizerModule, AnswersZeroAndItsThreeInterfacesAndNothingElse)
{
    const objptr_t<IUrlNormalizer> normalizer = Create<IUrlNormalizer>();
    ASSERT_TRUE(normalizer);
    const objptr_t<IUrlNormalizer2> second = Create<IUrlNormalizer2>();
    ASSERT_TRUE(second);
    // Both starting faces must give the same answers, so what an object supports does not depend
    // on the face that is asked.
    for (orx::IObject* face : {static_cast<orx::IObject*>(normalizer.get()),
                               static_cast<orx::IObject*>(second.get())}) {
        void* primary = nullptr;
        ASSERT_EQ(face->QueryInterface(0, &primary), orx::sOk);
        void* named = nullptr;
        ASSERT_EQ(face->QueryInterface(0x7916923B, &named), orx::sOk);
        EXPECT_EQ(primary, named);
        void* normalizer2 = nullptr;
        ASSERT_EQ(face->QueryInterface(0xABA741BB, &normalizer2), orx::sOk);
        void* transformer = nullptr;
        ASSERT_EQ(face->QueryInterface(0x480E498B, &transformer), orx::sOk);
        EXPECT_NE(primary, normalizer2);
        EXPECT_NE(normalizer2, transformer);
        EXPECT_NE(primary, transformer);
        // Each of the four successful queries added a reference, including the two that returned
        // the same address, so each is released once.
        for (void* held : {primary, named, normalizer2, transformer})
            static_cast<orx::IObject*>(held)->Release();
        for (orx::iid_t other : {orx::iid_t{0x80077A33}, orx::iid_t{0x7916923C}}) {
            // Starts as its own address, which is not null, so the null check below proves that
            // the refusal wrote to it.
            void* out = &out;
            EXPECT_EQ(face->QueryInterface(other, &out), orx::eNoInterface);
            EXPECT_EQ(out, nullptr);
        }
    }
    // Asked for an interface it lacks, the new object is destroyed again.
    void* out = &out;
    EXPECT_EQ(Factory()->CreateInstance(&locator, 0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(UrlNormalizerModule, IsNotMadeWithoutTheAllocatorOrTheTracerOfItsLocator)
{
    const objptr_t<orx::IObjectFactory> factory = Factory();
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&locator, IUrlNormalizer::interface_id, &out),
              orx::eNotFound);
    // Here the pointer keeps its old value, unlike a request for an unknown interface, which sets
    // it to null.
    EXPECT_EQ(out, &out);
    // This code differs from the tracer's, so the result shows which service's failure was passed
    // on.
    locator.Fail(orx::IAllocator::service_id, orx::eLocked);
    EXPECT_EQ(factory->CreateInstance(&locator, IUrlNormalizer::interface_id, &out),
              orx::eLocked);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(UrlNormalizerModule, IsFoundAsAServiceWhereTheSdkPublishesIt)
{
    const objptr_t<IUrlNormalizer> created = Create<IUrlNormalizer>();
    ASSERT_TRUE(created);
    orx_test::ScriptableLocator shared;
    shared.Provide(IUrlNormalizer::interface_id, created.get());
    objptr_t<IUrlNormalizer> found;
    ASSERT_EQ(shared.GetInterface(IUrlNormalizer::interface_id, 0,
                                  reinterpret_cast<void**>(found.Ref())),
              orx::sOk);
    EXPECT_EQ(found.get(), created.get());
    string8_t result;
    const std::uint32_t form = 1;
    ASSERT_EQ(found->Normalize(string8_t("http://XN--bcher-kva.example/"), form, result),
              orx::sOk);
    // Form 1 decodes the Punycode host, with its prefix in capitals, to UTF-8: C3 BC is the u with
    // diaeresis. The lone slash of the path is dropped. The literal is split because the hex
    // escape would otherwise take in the following c as another digit.
    EXPECT_EQ(result.view(), "http://b\xC3\xBC" "cher.example");
}

}  // namespace
