#include "orx/exception.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <typeinfo>

#include "orx/exception_display.h"
#include "orx/object_root.h"
#include "orx/query_interface_cast.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/text.h"

namespace {

using orx_test::Text;

// Runs a test body in one C library locale and restores the previous one.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr))
    {
        active_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(ExceptionClasses, WhatNamesTheClass)
{
    const char* const src = "src/unit";
    const std::pair<std::unique_ptr<std::exception>, const char*> cases[] = {
        {std::make_unique<orx::ResultCodeException>(src, 1, orx::eInvalidArg),
         "ResultCodeException"},
        {std::make_unique<orx::GetInterfaceException>(1, src, 1, orx::eInvalidArg),
         "GetInterfaceException"},
        {std::make_unique<orx::CheckResultFailedException>(src, 1, orx::eInvalidArg),
         "CheckResultFailedException"},
        {std::make_unique<orx::InvalidResultException>(src, 1, orx::eInvalidArg),
         "InvalidResultException"},
        {std::make_unique<orx::InvalidArgumentException>(src, 1, orx::eInvalidArg),
         "InvalidArgumentException"},
        {std::make_unique<orx::SystemException>(src, 1, orx::eInvalidArg), "SystemException"},
        {std::make_unique<orx::datetime::TimeSystemError>(src, 1, orx::eInvalidArg),
         "TimeSystemError"},
        {std::make_unique<orx::CheckFailedException>(src, 1), "CheckFailedException"},
        {std::make_unique<orx::BadQueryInterfaceException>(1, src, 1),
         "BadQueryInterfaceException"},
        {std::make_unique<orx::RuntimeError>(src, 1), "RuntimeError"},
        {std::make_unique<orx::contract::RequireViolation>(src, 1), "RequireViolation"},
        {std::make_unique<orx::contract::InvariantViolation>(src, 1), "InvariantViolation"},
        {std::make_unique<orx::contract::EnsureViolation>(src, 1), "EnsureViolation"},
        {std::make_unique<orx::LockError>(), "LockError"},
    };
    for (const auto& [exception, what] : cases)
        EXPECT_STREQ(exception->what(), what);

    // The root keeps the standard library's text.
    struct Plain : orx::ExceptionBase<Plain, orx::Exception> {
        using ExceptionBase::ExceptionBase;
    };
    EXPECT_STREQ(Plain(src, 1).what(), std::exception().what());
}

TEST(ExceptionClasses, ConstructorsSetTheThrowSiteAndZeroTheRest)
{
    const orx::GetInterfaceException e(0x6EF3329B, "objclient", 110, orx::eNoInterface);
    EXPECT_STREQ(e.GetFile(), "objclient");
    EXPECT_EQ(e.GetLine(), 110);
    EXPECT_EQ(e.GetSubCode(), 0);
    EXPECT_TRUE(e.GetMessage().empty());
    EXPECT_EQ(e.GetNested(), nullptr);
    EXPECT_EQ(e.GetResult(), orx::eNoInterface);
    EXPECT_EQ(e.GetIid(), 0x6EF3329Bu);
}

struct DescriptionCase {
    std::shared_ptr<orx::Exception> exception;
    const char16_t* message;
    std::u16string description;
};

TEST(ExceptionDescription, FollowsTheRulesOfEachClass)
{
    const char* const src = "f";
    const DescriptionCase cases[] = {
        {std::make_shared<orx::ResultCodeException>(src, 1, orx::eInvalidArg), u"",
         u"0x80000046 (Invalid argument)"},
        {std::make_shared<orx::ResultCodeException>(src, 1, orx::sOk), u"",
         u"0x00000000 (No error)"},
        {std::make_shared<orx::SystemException>(src, 1, orx::eFileNotFound), u"",
         u"0x80010102 (File not found)"},
        {std::make_shared<orx::SystemException>(src, 1, static_cast<orx::result_t>(0x8001010Au)),
         u"", u"0x8001010a (Unknown platform result code)"},
        {std::make_shared<orx::InvalidResultException>(src, 1, orx::eRequireViolation), u"",
         u"0x80000073 (Unknown result code)"},
        {std::make_shared<orx::CheckResultFailedException>(src, 1, orx::eAccessDenied),
         u"unlock", u"unlock: 0x80000045 (Access denied)"},
        {std::make_shared<orx::datetime::TimeSystemError>(src, 1, orx::sFalse), u"clock",
         u"clock: 0x00000001 (False)"},
        {std::make_shared<orx::GetInterfaceException>(0x9CCA5603, src, 1, orx::eNotFound), u"",
         u"0x8000004c (Not found): iid = 0x9cca5603"},
        {std::make_shared<orx::GetInterfaceException>(0x1F, src, 1, orx::eNoInterface),
         u"no tracer", u"no tracer: 0x80000001 (Interface not supported): iid = 0x0000001f"},
        {std::make_shared<orx::BadQueryInterfaceException>(0xABCD, src, 1), u"",
         u"iid = 0x0000abcd"},
        {std::make_shared<orx::BadQueryInterfaceException>(0xABCD, src, 1), u"cast",
         u"cast: iid = 0x0000abcd"},
        {std::make_shared<orx::CheckFailedException>(src, 1), u"", u""},
        {std::make_shared<orx::CheckFailedException>(src, 1), u"size > 0", u"size > 0"},
        {std::make_shared<orx::RuntimeError>(src, 1), u"stopped", u"stopped"},
        {std::make_shared<orx::contract::EnsureViolation>(src, 1), u"kept", u"kept"},
    };
    for (const auto& c : cases) {
        c.exception->SetMessage(c.message);
        EXPECT_EQ(Text(c.exception->GetDescription()), c.description) << c.exception->what();
    }
}

TEST(ExceptionCopies, CloneAndThrowKeepEveryField)
{
    orx::GetInterfaceException original(0x6EF3329B, "objclient", 110, orx::eNotFound);
    original.SetMessage(u"tracer");
    original.SetSubCode(9);
    original.SetNested(orx::RuntimeError("inner", 5));

    std::unique_ptr<orx::Exception> clone(original.Clone());
    auto* copy = dynamic_cast<orx::GetInterfaceException*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetFile(), "objclient");
    EXPECT_EQ(copy->GetLine(), 110);
    EXPECT_EQ(copy->GetSubCode(), 9);
    EXPECT_EQ(Text(copy->GetMessage()), u"tracer");
    EXPECT_EQ(copy->GetResult(), orx::eNotFound);
    EXPECT_EQ(copy->GetIid(), 0x6EF3329Bu);
    ASSERT_NE(copy->GetNested(), nullptr);
    EXPECT_NE(copy->GetNested(), original.GetNested()) << "the nested exception is cloned";
    EXPECT_STREQ(copy->GetNested()->GetFile(), "inner");
    EXPECT_NE(dynamic_cast<const orx::RuntimeError*>(copy->GetNested()), nullptr);

    try {
        original.Throw();
    } catch (const orx::GetInterfaceException& thrown) {
        EXPECT_EQ(thrown.GetIid(), 0x6EF3329Bu);
        EXPECT_EQ(Text(thrown.GetMessage()), u"tracer");
        ASSERT_NE(thrown.GetNested(), nullptr);
    }
}

TEST(ExceptionCopies, TimeSystemErrorCopiesAreSystemExceptions)
{
    const orx::datetime::TimeSystemError original("clock", 3, orx::eInvalidState);
    std::unique_ptr<orx::Exception> clone(original.Clone());
    EXPECT_EQ(dynamic_cast<orx::datetime::TimeSystemError*>(clone.get()), nullptr);
    EXPECT_STREQ(clone->what(), "SystemException");
    try {
        clone->Throw();
    } catch (const orx::datetime::TimeSystemError&) {
        ADD_FAILURE() << "caught as TimeSystemError";
    } catch (const orx::SystemException& e) {
        EXPECT_EQ(e.GetResult(), orx::eInvalidState);
        EXPECT_STREQ(e.GetFile(), "clock");
    }
    try {
        original.Throw();
    } catch (const orx::datetime::TimeSystemError&) {
        ADD_FAILURE() << "thrown again as TimeSystemError";
    } catch (const orx::SystemException&) {
    }
}

TEST(ExceptionCopies, CopyConstructorClonesTheNestedChain)
{
    orx::RuntimeError outer("a", 1);
    orx::CheckFailedException middle("b", 2);
    middle.SetNested(orx::RuntimeError("c", 3));
    outer.SetNested(middle);
    const orx::RuntimeError copy(outer);
    ASSERT_NE(copy.GetNested(), nullptr);
    ASSERT_NE(copy.GetNested()->GetNested(), nullptr);
    EXPECT_STREQ(copy.GetNested()->GetNested()->GetFile(), "c");
    EXPECT_NE(copy.GetNested()->GetNested(), outer.GetNested()->GetNested());
}

TEST(ExceptionDisplayText, GetInterfaceExceptionOfTheWorkedExample)
{
    const orx::GetInterfaceException e(0x6EF3329B, "src/unit", 110, orx::eNoInterface);
    EXPECT_EQ(Text(orx::text::ExceptionDisplayPart(e)),
              "GetInterfaceException - 0x80000001 (Interface not supported): iid = 0x6ef3329b. "
              "At src/unit(110) ");
}

TEST(ExceptionDisplayText, NegativeLineAndEmptyDescription)
{
    const orx::CheckFailedException e("check.h", -4);
    EXPECT_EQ(Text(orx::text::ExceptionDisplayPart(e)), "CheckFailedException - . At check.h(-4) ");
}

TEST(ExceptionDisplayText, TextTheLocaleCannotEncodeGivesTheFallback)
{
    LocaleScope c_locale("C");
    ASSERT_TRUE(c_locale.active());
    orx::RuntimeError e("f", 1);
    e.SetMessage(u"caf\u00e9");
    const std::string fallback = Text(orx::text::ExceptionDisplayPart(e));
    EXPECT_EQ(fallback, "<Exception display text conversion error>");
    EXPECT_EQ(fallback.size(), 41u);

    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.active());
    EXPECT_EQ(Text(orx::text::ExceptionDisplayPart(e)), "RuntimeError - caf\xC3\xA9. At f(1) ");
}

TEST(ExceptionDisplayText, TheWholeTextJoinsTheNestedChain)
{
    orx::RuntimeError e("f", 1);
    e.SetNested(orx::CheckResultFailedException("g", 2, orx::eAccessDenied) << "no room");
    EXPECT_EQ(Text(orx::text::ExceptionDisplayText(e)),
              "RuntimeError - . At f(1) ;CheckResultFailedException - no room: 0x80000045 (Access denied). At g(2) ");
}

TEST(ExceptionDisplayText, FileNameTheLocaleCannotReadThrowsBadCast)
{
    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.active());
    const orx::RuntimeError e("bad\xFF", 1);
    EXPECT_THROW(orx::text::ExceptionDisplayPart(e), std::bad_cast);
}

// What `write` writes into a fresh 512-byte record.
template <class Write>
std::string Written(Write write)
{
    orx_test::CapturingTracer tracer;
    char* record = nullptr;
    EXPECT_EQ(tracer.AllocMessage(orx::kTraceError, &record, orx::kTraceRecordSize), orx::sOk);
    orx::text::FormatStream stream(&tracer, record, orx::kTraceRecordSize);
    write(stream);
    const std::string text(stream.buffer(), stream.position());
    tracer.WriteMessage(stream.buffer(), 0);
    return text;
}

TEST(ExceptionDisplayText, WriterHonoursWidthFillAndAdjustmentOfTheFirstPart)
{
    orx::RuntimeError e("f", 1);
    e.SetNested(orx::RuntimeError("g", 2));
    const std::string first = "RuntimeError - . At f(1) ";
    const std::string second = "RuntimeError - . At g(2) ";
    struct Case {
        std::uint32_t adjustment;
        std::string expected;
    };
    const Case cases[] = {
        {orx::text::FormatStream::kRight, std::string(5, '*') + first + ";" + second + "|"},
        {orx::text::FormatStream::kInternal, std::string(5, '*') + first + ";" + second + "|"},
        {orx::text::FormatStream::kLeft, first + std::string(5, '*') + ";" + second + "|"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](orx::text::FormatStream& stream) {
                      stream.set_flags((stream.flags() & ~orx::text::FormatStream::kAdjustMask) |
                                       c.adjustment);
                      stream.set_width(static_cast<std::int32_t>(first.size() + 5));
                      stream.set_fill('*');
                      stream << e;
                      EXPECT_EQ(stream.width(), 0);
                      stream << "|";
                  }),
                  c.expected)
            << c.adjustment;
    }
}

TEST(ExceptionDisplayText, ChainStopsAtAPartThatCannotBeRead)
{
    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.active());
    orx::RuntimeError e("f", 1);
    e.SetNested(orx::RuntimeError("bad\xFF", 2));
    std::string written;
    Written([&](orx::text::FormatStream& stream) {
        EXPECT_THROW(stream << e, std::bad_cast);
        written.assign(stream.buffer(), stream.position());
    });
    EXPECT_EQ(written, "RuntimeError - . At f(1) ;");
}

// The standard throw sites.

TEST(ThrowSites, MissingServiceOfALocator)
{
    orx_test::ScriptableLocator locator;
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    try {
        orx::GetInterface<orx::ITracer>(&locator);
        ADD_FAILURE() << "no exception";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::ITracer::service_id);
        EXPECT_STREQ(e.GetFile(), "objclient");
        EXPECT_EQ(e.GetLine(), 110);
        EXPECT_EQ(e.GetResult(), orx::eNotFound);
    }
    try {
        orx::GetInterface<orx::IAllocator>(&locator);
        ADD_FAILURE() << "no exception";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::IAllocator::service_id);
        EXPECT_EQ(e.GetResult(), orx::eNoInterface) << "the locator's own code";
    }
    EXPECT_EQ(locator.refs(), 0u);
}

TEST(ThrowSites, RequiredInterfaceThatIsNotThere)
{
    orx_test::CountingAllocator allocator;
    {
        const orx::objptr_t<orx::IAllocator> same =
            orx::query_interface_cast<orx::IAllocator>(&allocator);
        EXPECT_EQ(same.get(), &allocator);
        EXPECT_EQ(allocator.refs(), 1u);
    }
    EXPECT_EQ(allocator.refs(), 0u);
    try {
        orx::query_interface_cast<orx::ITracer>(&allocator);
        ADD_FAILURE() << "no exception";
    } catch (const orx::BadQueryInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::ITracer::interface_id);
        EXPECT_STREQ(e.GetFile(), "query_interface_cast");
        EXPECT_EQ(e.GetLine(), 55);
    }
    EXPECT_THROW(orx::query_interface_cast<orx::ITracer>(static_cast<orx::IObject*>(nullptr)),
                 orx::BadQueryInterfaceException);
}

}  // namespace
