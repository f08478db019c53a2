// The URL normaliser of the loaded libnetloom as the cloud client facade calls it: through tables
// of virtual functions declared here from the normaliser's published description alone, not from
// the module's headers. A declaration that differs from the module's in one argument (a range
// passed as a reference to a record instead of two pointers) makes these calls read the wrong
// memory, which no test written against the module's own headers can see.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"
#include "utf8_global_locale.h"

namespace url_normalizer_slots {

using orx::result_t;
using orx::string8_t;
using orx::string_t;

constexpr orx::clsid_t kNormalizerClass = 0x2BCEB3A9;
constexpr orx::iid_t kNormalizerFace = 0x7916923B;
constexpr orx::iid_t kNormalizer2Face = 0xABA741BB;
constexpr orx::iid_t kTransformerFace = 0x480E498B;

// The url of Normalize: a record that begins with a pointer to the first byte and the length in
// bytes; only these two fields are read.
struct UrlText {
    const char* first;
    std::uint32_t length;
};

// Every operation is called with the address of its face first. `form` is a 32-bit value passed
// by reference, `reserved` of Normalize a pointer-sized value that is not read.
using NormalizeDefault = result_t (*)(void* face, const UrlText& url, const std::uint32_t& form,
                                      string8_t& result);
using NormalizeDefaultLenient = result_t (*)(void* face, const UrlText& url, void* reserved,
                                             const std::uint32_t& form, string8_t& result);
using NormalizeFlags = result_t (*)(void* face, const UrlText& url, const std::uint32_t& form,
                                    std::uint32_t flags, string8_t& result);
using NormalizeFlagsLenient = result_t (*)(void* face, const UrlText& url, void* reserved,
                                           const std::uint32_t& form, std::uint32_t flags,
                                           string8_t& result);
// The url of a Transform operation: a pointer to its first unit and a pointer past its last.
template <class Unit, class Result>
using Transform = result_t (*)(void* face, std::uint32_t reserved, std::int32_t lenientScheme,
                               std::int32_t transformOptions, const Unit* first,
                               const Unit* past_last, Result& result);

// Slots 0 to 2 of every face: AddRef, Release, QueryInterface.
struct ObjectSlots {
    void* add_ref;
    void* release;
    void* query_interface;
};

struct TransformSlots {
    Transform<char, string8_t> technical8;
    Transform<char16_t, string8_t> technical16;
    Transform<char, string_t> friendly8;
    Transform<char16_t, string_t> friendly16;
};

// 0x7916923B: Normalize at slots 3 to 6, the Transform operations at 7 to 10.
struct NormalizerTable {
    ObjectSlots object;
    NormalizeDefault normalize;
    NormalizeDefaultLenient normalize_lenient;
    NormalizeFlags normalize_flags;
    NormalizeFlagsLenient normalize_flags_lenient;
    TransformSlots transforms;
};
// 0xABA741BB: the two Normalize operations with a flags word at slots 3 and 4.
struct Normalizer2Table {
    ObjectSlots object;
    NormalizeFlags normalize_flags;
    NormalizeFlagsLenient normalize_flags_lenient;
};
// 0x480E498B: the Transform operations at slots 3 to 6.
struct TransformerTable {
    ObjectSlots object;
    TransformSlots transforms;
};

static_assert(offsetof(NormalizerTable, normalize) == 3 * sizeof(void*));
static_assert(offsetof(NormalizerTable, transforms) == 7 * sizeof(void*));
static_assert(sizeof(NormalizerTable) == 11 * sizeof(void*));
static_assert(offsetof(Normalizer2Table, normalize_flags_lenient) == 4 * sizeof(void*));
static_assert(sizeof(TransformerTable) == 7 * sizeof(void*));

template <class Table>
const Table& TableOf(void* face)
{
    return **static_cast<const Table* const*>(face);
}

constexpr char kUntouched[] = "untouched";

std::string Utf8(const std::u16string& text)
{
    string8_t utf8;
    EXPECT_EQ(orx::text::Utf16ToUtf8(text.data(), text.data() + text.size(), utf8, 0), orx::sOk);
    return std::string(utf8.view());
}

// What one call left: its code, its result text (UTF-8) and its trace lines.
struct Outcome {
    result_t code;
    std::string text;
    std::string traced;

    bool operator==(const Outcome& other) const
    {
        return code == other.code && text == other.text && traced == other.traced;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << std::hex << "0x" << outcome.code << std::dec << " '" << outcome.text
               << "' traced '" << outcome.traced << "'";
}

class UrlNormalizerSlots : private netloom_test::Utf8GlobalLocale, public orx_test::ModuleTest {
protected:
    UrlNormalizerSlots() : ModuleTest(test_paths::kNetloomModule, kNormalizerClass) {}

    void SetUp() override
    {
        ModuleTest::SetUp();
        normalizer = Create<orx::IObject>(kNormalizerFace);
        ASSERT_TRUE(normalizer);
        second = FaceOf(kNormalizer2Face);
        third = FaceOf(kTransformerFace);
        ASSERT_TRUE(second && third);
    }
    void TearDown() override
    {
        third.reset();
        second.reset();
        normalizer.reset();
        ModuleTest::TearDown();
    }

    orx::objptr_t<orx::IObject> FaceOf(orx::iid_t iid)
    {
        orx::objptr_t<orx::IObject> face;
        EXPECT_EQ(normalizer->QueryInterface(iid, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }

    // The lines traced by one call, each cut after the operation's name and what follows it
    // up to the first blank or colon (the exception's class or the failed step).
    std::string TakeTraced()
    {
        std::string traced;
        for (const orx_test::TracedLine& line : tracer.lines()) {
            EXPECT_EQ(line.level, 300u) << line.text;
            traced += line.text.substr(0, line.text.find_first_of(" :")) + "\n";
        }
        tracer.clear();
        return traced;
    }

    template <class Call>
    Outcome Run8(Call call)
    {
        string8_t result(kUntouched);
        tracer.clear();
        const result_t code = call(result);
        return {code, std::string(result.view()), TakeTraced()};
    }
    template <class Call>
    Outcome Run16(Call call)
    {
        string_t result(u"untouched");
        tracer.clear();
        const result_t code = call(result);
        return {code, Utf8(std::u16string(result.view())), TakeTraced()};
    }

    // The four Transform operations of one table on `url`; the 8-bit ones get its UTF-8.
    std::vector<Outcome> TransformAll(void* face, const TransformSlots& slots,
                                      std::uint32_t reserved, std::int32_t lenient,
                                      std::int32_t options, const std::u16string& url)
    {
        const std::string url8 = Utf8(url);
        const char* const first8 = url8.data();
        const char* const past8 = first8 + url8.size();
        const char16_t* const first16 = url.data();
        const char16_t* const past16 = first16 + url.size();
        return {
            Run8([&](string8_t& r) {
                return slots.technical8(face, reserved, lenient, options, first8, past8, r);
            }),
            Run8([&](string8_t& r) {
                return slots.technical16(face, reserved, lenient, options, first16, past16, r);
            }),
            Run16([&](string_t& r) {
                return slots.friendly8(face, reserved, lenient, options, first8, past8, r);
            }),
            Run16([&](string_t& r) {
                return slots.friendly16(face, reserved, lenient, options, first16, past16, r);
            }),
        };
    }
    // The same through the first face's slots 7 to 10 and the third face's 3 to 6, which must
    // agree.
    std::vector<Outcome> TransformThroughBothFaces(std::uint32_t reserved, std::int32_t lenient,
                                                   std::int32_t options,
                                                   const std::u16string& url)
    {
        void* const first_face = normalizer.get();
        void* const third_face = third.get();
        const std::vector<Outcome> first = TransformAll(
            first_face, TableOf<NormalizerTable>(first_face).transforms, reserved, lenient,
            options, url);
        const std::vector<Outcome> other = TransformAll(
            third_face, TableOf<TransformerTable>(third_face).transforms, reserved, lenient,
            options, url);
        EXPECT_EQ(first, other);
        return first;
    }

    orx::objptr_t<orx::IObject> normalizer;
    orx::objptr_t<orx::IObject> second;
    orx::objptr_t<orx::IObject> third;
};

TEST_F(UrlNormalizerSlots, TheTransformOperationsTakeTheirTextAsTwoPointers)
{
    struct Case {
        std::u16string url;
        std::uint32_t reserved;
        std::int32_t lenient;
        std::int32_t options;
        // Technical8, Technical16, UserFriendly8, UserFriendly16.
        std::vector<Outcome> expected;
    };
    const std::u16string example = u"HTTP://WWW.Example.COM:80/A/./B/../C?Q=1#F";
    const Outcome normalised{orx::sOk, "http://www.example.com:80/a/c?q=1", ""};
    const Outcome as_written{orx::sOk, Utf8(example), ""};
    const Outcome scheme_refused{orx::eUnexpected, "", "NormalizeurlStorage.Parse\n"};
    const Outcome bad_scheme{orx::eUnspecifiedError, "", "NormalizeResultCodeException\n"};
    const Outcome refused{orx::eNotSupported, kUntouched, ""};
    const std::vector<Case> cases = {
        // Bit 0 of the options normalises as Normalize does; without it the text is converted.
        {example, 0, 0, 1, {normalised, normalised, normalised, normalised}},
        {example, 0, 0, 0, {as_written, as_written, as_written, as_written}},
        {u"HTTP://H\u00C9.Test/\u00C9+%41",
         0,
         0,
         1,
         {{orx::sOk, "http://xn--h-hea.test/%C3%A9%20a", ""},
          {orx::sOk, "http://xn--h-hea.test/%C3%A9%20a", ""},
          {orx::sOk, "http://h\u00E9.test/\u00E9 a", ""},
          {orx::sOk, "http://h\u00E9.test/\u00E9 a", ""}}},
        {u"HTTP://H\u00C9.Test/\u00C9+%41",
         0,
         0,
         0,
         {{orx::sOk, "HTTP://xn--H-hea.Test/%C3%89%20A", ""},
          {orx::sOk, "HTTP://xn--H-hea.Test/%C3%89%20A", ""},
          {orx::sOk, "HTTP://H\u00C9.Test/\u00C9 A", ""},
          {orx::sOk, "HTTP://H\u00C9.Test/\u00C9 A", ""}}},
        {u"http://XN--bcher-kva.example/\U0001F600",
         0,
         0,
         1,
         {{orx::sOk, "http://xn--bcher-kva.example/%F0%9F%98%80", ""},
          {orx::sOk, "http://xn--bcher-kva.example/%F0%9F%98%80", ""},
          {orx::sOk, "http://b\u00FCcher.example/\U0001F600", ""},
          {orx::sOk, "http://b\u00FCcher.example/\U0001F600", ""}}},
        // A scheme that does not begin with a letter passes the splitter only when lenient, and
        // is then refused by the part normalisation.
        {u"1x://host/p", 0, 0, 1, {scheme_refused, scheme_refused, scheme_refused, scheme_refused}},
        {u"1x://host/p", 0, 1, 1, {bad_scheme, bad_scheme, bad_scheme, bad_scheme}},
        {u"1x://host/p", 0, 7, 0, {bad_scheme, bad_scheme, bad_scheme, bad_scheme}},
        // A reserved word other than 0 is refused before anything else.
        {example, 1, 0, 1, {refused, refused, refused, refused}},
        {example, 0x80000000u, 1, 0, {refused, refused, refused, refused}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransformThroughBothFaces(c.reserved, c.lenient, c.options, c.url), c.expected)
            << Utf8(c.url) << " reserved " << c.reserved << " lenient " << c.lenient
            << " options " << c.options;
    }
}

TEST_F(UrlNormalizerSlots, TheTransformOperationsRefuseTextsThatAreNoRange)
{
    void* const face = third.get();
    const TransformSlots& slots = TableOf<TransformerTable>(face).transforms;
    const char text8[] = "http://h/";
    const char16_t text16[] = u"http://h/";
    struct Case {
        const char* first8;
        const char* past8;
        const char16_t* first16;
        const char16_t* past16;
        result_t code;
    };
    const Case cases[] = {
        // Empty: a failed check.
        {text8, text8, text16, text16, orx::eUnknownException},
        {nullptr, nullptr, nullptr, nullptr, orx::eUnknownException},
        // Backwards, or from nowhere.
        {text8 + 3, text8, text16 + 3, text16, orx::eInvalidArg},
        {nullptr, text8 + 3, nullptr, text16 + 3, orx::eInvalidArg},
    };
    const char* const names[] = {"TransformToTechnical8", "TransformToTechnical16",
                                 "TransformToUserFriendly8", "TransformToUserFriendly16"};
    for (const Case& c : cases) {
        const std::vector<Outcome> outcomes = {
            Run8([&](string8_t& r) {
                return slots.technical8(face, 0, 0, 1, c.first8, c.past8, r);
            }),
            Run8([&](string8_t& r) {
                return slots.technical16(face, 0, 0, 1, c.first16, c.past16, r);
            }),
            Run16([&](string_t& r) {
                return slots.friendly8(face, 0, 0, 1, c.first8, c.past8, r);
            }),
            Run16([&](string_t& r) {
                return slots.friendly16(face, 0, 0, 1, c.first16, c.past16, r);
            }),
        };
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].code, c.code) << names[i];
            EXPECT_EQ(outcomes[i].text, kUntouched) << names[i];
            EXPECT_EQ(outcomes[i].traced.rfind(names[i], 0), 0u) << outcomes[i].traced;
        }
    }
    // Text that is no UTF-8, and no UTF-16.
    const char not_utf8[] = "http://h/\x80";
    const char16_t lone_surrogate[] = {u'h', 0xD800};
    EXPECT_EQ(Run8([&](string8_t& r) {
                  return slots.technical8(face, 0, 0, 1, not_utf8, not_utf8 + 10, r);
              }).code,
              orx::eInvalidArg);
    EXPECT_EQ(Run16([&](string_t& r) {
                  return slots.friendly16(face, 0, 0, 1, lone_surrogate, lone_surrogate + 2, r);
              }).code,
              orx::eInvalidArg);
}

TEST_F(UrlNormalizerSlots, TheNormalizeOperationsOfTheFirstTwoFaces)
{
    void* const first_face = normalizer.get();
    void* const second_face = second.get();
    const NormalizerTable& first = TableOf<NormalizerTable>(first_face);
    const Normalizer2Table& other = TableOf<Normalizer2Table>(second_face);
    const std::string url = "HTTP://U@WWW.H.Test:80/A/../B/?Q#F";
    const std::string example = "HTTP://WWW.Example.COM:80/A/./B/../C?Q=1#F";
    const std::string lenient_url = "1x://H/P";
    struct Case {
        const std::string* url;
        std::uint32_t form;
        std::uint32_t flags;
        Outcome expected;
        // The operation that takes flags, or the one without (flags 29), as lenient or not.
        bool takes_flags;
        bool lenient;
    };
    const Outcome parse_failed{orx::eUnexpected, "", "NormalizeurlStorage.Parse\n"};
    const std::vector<Case> cases = {
        {&url, 0, 29, {orx::sOk, "http://www.h.test:80/b?q", ""}, false, false},
        {&url, 1, 29, {orx::sOk, "http://www.h.test:80/b?q", ""}, false, true},
        {&example, 2, 29, {orx::sOk, "http://example.com:80/a/c?q=1", ""}, false, false},
        {&lenient_url, 0, 29, parse_failed, false, false},
        {&lenient_url, 0, 29, {orx::eUnspecifiedError, "", "NormalizeResultCodeException\n"},
         false, true},
        // The user and the path.
        {&url, 0, 0x0A, {orx::sOk, "u@www.h.test/b", ""}, true, false},
        {&lenient_url, 0, 0x08, parse_failed, true, false},
        {&lenient_url, 0, 0x08, {orx::sOk, "h/p", ""}, true, true},
        // A form the normaliser does not know.
        {&url, 3, 29, {orx::eUnknownException, kUntouched, "NormalizeCheckFailedException\n"},
         true, true},
    };
    for (const Case& c : cases) {
        const UrlText text{c.url->data(), static_cast<std::uint32_t>(c.url->size())};
        const std::string about = *c.url + " form " + std::to_string(c.form) + " flags " +
                                  std::to_string(c.flags) + (c.lenient ? " lenient" : "");
        // Any value: it is not read.
        int anything = 0;
        void* const reserved = &anything;
        if (!c.takes_flags) {
            ASSERT_EQ(c.flags, 29u);
            const Outcome outcome = Run8([&](string8_t& r) {
                return c.lenient ? first.normalize_lenient(first_face, text, reserved, c.form, r)
                                 : first.normalize(first_face, text, c.form, r);
            });
            EXPECT_EQ(outcome, c.expected) << about;
        }
        // The operations with a flags word, which the default ones are with flags 29, through
        // both faces that have them.
        const Outcome through_first = Run8([&](string8_t& r) {
            return c.lenient ? first.normalize_flags_lenient(first_face, text, reserved, c.form,
                                                             c.flags, r)
                             : first.normalize_flags(first_face, text, c.form, c.flags, r);
        });
        EXPECT_EQ(through_first, c.expected) << about;
        const Outcome through_second = Run8([&](string8_t& r) {
            return c.lenient ? other.normalize_flags_lenient(second_face, text, nullptr, c.form,
                                                             c.flags, r)
                             : other.normalize_flags(second_face, text, c.form, c.flags, r);
        });
        EXPECT_EQ(through_second, c.expected) << about;
    }
    // An empty text is a failed check.
    const UrlText empty{url.data(), 0};
    EXPECT_EQ(Run8([&](string8_t& r) { return first.normalize(first_face, empty, 0, r); }),
              (Outcome{orx::eUnknownException, kUntouched, "NormalizeCheckFailedException\n"}));
}

}  // namespace url_normalizer_slots
