/*
 * Looks a URL up in a database's white lists and then in its black ones, and gives a verdict with
 * the entries matched. Check resets the buffers and normalises the URL, Verdict runs both passes,
 * and MatchName repeats a pass's lookup for another name of the host. The white pass leaves its
 * key candidates and the resolved names in members for the black pass, so the passes cannot be
 * swapped.
 */
#include "um/basic_url_checker.h"

namespace um::easy {

template <class Masks, CheckKind Kind>
BasicUrlChecker<Masks, Kind>::BasicUrlChecker(const db::Database& database)
    : database_(&database), result_{URLVerdict::NotListed, &matches_}
{
}

// The result is a member that the next Check overwrites, so a caller must take what it needs
// before then.
template <class Masks, CheckKind Kind>
const URLCheckResult& BasicUrlChecker<Masks, Kind>::Check(const std::string& url, HostResolverI* resolver)
{
    matches_.clear();
    // Also after a resolver that threw during the last check.
    keys_.Clear();
    names_.clear();
    const ParsedTextURL parsed(url.begin(), url.end());
    url_.Assign(parsed, kParentalControl);
    const URLVerdict verdict = Verdict(parsed, resolver);
    keys_.Clear();
    names_.clear();
    result_.verdict = verdict;
    return result_;
}

template <class Masks, CheckKind Kind>
URLVerdict BasicUrlChecker<Masks, Kind>::Verdict(const ParsedTextURL& parsed, HostResolverI* resolver)
{
    const db::Database& database = *database_;
    // The factory attaches sets of the checker's class.
    const auto& whiteMasks = static_cast<const Masks&>(*database.whiteMasks);
    const auto& blackMasks = static_cast<const Masks&>(*database.blackMasks);

    // Record must run even when there are no white keys: it also keeps the candidates that
    // SearchRecorded reads below.
    if (keys_.Record(url_, database.whiteKeys, database, matches_) ||
        masks_.Match(whiteMasks, url_, database, matches_))
        return URLVerdict::White;
    // In other cases names_ stays empty and the black loop below does nothing.
    if (resolver != nullptr && parsed.Has(ParsedTextURL::Property::HostIsIP)) {
        names_ = resolver->Resolve(url_.text.substr(url_.hostBegin, url_.hostEnd - url_.hostBegin));
        for (const std::string& name : names_) {
            if (MatchName(name, database.whiteKeys, whiteMasks))
                return URLVerdict::White;
        }
    }

    bool black = keys_.SearchRecorded(url_, database.blackKeys, database, matches_) ||
                 masks_.Match(blackMasks, url_, database, matches_);
    if (black && !kParentalControl)
        return URLVerdict::Black;
    for (const std::string& name : names_) {
        if (MatchName(name, database.blackKeys, blackMasks)) {
            black = true;
            if (!kParentalControl)
                break;
        }
    }
    return black ? URLVerdict::Black : URLVerdict::NotListed;
}

template <class Masks, CheckKind Kind>
bool BasicUrlChecker<Masks, Kind>::MatchName(const std::string& name, const db::UrlKeyList& keys,
                                             const Masks& masks)
{
    nameUrl_.AssignHost(name.begin(), name.end());
    nameUrl_.AppendPathOf(url_);
    return UrlKeyLookup::Search(nameUrl_, keys, *database_, matches_) ||
           masks_.MatchName(masks, nameUrl_, *database_, matches_);
}

// The member definitions are in this file alone, so a new pair of arguments needs its own line
// here to link.
template class BasicUrlChecker<db::mask::LegacyURLMasks, CheckKind::DeterministicAntiPhishing>;
template class BasicUrlChecker<db::mask::JointURLMasks, CheckKind::DeterministicAntiPhishing>;
template class BasicUrlChecker<db::mask::LegacyURLMasks, CheckKind::ParentalControl>;
template class BasicUrlChecker<db::mask::JointURLMasks, CheckKind::ParentalControl>;

}  // namespace um::easy
