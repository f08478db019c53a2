// The check factories behind CreateCheckFactory: CheckFactory over a mask set class, a checker
// template and whether the keywords are loaded, and its two kinds,
//   DAPCheckFactory<Masks>      deterministic anti-phishing: DAPUrlChecker, no keywords;
//   ParCtlCheckFactory<Masks>   parental control: ParCtlUrlChecker and keyword matchers.
// Each owns its database, with an empty black and then white mask set of the class Masks.
#pragma once

#include <cstdint>
#include <memory>

#include "um/basic_url_checker.h"
#include "um/check_factory.h"
#include "um/database.h"
#include "um/error.h"
#include "um/par_ctl_keyword_matcher.h"

namespace um::easy {

template <class Masks, template <class> class Checker, bool WithKeywords>
class CheckFactory : public CheckFactoryI {
public:
    CheckFactory()
    {
        database_.blackMasks = std::make_unique<Masks>();
        database_.whiteMasks = std::make_unique<Masks>();
    }

    // Every failure status of the database reaches the caller unchanged: a database without its
    // mask sets builds with 4, which must not read as success.
    std::uint32_t Load(const std::shared_ptr<InputStreamI>& stream) override
    {
        return database_.Load(stream, WithKeywords ? db::Database::LoadUrlLinks | db::Database::LoadKeywords
                                                   : db::Database::LoadUrlLinks);
    }
    std::uint32_t Build() override { return database_.Build(); }

    std::shared_ptr<URLCheckerI> CreateURLChecker() override { return std::make_shared<Checker<Masks>>(database_); }
    std::shared_ptr<KeywordMatcherI> CreateKeywordMatcher() override { throw Error("Not supported"); }

protected:
    db::Database database_;
};

template <class Masks>
class DAPCheckFactory : public CheckFactory<Masks, DAPUrlChecker, false> {};

template <class Masks>
class ParCtlCheckFactory : public CheckFactory<Masks, ParCtlUrlChecker, true> {
public:
    std::shared_ptr<KeywordMatcherI> CreateKeywordMatcher() override
    {
        return std::make_shared<ParCtlKeywordMatcher>(this->database_.keywords, this->database_);
    }
};

}  // namespace um::easy
