// The URL checkers over both mask formats:
//   DAPUrlChecker<Masks>      keeps a URL's query and stops at the first black entry;
//   ParCtlUrlChecker<Masks>   cuts the query off and, once the URL is black, collects the
//                             categories of every black entry that the host's names reach.
// A check: white URL keys, white masks and the white entries of the host's alternative names
// (a White verdict ends it), then the black URL keys (with the keys the white pass made), the
// black masks when no key hit, and the black entries of the names.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "um/check_factory.h"
#include "um/database.h"
#include "um/joint_mask_matcher.h"
#include "um/legacy_mask_matcher.h"
#include "um/normalized_url.h"
#include "um/parsed_url.h"
#include "um/url_checker.h"
#include "um/url_key_lookup.h"

namespace um::easy {

template <class Masks, CheckKind Kind>
class BasicUrlChecker final : public URLCheckerI {
public:
    // Checks against `database`, built, whose mask sets are of the class Masks; the database
    // must outlive the checker.
    explicit BasicUrlChecker(const db::Database& database);

    const URLCheckResult& Check(const std::string& url, HostResolverI* resolver) override;

private:
    static constexpr bool kParentalControl = Kind == CheckKind::ParentalControl;
    using MaskMatcher =
        std::conditional_t<std::is_same_v<Masks, db::mask::LegacyURLMasks>, LegacyMaskMatcher, JointMaskMatcher>;

    URLVerdict Verdict(const ParsedTextURL& parsed, HostResolverI* resolver);
    // The key lookup, then the mask matching, of `name` with the checked URL's path.
    bool MatchName(const std::string& name, const db::UrlKeyList& keys, const Masks& masks);

    const db::Database* database_;
    MaskMatcher masks_;
    UrlKeyLookup keys_;
    // The URL checked, and the name URLs of its host's names, one after the other.
    NormalizedURL url_;
    NormalizedURL nameUrl_;
    std::vector<std::string> names_;
    std::vector<CategoryMatch> matches_;
    URLCheckResult result_;
};

template <class Masks>
using DAPUrlChecker = BasicUrlChecker<Masks, CheckKind::DeterministicAntiPhishing>;
template <class Masks>
using ParCtlUrlChecker = BasicUrlChecker<Masks, CheckKind::ParentalControl>;

extern template class BasicUrlChecker<db::mask::LegacyURLMasks, CheckKind::DeterministicAntiPhishing>;
extern template class BasicUrlChecker<db::mask::JointURLMasks, CheckKind::DeterministicAntiPhishing>;
extern template class BasicUrlChecker<db::mask::LegacyURLMasks, CheckKind::ParentalControl>;
extern template class BasicUrlChecker<db::mask::JointURLMasks, CheckKind::ParentalControl>;

}  // namespace um::easy
