// The URL normaliser as the SDK and the cloud client facade meet it: made by class id through the
// exports of the loaded libnetloom, published in a locator under its interface id, and called
// through the slots of its three faces with the arguments laid out as the callers lay them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <string>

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

namespace {

using netloom::IUrlNormalizer;
using netloom::IUrlNormalizer2;
using netloom::IUrlTransformer;
using netloom::UrlTextRange16;
using netloom::UrlTextRange8;
using orx::objptr_t;
using orx::string8_t;
using orx::string_t;

// The slots as a caller outside the module sees them: functions of the object's address and
// the operation's arguments, read from the face's table of virtual functions.
using NormalizeWithForm = orx::result_t (*)(void*, const string8_t&, const std::uint32_t&,
                                            string8_t&);
using NormalizeWithReserved = orx::result_t (*)(void*, const string8_t&, void*,
                                                const std::uint32_t&, string8_t&);
using NormalizeWithFlags = orx::result_t (*)(void*, const string8_t&, const std::uint32_t&,
                                             std::uint32_t, string8_t&);
using NormalizeWithReservedAndFlags = orx::result_t (*)(void*, const string8_t&, void*,
                                                        const std::uint32_t&, std::uint32_t,
                                                        string8_t&);
template <class Range, class Result>
using Transform = orx::result_t (*)(void*, std::uint32_t, std::int32_t, std::int32_t,
                                    const Range&, Result&);

template <class Function>
Function Slot(void* face, int slot)
{
    return reinterpret_cast<Function>((*static_cast<void***>(face))[slot]);
}

// The module copies the global locale while it loads, and lowers letters beyond ASCII with it:
// a UTF-8 one, as host programs set it, from before the module opens until after it closes.
class Utf8GlobalLocale {
protected:
    Utf8GlobalLocale() : previous_(std::locale::global(std::locale("C.UTF-8"))) {}
    ~Utf8GlobalLocale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

class UrlNormalizerModule : private Utf8GlobalLocale, public orx_test::ModuleTest {
protected:
    UrlNormalizerModule() : ModuleTest(test_paths::kNetloomModule, 0x2BCEB3A9) {}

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
    EXPECT_EQ(allocator.live_blocks(), 1u);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 1);
    objptr_t<IUrlTransformer> transformer = FaceOf<IUrlTransformer>(normalizer.get());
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
        for (void* held : {primary, named, normalizer2, transformer})
            static_cast<orx::IObject*>(held)->Release();
        for (orx::iid_t other : {orx::iid_t{0x80077A33}, orx::iid_t{0x7916923C}}) {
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
    EXPECT_EQ(out, &out);
    locator.Fail(orx::IAllocator::service_id, orx::eLocked);
    EXPECT_EQ(factory->CreateInstance(&locator, IUrlNormalizer::interface_id, &out),
              orx::eLocked);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(UrlNormalizerModule, EverySlotOfTheThreeFaces)
{
    const objptr_t<IUrlNormalizer> normalizer = Create<IUrlNormalizer>();
    ASSERT_TRUE(normalizer);
    const objptr_t<IUrlNormalizer2> second = FaceOf<IUrlNormalizer2>(normalizer.get());
    const objptr_t<IUrlTransformer> third = FaceOf<IUrlTransformer>(normalizer.get());
    void* const first_face = normalizer.get();
    void* const second_face = second.get();
    void* const third_face = third.get();

    const string8_t url("HTTP://U@WWW.H.Test:80/A/../B/?Q#F");
    const string8_t lenient_url("1x://H/P");
    const std::uint32_t form = 0;
    string8_t result;

    // Slot 3: the default flags (scheme, port, path, query).
    ASSERT_EQ(Slot<NormalizeWithForm>(first_face, 3)(first_face, url, form, result), orx::sOk);
    EXPECT_EQ(result.view(), "http://www.h.test:80/b?q");
    EXPECT_EQ(Slot<NormalizeWithForm>(first_face, 3)(first_face, lenient_url, form, result),
              orx::eUnexpected);
    // Slot 4: the same, and a scheme that does not begin with a letter passes the splitter.
    EXPECT_EQ(Slot<NormalizeWithReserved>(first_face, 4)(first_face, lenient_url, nullptr, form,
                                                         result),
              orx::eUnspecifiedError);
    ASSERT_EQ(Slot<NormalizeWithReserved>(first_face, 4)(first_face, url, &result, form, result),
              orx::sOk);
    EXPECT_EQ(result.view(), "http://www.h.test:80/b?q");
    // Slots 5 and 6 and the second face's 3 and 4: the flags word, here the user and the path.
    for (auto [face, slot] : {std::pair{first_face, 5}, std::pair{second_face, 3}}) {
        ASSERT_EQ(Slot<NormalizeWithFlags>(face, slot)(face, url, form, 0x0A, result), orx::sOk);
        EXPECT_EQ(result.view(), "u@www.h.test/b");
        EXPECT_EQ(Slot<NormalizeWithFlags>(face, slot)(face, lenient_url, form, 0x08, result),
                  orx::eUnexpected);
    }
    for (auto [face, slot] : {std::pair{first_face, 6}, std::pair{second_face, 4}}) {
        ASSERT_EQ(Slot<NormalizeWithReservedAndFlags>(face, slot)(face, lenient_url, nullptr,
                                                                  form, 0x08, result),
                  orx::sOk);
        EXPECT_EQ(result.view(), "h/p");
    }

    // The Transform operations: slots 7 to 10 of the first face, 3 to 6 of the third.
    const std::string text = "HTTP://H\xC3\x89.Test/\xC3\x89+%41";
    const std::u16string text16 = u"HTTP://H\u00C9.Test/\u00C9+%41";
    const UrlTextRange8 range8{text.data(), text.data() + text.size()};
    const UrlTextRange16 range16{text16.data(), text16.data() + text16.size()};
    string_t result16;
    for (auto [face, first_slot] : {std::pair{first_face, 7}, std::pair{third_face, 3}}) {
        using Technical8 = Transform<UrlTextRange8, string8_t>;
        using Technical16 = Transform<UrlTextRange16, string8_t>;
        using Friendly8 = Transform<UrlTextRange8, string_t>;
        using Friendly16 = Transform<UrlTextRange16, string_t>;
        ASSERT_EQ(Slot<Technical8>(face, first_slot)(face, 0, 0, 1, range8, result), orx::sOk);
        EXPECT_EQ(result.view(), "http://xn--h-hea.test/%C3%A9%20a");
        ASSERT_EQ(Slot<Technical16>(face, first_slot + 1)(face, 0, 0, 0, range16, result),
                  orx::sOk);
        EXPECT_EQ(result.view(), "HTTP://xn--H-hea.Test/%C3%89%20A");
        ASSERT_EQ(Slot<Friendly8>(face, first_slot + 2)(face, 0, 0, 1, range8, result16),
                  orx::sOk);
        EXPECT_EQ(std::u16string(result16.view()), u"http://h\u00E9.test/\u00E9 a");
        ASSERT_EQ(Slot<Friendly16>(face, first_slot + 3)(face, 0, 0, 0, range16, result16),
                  orx::sOk);
        EXPECT_EQ(std::u16string(result16.view()), u"HTTP://H\u00C9.Test/\u00C9 A");
        EXPECT_EQ(Slot<Friendly16>(face, first_slot + 3)(face, 1, 0, 0, range16, result16),
                  orx::eNotSupported);
    }
    EXPECT_EQ(tracer.joined(),
              "NormalizeurlStorage.Parse failed\n"
              "NormalizeResultCodeException - URL scheme is invalid: 0x8000004b (Unspecified "
              "error). At netloom/source/url_normalizer/urlnorm(260) \n"
              "NormalizeurlStorage.Parse failed\n"
              "NormalizeurlStorage.Parse failed\n");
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
    EXPECT_EQ(result.view(), "http://b\xC3\xBC" "cher.example");
}

}  // namespace
