/*
 * Checks the URL normaliser through the interfaces a host uses, and its two flag-mapping functions
 * directly. The fixture makes a fresh object through the factory for each test, with services that
 * capture the trace and count references, so a test can compare three things: the result code,
 * what became of the caller's string, and the trace lines. Failures before the worker starts leave
 * the string as it was, while many of those inside it empty the string. The static tables must
 * exist before an object is made, and references must be gone before the final release check.
 */
#include "netloom/source/url_normalizer/url_normalizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netloom/source/class_switches.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/objptr.h"
#include "orx_test/heap_failures.h"
#include "orx_test/loaded_module.h"
#include "static_tables.h"

namespace {

using netloom::IUrlNormalizer;
using netloom::IUrlNormalizer2;
using netloom::IUrlTransformer;
using netloom::UrlNormalizer;
using orx::objptr_t;

// Writes hosts in "xn--" form and characters beyond ASCII as escapes.
constexpr std::uint32_t kForm0 = 0;
// The readable form: "xn--" labels and escapes are decoded where that is possible without changing
// what the URL means.
constexpr std::uint32_t kForm1 = 1;
constexpr std::uint32_t kForm2 = 2;
// Placed in the result string before a call, so that a string the call left alone can be told from
// one it emptied.
constexpr char kUntouched[] = "result as the caller left it";

// MapFlags takes the form, the public word and whether the scheme is read leniently. Each form has
// a fixed base word, to which the working bits of the public ones are added.
TEST(UrlNormalizerFlags, MapThePublicBitsOntoTheWorkingWord)
{
    // 29 is 0x01 + 0x04 + 0x08 + 0x10, which map to 0x2, 0x20, 0x10 and 0x40, together 0x72. With
    // the base 0x60701 of form 0 that makes 0x60773.
    EXPECT_EQ(UrlNormalizer::MapFlags(0, 29, false), 0x60773u);
    // Lenient reading adds 0x1000, here and in the other forms.
    EXPECT_EQ(UrlNormalizer::MapFlags(0, 29, true), 0x61773u);
    EXPECT_EQ(UrlNormalizer::MapFlags(1, 29, false), 0xAB73u);
    // Forms 1 and 2 share the base 0xAB01; the working word does not tell them apart.
    EXPECT_EQ(UrlNormalizer::MapFlags(2, 29, false), 0xAB73u);
    EXPECT_EQ(UrlNormalizer::MapFlags(1, 29, true), 0xBB73u);
    EXPECT_EQ(UrlNormalizer::MapFlags(0, 0, false), 0x60701u);
    struct Bit {
        std::uint32_t public_bit;
        std::uint32_t working_bit;
    };
    // The mapping is no plain shift: 0x04 and 0x08 change places, going to 0x20 and 0x10.
    const Bit bits[] = {{0x01, 0x2},  {0x02, 0x4},     {0x04, 0x20},  {0x08, 0x10},
                        {0x10, 0x40}, {0x20, 0x10000}, {0x40, 0x4000}};
    // One bit at a time, so that two swapped bits cannot hide in a sum.
    for (const Bit& bit : bits)
        EXPECT_EQ(UrlNormalizer::MapFlags(1, bit.public_bit, false), 0xAB01u | bit.working_bit)
            << bit.public_bit;
    // No other public bit has an effect.
    EXPECT_EQ(UrlNormalizer::MapFlags(0, 29 | 0xFFFFFF80u, false), 0x60773u);
    // The low seven bits are clear here, which leaves the base 0xAB01 plus the lenient 0x1000.
    EXPECT_EQ(UrlNormalizer::MapFlags(1, 0xFFFFFF80u, true), 0xBB01u);
    // There is no form 3. Called through the interface, the same mistake comes back as
    // eUnknownException.
    EXPECT_THROW(UrlNormalizer::MapFlags(3, 29, false), orx::CheckFailedException);

    // Takes the form, the lenient switch and the options. With bit zero of the options set, the
    // word is the one MapFlags gives for 29.
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(0, false, 1), 0x60773u);
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(0, true, 1), 0x61773u);
    // Without bit zero the word keeps the parts of the URL instead. It has the working bits of all
    // the public ones except 0x20, whose 0x10000 is missing.
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(0, false, 0), 0x645FFu);
    // 2 has bit zero clear, so it counts as 0 apart from the lenient 0x1000; in the same way 3 and
    // -1 below count as 1.
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(0, true, 2), 0x655FFu);
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(1, false, 3), 0xAB73u);
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(1, true, -1), 0xBB73u);
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(1, false, 0), 0xE9FFu);
    EXPECT_EQ(UrlNormalizer::MapTransformFlags(1, true, 0), 0xF9FFu);
}

// Makes a normaliser for each test and checks after it that all references were given back.
// References that a test takes are local to its body, so they are gone before TearDown looks.
class UrlNormalizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the factory cannot make the object without the tables.
        urlnorm_test::UseStaticTables();
        normalizer = Create();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // object without a check.
        ASSERT_TRUE(normalizer);
        // Drops whatever making the object traced, so that a test sees the lines of its own calls.
        tracer.clear();
    }

    void TearDown() override
    {
        // The fixture's own reference has to go first, or the check would count it as a leak.
        normalizer.reset();
        services.ExpectAllReleased();
    }

    // Takes the same way as a host: from the module's function to a factory, from there to the
    // object. It uses EXPECT because ASSERT needs a function returning void; on failure the caller
    // gets null.
    objptr_t<IUrlNormalizer> Create()
    {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(netloom::GetUrlNormalizerObjectFactory(&services.locator, 0x2BCEB3A9,
                                                         factory.Ref()),
                  orx::sOk);
        objptr_t<IUrlNormalizer> created;
        if (factory)
            factory->CreateInstance(&services.locator, IUrlNormalizer::interface_id,
                                    reinterpret_cast<void**>(created.Ref()));
        return created;
    }

    // Asks the object for another of its interfaces. The pointer returned owns the reference that
    // QueryInterface added and gives it back when it goes out of scope.
    template <class I>
    objptr_t<I> Face()
    {
        objptr_t<I> face;
        EXPECT_EQ(normalizer->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }

    // Code and text travel together because the state of the string after a failure is part of
    // what is tested.
    struct Outcome {
        orx::result_t result;
        std::string text;
    };

    // Slot 5 of IUrlNormalizer.
    Outcome Normalize(const std::string& url, std::uint32_t form, std::uint32_t flags = 29)
    {
        // Starts from the marker, so the returned text tells whether the call wrote to the string
        // at all.
        orx::string8_t result(kUntouched);
        const orx::result_t code =
            normalizer->Normalize(orx::string8_t(url.data(), url.size()), form, flags, result);
        return {code, std::string(result.view())};
    }

    // Slot 6 of IUrlNormalizer.
    Outcome NormalizeLenient(const std::string& url, std::uint32_t form, std::uint32_t flags = 29)
    {
        orx::string8_t result(kUntouched);
        const orx::result_t code = normalizer->Normalize(orx::string8_t(url.data(), url.size()),
                                                         nullptr, form, flags, result);
        return {code, std::string(result.view())};
    }

    // The captured lines as one text; it is empty when nothing was traced.
    std::string Traced() const { return tracer.joined(); }

    // Declared first because `tracer` refers into it and members are initialised in this order. It
    // is also destroyed last, after the normaliser that uses it.
    orx_test::ModuleServices services;
    orx_test::CapturingTracer& tracer = services.tracer;
    objptr_t<IUrlNormalizer> normalizer;
};

// One URL with its public flags word and the text expected in each form. The array is indexed by
// the form number, so the order of its entries matters.
struct ExampleCase {
    std::string url;
    std::uint32_t flags;
    // Forms 0, 1 and 2.
    std::string form[3];
};

// What the operations give under the default word and a few others; one UTF-8 text per form.
const ExampleCase kExamples[] = {
    {"HTTP://WWW.Example.COM:80/A/./B/../C?Q=1#F",
     29,
     {"http://www.example.com:80/a/c?q=1", "http://www.example.com:80/a/c?q=1",
      "http://example.com:80/a/c?q=1"}},
    {"example.com/a", 29, {"example.com/a", "example.com/a", "http://example.com/a"}},
    {"http://b\xC3\xBC" "cher.example/",
     29,
     {"http://xn--bcher-kva.example", "http://b\xC3\xBC" "cher.example",
      "http://xn--bcher-kva.example"}},
    {"http://xn--bcher-kva.de/x",
     29,
     {"http://xn--bcher-kva.de/x", "http://b\xC3\xBC" "cher.de/x", "http://xn--bcher-kva.de/x"}},
    {"http://h/\xC3\xA9", 29, {"http://h/%C3%A9", "http://h/\xC3\xA9", "http://h/%c3%a9"}},
    // Its label decodes to two surrogates, which no form can write: it stays as it is.
    {"http://xn--bcx3or19NResultCod.test/",
     29,
     {"http://xn--bcx3or19nresultcod.test", "http://xn--bcx3or19nresultcod.test",
      "http://xn--bcx3or19nresultcod.test"}},
    // Decoded, its label would hold U+202E and show "lapyap" as "paypal": it stays in "xn--"
    // form, and so does a label that would show the control U+0085 beside a valid one.
    {"http://xn--moclapyap-ih0e.example/",
     29,
     {"http://xn--moclapyap-ih0e.example", "http://xn--moclapyap-ih0e.example",
      "http://xn--moclapyap-ih0e.example"}},
    {"http://xn--bcher-kva.xn--ab-qa/",
     29,
     {"http://xn--bcher-kva.xn--ab-qa", "http://b\xC3\xBC" "cher.xn--ab-qa",
      "http://xn--bcher-kva.xn--ab-qa"}},
    // The same characters escaped in a path stay escaped in every form (and lowered, as the
    // whole path).
    {"http://h/a%E2%80%AEb%C2%85",
     29,
     {"http://h/a%e2%80%aeb%c2%85", "http://h/a%e2%80%aeb%c2%85", "http://h/a%e2%80%aeb%c2%85"}},
    {"http://example.com/", 29, {"http://example.com", "http://example.com", "http://example.com"}},
    {"http://example.com/?a=1",
     29,
     {"http://example.com/?a=1", "http://example.com/?a=1", "http://example.com/?a=1"}},
    {"http://example.com/", 0x3D, {"http://example.com/", "http://example.com/", "http://example.com"}},
    {"http://u:p@h:81/a?b#c", 0x1F, {"http://u:@h:81/a?b", "http://u:@h:81/a?b", "http://h:81/a?b"}},
    {"http://example.com", 0, {"example.com", "example.com", "http://example.com"}},
    {"http://h:*/p", 29, {"http://h*/p", "http://h*/p", "http://h:*/p"}},
    {"http://h:8080/p", 29, {"http://h:8080/p", "http://h:8080/p", "http://h:8080/p"}},
    {"http://0x7f000001/p", 29, {"http://127.0.0.1/p", "http://127.0.0.1/p", "http://127.0.0.1/p"}},
    {"http://127.1:*/p", 29, {"http://127.0.0.1*/p", "http://127.0.0.1*/p", "http://127.0.0.1:*/p"}},
    {"http://h/a+b%20c?x=a+b%20c",
     29,
     {"http://h/a%20b%20c?x=a%20b%20c", "http://h/a b c?x=a b c", "http://h/a%20b%20c?x=a%20b%20c"}},
    {"mailto:John%40Example.COM", 29, {"mailto:John@Example.COM", "mailto:John@Example.COM",
                                       "mailto:John%40Example.COM"}},
};

// Runs each example in each form through every overload that can express its flags and expects the
// same text from all of them.
TEST_F(UrlNormalizerTest, TheExamplesThroughEveryNormalizeSlot)
{
    const objptr_t<IUrlNormalizer2> second = Face<IUrlNormalizer2>();
    for (const ExampleCase& example : kExamples) {
        const orx::string8_t url(example.url.data(), static_cast<std::uint32_t>(example.url.size()));
        for (std::uint32_t form = 0; form < 3; ++form) {
            const std::string& expected = example.form[form];
            std::vector<std::string> results;
            // Reused by all the calls of one form. Each successful call replaces the text, and a
            // copy is taken after each for the comparison at the end.
            orx::string8_t result(kUntouched);
            EXPECT_EQ(normalizer->Normalize(url, form, example.flags, result), orx::sOk);
            results.emplace_back(result.view());
            EXPECT_EQ(normalizer->Normalize(url, nullptr, form, example.flags, result), orx::sOk);
            results.emplace_back(result.view());
            EXPECT_EQ(second->Normalize(url, form, example.flags, result), orx::sOk);
            results.emplace_back(result.view());
            // The second argument is null above and some other pointer here; the text does not
            // depend on it.
            EXPECT_EQ(second->Normalize(url, &result, form, example.flags, result), orx::sOk);
            results.emplace_back(result.view());
            // The overloads without a flags argument work with 29, so they can be compared on such
            // rows alone. Those rows collect six results, the others four.
            if (example.flags == 29) {
                EXPECT_EQ(normalizer->Normalize(url, form, result), orx::sOk);
                results.emplace_back(result.view());
                EXPECT_EQ(normalizer->Normalize(url, &results, form, result), orx::sOk);
                results.emplace_back(result.view());
            }
            for (const std::string& text : results)
                EXPECT_EQ(text, expected) << example.url << " form " << form;
        }
    }
    // Success writes no trace line.
    EXPECT_EQ(Traced(), "");
}

// The strict overload refuses "1x" while parsing. The lenient one parses it and fails later, when
// the scheme is checked for output, which is why code and trace differ.
TEST_F(UrlNormalizerTest, TheLenientOverloadsAlsoTakeASchemeThatDoesNotBeginWithALetter)
{
    const Outcome strict = Normalize("1x://host/p", kForm0);
    EXPECT_EQ(strict.result, orx::eUnexpected);
    EXPECT_EQ(strict.text, "");
    const Outcome lenient = NormalizeLenient("1x://host/p", kForm0);
    // Not eUnexpected as above: the parse went through and a later step failed. Both failures
    // still leave an empty string.
    EXPECT_EQ(lenient.result, orx::eUnspecifiedError);
    EXPECT_EQ(lenient.text, "");
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    // One line from each of the two calls, in the order they were made.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_EQ(lines[0].text, "NormalizeurlStorage.Parse failed");
    EXPECT_EQ(lines[1].level, 300u);
    // rfind with position 0 can match at the very beginning alone, so this is a test for a prefix.
    EXPECT_EQ(lines[1].text.rfind("Normalize", 0), 0u) << lines[1].text;
    EXPECT_NE(lines[1].text.find("URL scheme is invalid"), std::string::npos) << lines[1].text;
    // Without the scheme nothing checks it.
    const Outcome dropped = NormalizeLenient("1x://host/p", kForm0, 0x08);
    // The word 0x08 leaves the scheme out of the result, so the same text succeeds once the scheme
    // is not to be written.
    EXPECT_EQ(dropped.result, orx::sOk);
    EXPECT_EQ(dropped.text, "host/p");
}

// A table of inputs with their code, the state of the result string and the trace. The marker text
// stands for failures before the worker writes, or in the 8-bit parser of form 2; an empty text
// stands for failures in the worker after it cleared the string.
TEST_F(UrlNormalizerTest, FailuresGiveTheirCodesAndTraceWithTheOperationsName)
{
    struct Failure {
        std::string url;
        std::uint32_t form;
        std::uint32_t flags;
        orx::result_t result;
        // The result string afterwards.
        std::string text;
        // The one trace line, or its beginning when it ends with "...".
        std::string traced;
    };
    const Failure failures[] = {
        {"", kForm0, 29, orx::eUnknownException, kUntouched, "NormalizeCheckFailedException..."},
        {"", kForm2, 29, orx::eUnknownException, kUntouched, "NormalizeCheckFailedException..."},
        {"http://h", 3, 29, orx::eUnknownException, kUntouched, "NormalizeCheckFailedException..."},
        {"\x80", kForm0, 29, orx::eInvalidArg, kUntouched, "NormalizeCheckResultFailedException..."},
        {"http://h/\xC3", kForm1, 29, orx::eInvalidArg, kUntouched, "Normalize..."},
        // An overlong "/" in the text does not pass for one.
        {"http://h\xC0\xAFx/", kForm1, 29, orx::eInvalidArg, kUntouched, "Normalize..."},
        {"?", kForm0, 29, orx::eUnexpected, "", "NormalizeurlStorage.Parse failed"},
        {"#", kForm1, 29, orx::eInvalidArg, "", "NormalizeurlStorage.IsUrlValid returned false"},
        {"http:///x", kForm0, 0, orx::eInvalidArg, "", "NormalizeurlStorage.IsUrlValid returned false"},
        {std::string("http://a\0b/", 11), kForm0, 29, orx::eInvalidArg, "", "Normalize..."},
        // The 8-bit parser's own codes, untraced, the result as it was.
        {"?q", kForm2, 29, orx::eUnexpected, kUntouched, ""},
        {"http://%80/", kForm2, 29, orx::eInvalidArg, kUntouched, ""},
    };
    for (const Failure& failure : failures) {
        // Each row counts its own lines, so those of the row before have to go.
        tracer.clear();
        const Outcome outcome = Normalize(failure.url, failure.form, failure.flags);
        EXPECT_EQ(outcome.result, failure.result) << failure.url;
        EXPECT_EQ(outcome.text, failure.text) << failure.url;
        const std::vector<orx_test::TracedLine> lines = tracer.lines();
        // An empty expectation means that the call must trace nothing, not that the line is left
        // unchecked.
        if (failure.traced.empty()) {
            EXPECT_TRUE(lines.empty()) << failure.url;
            continue;
        }
        // Stops the test if there is no line, since the code below reads the first one.
        ASSERT_EQ(lines.size(), 1u) << failure.url;
        EXPECT_EQ(lines[0].level, 300u);
        const std::string& traced = failure.traced;
        // A text ending in "..." is compared without these three characters and as a prefix;
        // "Normalize..." accepts any line that starts with "Normalize". The size check keeps the
        // subtraction from wrapping on shorter texts.
        if (traced.size() > 3 && traced.compare(traced.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(lines[0].text.rfind(traced.substr(0, traced.size() - 3), 0), 0u)
                << lines[0].text;
        } else {
            EXPECT_EQ(lines[0].text, traced);
        }
    }
    tracer.clear();
    const Outcome empty = Normalize("", kForm0);
    // A failed check names the source file it was made in; the search stops at the common start of
    // the path.
    EXPECT_NE(Traced().find("netloom/source/url_normalizer/normalizer"), std::string::npos)
        << Traced();
    EXPECT_EQ(empty.result, orx::eUnknownException);
}

// Decoding a host must not produce a character that would end the host or split it. Escapes of
// such characters stay, with their hexadecimal digits lowered, and the result is the same in all
// three forms.
TEST_F(UrlNormalizerTest, ADecodedHostIsWrittenSoThatItNamesTheSameHostInEveryForm)
{
    struct HostCase {
        std::string url;
        std::string normalised;
    };
    // "%3F" would turn "evil.test?.good.test" into the host "evil.test" with a query, so it stays
    // as "%3f". "%41" is the letter A, which is harmless: it is decoded, then lowered with the
    // rest to "ab".
    const HostCase cases[] = {
        // Would read as a query (or a path, user information, a port) after decoding.
        {"http://evil.test%3F.good.test/", "http://evil.test%3f.good.test"},
        {"http://a%2Fb/", "http://a%2fb"},
        {"http://evil.test%40good.test/", "http://evil.test%40good.test"},
        {"http://a%20b/c", "http://a%20b/c"},
        {"http://a%5Cb/c", "http://a%5cb/c"},
        {"http://a%3A80/", "http://a%3a80"},
        {"http://%41B/", "http://ab"},
    };
    for (const HostCase& c : cases) {
        for (std::uint32_t form : {kForm0, kForm1, kForm2}) {
            const Outcome outcome = Normalize(c.url, form);
            EXPECT_EQ(outcome.result, orx::sOk) << c.url << " form " << form;
            EXPECT_EQ(outcome.text, c.normalised) << c.url << " form " << form;
        }
    }
}

// Escapes are decoded where their bytes are valid UTF-8. Longer encodings than needed and
// surrogates are not, so they stay as escapes with lowered digits.
TEST_F(UrlNormalizerTest, OverlongAndSurrogateEscapesStayEncoded)
{
    // Decoded, they would be "/", "#" and a lone surrogate.
    for (std::uint32_t form : {kForm0, kForm1}) {
        // "%C0%AF" carries the bits of 0x2F, the slash, in two bytes, and "%C0%A3" those of 0x23.
        // "%ED%A0%80" stands for the surrogate 0xD800, and "%E0%80%BF" for 0x3F, the question
        // mark, in three bytes.
        const Outcome outcome = Normalize("http://h/%C0%AF%C0%A3x%ED%A0%80?q=%E0%80%BF", form);
        EXPECT_EQ(outcome.result, orx::sOk);
        EXPECT_EQ(outcome.text, "http://h/%c0%af%c0%a3x%ed%a0%80?q=%e0%80%bf") << form;
    }
}

// Compares each word with the same word plus all the higher bits, through whole calls rather than
// through MapFlags alone.
TEST_F(UrlNormalizerTest, PublicBitsBeyondTheSeventhHaveNoEffect)
{
    const std::string url = "HTTP://U:P@WWW.H.Test:81/A//B/?Q=1#F";
    for (std::uint32_t form : {kForm0, kForm1, kForm2}) {
        for (std::uint32_t flags : {0u, 29u, 0x7Fu}) {
            const Outcome plain = Normalize(url, form, flags);
            // 0xFFFFFF80 has the low seven bits clear, so adding it does not change the public
            // bits that count.
            const Outcome extra = Normalize(url, form, flags | 0xFFFFFF80u);
            EXPECT_EQ(extra.result, plain.result);
            EXPECT_EQ(extra.text, plain.text) << form << " " << flags;
        }
    }
    // Each bit below does something here.
    EXPECT_NE(Normalize(url, kForm0, 0x7F).text, Normalize(url, kForm0, 0).text);
}

// The arguments are a reserved word, the lenient switch, the options, the range and the result.
// The technical text is 8-bit, the user-friendly one UTF-16, and each comes from either kind of
// input. The primary interface and IUrlTransformer offer the same four operations, so each pair
// must agree.
TEST_F(UrlNormalizerTest, TheTransformsNormaliseWithBitZeroAndOnlyConvertWithoutIt)
{
    const objptr_t<IUrlTransformer> transformer = Face<IUrlTransformer>();
    const std::string url = "HTTP://WWW.Example.COM:80/A/./B/../C?Q=1#F";
    // Copying char by char is a valid conversion to UTF-16 here because the URL is plain ASCII.
    const std::u16string url16(url.begin(), url.end());
    const char* const begin8 = url.data();
    const char* const end8 = begin8 + url.size();
    const char16_t* const begin16 = url16.data();
    const char16_t* const end16 = begin16 + url16.size();
    struct Option {
        std::int32_t options;
        std::string expected;
    };
    // 3 is there to show that the second bit of the options changes nothing.
    const Option options[] = {
        {1, "http://www.example.com:80/a/c?q=1"},
        {3, "http://www.example.com:80/a/c?q=1"},
        // Every part kept as written, the fragment too.
        {0, url},
    };
    for (const Option& option : options) {
        const std::u16string expected16(option.expected.begin(), option.expected.end());
        // Both strings start with some content, which a successful call has to replace, not
        // extend.
        orx::string8_t technical(kUntouched);
        orx::string_t friendly(u"x");
        EXPECT_EQ(normalizer->TransformToTechnical8(0, 0, option.options, begin8, end8, technical),
                  orx::sOk);
        EXPECT_EQ(technical.view(), option.expected);
        EXPECT_EQ(transformer->TransformToTechnical8(0, 0, option.options, begin8, end8, technical),
                  orx::sOk);
        EXPECT_EQ(technical.view(), option.expected);
        EXPECT_EQ(normalizer->TransformToTechnical16(0, 0, option.options, begin16, end16,
                                                     technical),
                  orx::sOk);
        EXPECT_EQ(technical.view(), option.expected);
        EXPECT_EQ(transformer->TransformToTechnical16(0, 0, option.options, begin16, end16,
                                                      technical),
                  orx::sOk);
        EXPECT_EQ(technical.view(), option.expected);
        EXPECT_EQ(normalizer->TransformToUserFriendly8(0, 0, option.options, begin8, end8,
                                                       friendly),
                  orx::sOk);
        EXPECT_EQ(std::u16string(friendly.view()), expected16);
        EXPECT_EQ(transformer->TransformToUserFriendly8(0, 0, option.options, begin8, end8,
                                                        friendly),
                  orx::sOk);
        EXPECT_EQ(std::u16string(friendly.view()), expected16);
        EXPECT_EQ(normalizer->TransformToUserFriendly16(0, 0, option.options, begin16, end16,
                                                        friendly),
                  orx::sOk);
        EXPECT_EQ(std::u16string(friendly.view()), expected16);
        EXPECT_EQ(transformer->TransformToUserFriendly16(0, 0, option.options, begin16, end16,
                                                         friendly),
                  orx::sOk);
        EXPECT_EQ(std::u16string(friendly.view()), expected16);
    }

    // International hosts: in "xn--" form in the technical text, decoded in the user-friendly
    // one; a character beyond the first plane survives UTF-16 both ways.
    const std::u16string wide = u"http://b\u00FCcher.example/\U0001F600";
    orx::string8_t technical;
    EXPECT_EQ(transformer->TransformToTechnical16(0, 0, 1, wide.data(),
                                                  wide.data() + wide.size(), technical),
              orx::sOk);
    // The pair 0xD83D 0xDE00 is U+1F600, whose UTF-8 bytes F0 9F 98 80 are each escaped in the
    // path; the host goes to punycode instead.
    EXPECT_EQ(technical.view(), "http://xn--bcher-kva.example/%F0%9F%98%80");
    // The capital "XN--" shows that the prefix is recognised in either case.
    const std::string ace = "http://XN--bcher-kva.example/\xF0\x9F\x98\x80";
    orx::string_t friendly;
    EXPECT_EQ(transformer->TransformToUserFriendly8(0, 0, 1, ace.data(),
                                                    ace.data() + ace.size(), friendly),
              orx::sOk);
    EXPECT_EQ(std::u16string(friendly.view()), u"http://b\u00FCcher.example/\U0001F600");
    // None of the calls above, on either interface, may leave a trace.
    EXPECT_EQ(Traced(), "");
}

// Goes through the failures in the order in which an operation meets them: the reserved word, the
// range, the UTF-16 text, then the worker. The codes tell them apart, and up to the worker the
// result string stays as it was.
TEST_F(UrlNormalizerTest, TransformFailures)
{
    const objptr_t<IUrlTransformer> transformer = Face<IUrlTransformer>();
    const std::string url = "http://h/";
    const std::u16string url16(url.begin(), url.end());
    const char* const begin8 = url.data();
    const char* const end8 = begin8 + url.size();
    const char16_t* const begin16 = url16.data();
    const char16_t* const end16 = begin16 + url16.size();
    orx::string8_t technical(kUntouched);
    orx::string_t friendly(u"untouched");

    // A reserved word other than 0: refused before anything else, untraced.
    EXPECT_EQ(transformer->TransformToTechnical8(1, 0, 1, begin8, end8, technical),
              orx::eNotSupported);
    EXPECT_EQ(transformer->TransformToTechnical16(1, 0, 1, begin16, end16, technical),
              orx::eNotSupported);
    EXPECT_EQ(transformer->TransformToUserFriendly8(7, 0, 1, begin8, end8, friendly),
              orx::eNotSupported);
    EXPECT_EQ(transformer->TransformToUserFriendly16(1, 0, 1, begin16, end16, friendly),
              orx::eNotSupported);
    // Checked after all four calls, since each of them had one of these two strings to spoil.
    EXPECT_EQ(technical.view(), kUntouched);
    EXPECT_EQ(std::u16string(friendly.view()), u"untouched");
    EXPECT_EQ(Traced(), "");

    // An empty range: a failed check, traced with the operation's name.
    struct Empty {
        // A plain function pointer is enough because the lambdas below capture nothing. Each gets
        // both result strings and uses the one that fits its operation.
        orx::result_t (*call)(IUrlTransformer&, orx::string8_t&, orx::string_t&);
        const char* name;
    };
    const Empty empties[] = {
        {[](IUrlTransformer& t, orx::string8_t& r, orx::string_t&) {
             // Two null pointers count as an empty range and not as a bad one. The row after this
             // uses two equal pointers that are not null and expects the same.
             return t.TransformToTechnical8(0, 0, 1, nullptr, nullptr, r);
         },
         "TransformToTechnical8"},
        {[](IUrlTransformer& t, orx::string8_t& r, orx::string_t&) {
             const char16_t* at = u"x";
             return t.TransformToTechnical16(0, 0, 1, at, at, r);
         },
         "TransformToTechnical16"},
        {[](IUrlTransformer& t, orx::string8_t&, orx::string_t& r) {
             const char* at = "x";
             // Lenient and without bit zero of the options: neither of them makes an empty text
             // acceptable.
             return t.TransformToUserFriendly8(0, 1, 0, at, at, r);
         },
         "TransformToUserFriendly8"},
        {[](IUrlTransformer& t, orx::string8_t&, orx::string_t& r) {
             return t.TransformToUserFriendly16(0, 0, 1, nullptr, nullptr, r);
         },
         "TransformToUserFriendly16"},
    };
    for (const Empty& empty : empties) {
        tracer.clear();
        EXPECT_EQ(empty.call(*transformer, technical, friendly), orx::eUnknownException);
        const std::vector<orx_test::TracedLine> lines = tracer.lines();
        ASSERT_EQ(lines.size(), 1u) << empty.name;
        EXPECT_EQ(lines[0].level, 300u);
        // The operation's name comes directly before that of the exception, so a name that is
        // merely similar fails.
        EXPECT_EQ(lines[0].text.rfind(std::string(empty.name) + "CheckFailedException", 0), 0u)
            << lines[0].text;
    }
    EXPECT_EQ(technical.view(), kUntouched);
    EXPECT_EQ(std::u16string(friendly.view()), u"untouched");

    // A range that runs backwards or starts nowhere is refused.
    tracer.clear();
    // The end lies three characters before the beginning, so a length computed from the pair would
    // be negative.
    EXPECT_EQ(transformer->TransformToTechnical8(0, 0, 1, url.data() + 3, url.data(), technical),
              orx::eInvalidArg);
    // Null with an end that is not null; in contrast to two nulls this is an invalid argument, not
    // a failed check.
    EXPECT_EQ(transformer->TransformToUserFriendly16(0, 0, 1, nullptr, url16.data(), friendly),
              orx::eInvalidArg);
    // One line for each refused call; the reserved word above was refused without any.
    EXPECT_EQ(tracer.lines().size(), 2u);
    EXPECT_EQ(technical.view(), kUntouched);

    // A lone high surrogate is no UTF-16.
    const char16_t lone[] = {u'h', 0xD800};
    tracer.clear();
    // The surrogate is the last unit of the range, so nothing can follow to complete it. The
    // conversion fails before there is a URL to parse.
    EXPECT_EQ(transformer->TransformToTechnical16(0, 0, 1, lone, lone + 2, technical),
              orx::eInvalidArg);
    // Still in the operation itself, so the line carries its own name and not that of Normalize.
    EXPECT_EQ(Traced().rfind("TransformToTechnical16", 0), 0u) << Traced();

    // Failures inside the worker are traced as Normalize's, whichever operation called it.
    const std::string lenient = "1x://host/p";
    tracer.clear();
    // The 1 as second argument asks for the lenient reading. The scheme passes the parser and
    // fails later, with the same code as in the lenient overload of Normalize.
    EXPECT_EQ(transformer->TransformToUserFriendly8(0, 1, 1,
                                                    lenient.data(),
                                                    lenient.data() + lenient.size(), friendly),
              orx::eUnspecifiedError);
    EXPECT_EQ(Traced().rfind("Normalize", 0), 0u) << Traced();
    // The worker clears the string before it fails, unlike the refusals further up that left
    // "untouched" in place.
    EXPECT_TRUE(friendly.empty());
    // The same text read strictly already fails in the parser.
    EXPECT_EQ(transformer->TransformToUserFriendly8(0, 0, 1,
                                                    lenient.data(),
                                                    lenient.data() + lenient.size(), friendly),
              orx::eUnexpected);
}

// Memory runs out at two points, before the worker and inside it. Both end in eOutOfMemory and not
// in an exception, but they leave the result string in different states.
TEST_F(UrlNormalizerTest, RunningOutOfMemoryIsAResult)
{
    // The decoded text's vector.
    const orx::string8_t url("http://h/x");
    orx::string8_t untouched(kUntouched);
    // The strings are built before this line, so that the failing allocation is one made by
    // Normalize.
    orx_test::FailNextMalloc();
    EXPECT_EQ(normalizer->Normalize(url, kForm0, 29, untouched), orx::eOutOfMemory);
    EXPECT_EQ(untouched.view(), kUntouched);
    EXPECT_EQ(Traced().rfind("NormalizeCheckResultFailedException", 0), 0u) << Traced();

    // The result string, inside the worker: emptied, the failure traced.
    orx_test::CountingAllocator failing;
    {
        // The string allocates through its own allocator, which confines the failures to the
        // result and leaves the rest of the call its memory.
        orx::string8_t result(&failing);
        failing.FailAllAllocs();
        tracer.clear();
        // The path has to be too long for the storage inside the string object; a short text would
        // need no allocation and succeed.
        EXPECT_EQ(normalizer->Normalize(orx::string8_t("http://h/a-path-longer-than-inline"),
                                        kForm0, 29, result),
                  orx::eOutOfMemory);
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(Traced().rfind("Normalize", 0), 0u) << Traced();
        failing.FailAllocAt(0);
    }
    // Counted after the inner block, when the string is destroyed and has to have returned its
    // blocks.
    EXPECT_EQ(failing.live_blocks(), 0u);
}

// The object has three interfaces at different addresses. Asking for 0 or for IUrlNormalizer gives
// the same primary pointer, whichever interface is asked.
TEST_F(UrlNormalizerTest, AnswersItsThreeFacesAndZero)
{
    void* primary = nullptr;
    ASSERT_EQ(normalizer->QueryInterface(0, &primary), orx::sOk);
    EXPECT_EQ(primary, static_cast<void*>(normalizer.get()));
    // A raw pointer does not release itself, so the reference from QueryInterface is given back by
    // hand, or TearDown would report it.
    static_cast<IUrlNormalizer*>(primary)->Release();
    const objptr_t<IUrlNormalizer2> second = Face<IUrlNormalizer2>();
    const objptr_t<IUrlTransformer> third = Face<IUrlTransformer>();
    EXPECT_NE(static_cast<void*>(second.get()), static_cast<void*>(normalizer.get()));
    EXPECT_NE(static_cast<void*>(third.get()), static_cast<void*>(second.get()));
    void* back = nullptr;
    // Asked through the third interface, the object must lead back to the very pointer the test
    // started from.
    ASSERT_EQ(third->QueryInterface(IUrlNormalizer::interface_id, &back), orx::sOk);
    EXPECT_EQ(back, static_cast<void*>(normalizer.get()));
    static_cast<IUrlNormalizer*>(back)->Release();
    // Starts as some address other than null, so the check below proves that the failed query
    // cleared it.
    void* other = &other;
    EXPECT_EQ(second->QueryInterface(0x80077A33, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
}

// The object cannot be built without the case table. The constructor's exception must not leave
// the factory, which traces it and returns a code instead.
TEST_F(UrlNormalizerTest, IsNotMadeWithoutTheModulesTables)
{
    // The pointer is shared by the whole test program, so it is kept here and put back after the
    // attempt. The fixture's own normaliser was made before and is not affected.
    const auto* const table = UrlNorm::CaseMapTable;
    UrlNorm::CaseMapTable = nullptr;
    tracer.clear();
    objptr_t<orx::IObjectFactory> factory;
    // The factory itself does not need the tables; the failure comes when it makes the object.
    ASSERT_EQ(netloom::GetUrlNormalizerObjectFactory(&services.locator, 0x2BCEB3A9, factory.Ref()),
              orx::sOk);
    void* out = &out;
    const orx::result_t created =
        factory->CreateInstance(&services.locator, IUrlNormalizer::interface_id, &out);
    // Restored before the checks, so that the tests after this one find the table whatever the
    // outcome.
    UrlNorm::CaseMapTable = table;
    EXPECT_EQ(created, orx::eOutOfMemory);
    EXPECT_EQ(Traced().rfind("Exception during object construction: ", 0), 0u) << Traced();
}

}  // namespace
