/*
 * Cuts a URL into parts in one forward pass, without copying the text. SplitUrl feeds the units in
 * order to a SplitWalk, whose state chooses the handler; Finish then reports what the end of the
 * text closes. What stands before a ":" may be a scheme, a host or a user, so the walk marks
 * positions and reports once a later unit decides. Parts reach the sink from left to right as soon
 * as they are known, so a split that returns false may already have reported some of them.
 */
#include "netloom/source/url_normalizer/url_splitter.h"

#include "netloom/source/url_normalizer/url_text_utilities.h"

namespace UrlNorm {

namespace {

// Separators are reported from these constants, not from the input: a scheme followed by a colon
// and two backslashes, taken as slashes, still yields "://". The arrays have no terminating zero,
// so their size is the length reported.
template <class Unit>
struct SeparatorTexts {
    static constexpr Unit kColon[] = {Unit(':')};
    static constexpr Unit kAt[] = {Unit('@')};
    static constexpr Unit kSchemeSlashes[] = {Unit(':'), Unit('/'), Unit('/')};
};

// A state stands for what was read before the next unit. kHostAfterAt and its followers are
// separate from kAuthorityToken because there a ":" can only introduce a port, not a password.
enum class SplitState {
    kStart = 1,
    kFirstToken,
    kAfterTokenColon,
    kAfterTokenColonSlash,
    kAfterTokenColonMore,
    kAfterSecondColon,
    kAfterSchemeSlashes,
    kAuthorityToken,
    kAfterAuthorityColon,
    kAuthorityPort,
    kAfterBracket,
    kInsideBrackets,
    kAfterClosingBracket,
    kAfterAt,
    kHostAfterAt,
    kPath,
    kAfterHostColon,
    kPortAfterAt,
    kQuery,
    kFragment,
};

// Units above 0x7F pass the character checks; IsUrlChar is asked only about ASCII.
bool IsNonAscii(std::uint32_t c) { return c > 0x7F; }

// The walk of one split: the state, the mark T (start of the current token), S (start of a
// token followed by ":") and C (the first ":" when two were read).
template <class Unit>
class SplitWalk {
    using Texts = SeparatorTexts<Unit>;

public:
    // The state is never reset, so one object serves one split.
    SplitWalk(UrlSplitSink<Unit>& sink, const UrlSplitOptions& options, const Unit* text,
              bool lenient_scheme)
        : sink_(sink),
          text_(text),
          backslash_is_slash_(options.backslashIsSlash != 0),
          skip_slash_run_(options.skipSlashRun != 0),
          lenient_scheme_(lenient_scheme)
    {
    }

    // Reads the unit at i; false when it does not fit.
    bool Step(std::uint32_t i)
    {
        // i must rise by one from 0: the handlers store it as a mark, and AfterTokenColonSlash
        // steps back to i - 1.
        const std::uint32_t c = ValueAt(i);
        switch (state_) {
        case SplitState::kStart: return Start(i, c);
        case SplitState::kFirstToken: return FirstToken(i, c);
        case SplitState::kAfterTokenColon: return AfterTokenColon(i, c);
        case SplitState::kAfterTokenColonSlash: return AfterTokenColonSlash(i, c);
        case SplitState::kAfterTokenColonMore: return AfterTokenColonMore(i, c);
        case SplitState::kAfterSecondColon: return AfterSecondColon(i, c);
        case SplitState::kAfterSchemeSlashes: return AfterSchemeSlashes(i, c);
        case SplitState::kAuthorityToken: return AuthorityToken(i, c);
        case SplitState::kAfterAuthorityColon: return AfterAuthorityColon(i, c);
        case SplitState::kAuthorityPort: return AuthorityPort(i, c);
        // The empty literal "[]" is refused. The mark stays at the "[", so the host will include
        // both brackets.
        case SplitState::kAfterBracket:
            if (c == ']')
                return false;
            state_ = SplitState::kInsideBrackets;
            return true;
        // Colons are let through, so those in "[::1]:80" do not open a port; the one after the "]"
        // does.
        case SplitState::kInsideBrackets:
            if (c == '#' || IsSlash(c) || c == '?' || c == '@')
                return false;
            if (c == ']')
                state_ = SplitState::kAfterClosingBracket;
            return true;
        case SplitState::kAfterClosingBracket: return AfterClosingBracket(i, c);
        case SplitState::kAfterAt: return AfterAt(i, c);
        case SplitState::kHostAfterAt: return HostAfterAt(i, c);
        // Only "?" and "#" end a path: in "/a:b@c?q" it is "/a:b@c".
        case SplitState::kPath:
            if (c == '?' || c == '#')
                EndPart(UrlPartKind::Path, i, c);
            return true;
        case SplitState::kAfterHostColon: return AfterHostColon(i, c);
        case SplitState::kPortAfterAt: return PortAfterAt(i, c);
        // A further "?" stays in the query.
        case SplitState::kQuery:
            if (c == '#')
                EndPart(UrlPartKind::Query, i, c);
            return true;
        case SplitState::kFragment: return true;
        }
        return false;
    }

    // The reports at the end of the text; false when the state cannot end a URL.
    bool Finish(std::uint32_t end)
    {
        switch (state_) {
        case SplitState::kFirstToken:
        case SplitState::kAuthorityToken:
        case SplitState::kAfterClosingBracket:
        case SplitState::kHostAfterAt: Part(UrlPartKind::Host, t_, end); return true;
        // Here and in kAfterAuthorityColon a final ":" is left unreported: "host:" gives just the
        // host.
        case SplitState::kAfterTokenColon: Part(UrlPartKind::Host, s_, t_); return true;
        case SplitState::kAfterTokenColonMore:
            // The end of the text decides what "token:rest" was. "foo:bar" becomes scheme and
            // host; "1a:b" becomes host "1a" and port "b", because a scheme must begin with a
            // letter here.
            if (!IsKnownScheme(text_ + s_, t_ - s_) && AllDigits(t_ + 1, end))
                HostAndPort(end);
            else if (IsAsciiLetter(ValueAt(s_)))
                SchemeAndHost(end);
            else
                HostAndPort(end);
            return true;
        case SplitState::kAfterSecondColon:
            // "a:b:" fails for lack of a port; "a:b:80" gives scheme, host and port.
            if (t_ + 1 == end)
                return false;
            SchemeHostColon();
            Part(UrlPartKind::Port, t_ + 1, end);
            return true;
        case SplitState::kAfterSchemeSlashes: return true;
        case SplitState::kAfterAuthorityColon: Part(UrlPartKind::Host, s_, t_); return true;
        case SplitState::kAuthorityPort: HostAndPort(end); return true;
        case SplitState::kPath: Part(UrlPartKind::Path, t_, end); return true;
        case SplitState::kPortAfterAt: Part(UrlPartKind::Port, t_, end); return true;
        case SplitState::kQuery: Part(UrlPartKind::Query, t_, end); return true;
        case SplitState::kFragment: Part(UrlPartKind::Fragment, t_, end); return true;
        // An unclosed bracket or an "@" with nothing after it ends up here.
        default: return false;
        }
    }

private:
    std::uint32_t ValueAt(std::uint32_t i) const { return UnitValue(text_[i]); }

    // A backslash counts as a slash only for finding the cuts; the part's text is reported as
    // written.
    bool IsSlash(std::uint32_t c) const { return c == '/' || (backslash_is_slash_ && c == '\\'); }

    // "/", "?" or "#": the state each of them leads to; false for any other unit.
    bool IsPartEnd(std::uint32_t c) const { return IsSlash(c) || c == '?' || c == '#'; }
    // Expects a unit that ends a part: whatever is neither "?" nor "#" is taken for a slash.
    SplitState StateAfterPartEnd(std::uint32_t c) const
    {
        return c == '?' ? SplitState::kQuery : c == '#' ? SplitState::kFragment : SplitState::kPath;
    }

    // True for an empty range too, but the callers have read at least one unit past the ":", so
    // they never pass one.
    bool AllDigits(std::uint32_t first, std::uint32_t last) const
    {
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t c = ValueAt(i);
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    }

    // The token [s_, t_) is a non-empty prefix of `word`, compared with case.
    bool TokenIsPrefixOf(const char* word) const
    {
        std::uint32_t n = 0;
        while (word[n] != 0)
            ++n;
        // An empty token would match every word. A token longer than the word must be refused
        // before the loop, which would otherwise read past the end of `word`.
        if (t_ == s_ || t_ - s_ > n)
            return false;
        for (std::uint32_t i = s_; i < t_; ++i) {
            if (ValueAt(i) != static_cast<unsigned char>(word[i - s_]))
                return false;
        }
        return true;
    }

    // The length may be 0: "a:b:#f" reports an empty port.
    void Part(UrlPartKind kind, std::uint32_t first, std::uint32_t last)
    {
        sink_.Report(kind, text_ + first, last - first);
    }

    // The part goes before its separator, which keeps the reports in text order.
    template <std::uint32_t N>
    void PartWith(UrlPartKind kind, std::uint32_t first, std::uint32_t last,
                  const Unit (&separator)[N])
    {
        Part(kind, first, last);
        sink_.ReportSeparator(SeparatorKindOf(kind), separator, N);
    }

    // User and Password share the default, since the ":" and the "@" of the user information have
    // one kind.
    static UrlPartKind SeparatorKindOf(UrlPartKind kind)
    {
        switch (kind) {
        case UrlPartKind::Scheme: return UrlPartKind::SchemeSeparator;
        case UrlPartKind::Host: return UrlPartKind::PortSeparator;
        default: return UrlPartKind::UserInfoSeparator;
        }
    }

    // Reports [t_, i) as `kind`, marks the "/", "?" or "#" at i and moves on to its state.
    void EndPart(UrlPartKind kind, std::uint32_t i, std::uint32_t c)
    {
        Part(kind, t_, i);
        t_ = i;
        state_ = StateAfterPartEnd(c);
    }

    // The old mark is overwritten, so a caller that still needs it saves it first, as EndOfToken
    // does in s_ and AfterTokenColonMore in c_.
    void MarkAndGo(std::uint32_t i, SplitState next)
    {
        t_ = i;
        state_ = next;
    }

    // "token:rest" up to `last` read as a host and a port, or as a scheme and a host.
    void HostAndPort(std::uint32_t last)
    {
        // t_ is at the ":", so the port begins one unit later: in "host:80" s_ is 0, t_ is 4 and
        // the port is [5, 7).
        PartWith(UrlPartKind::Host, s_, t_, Texts::kColon);
        Part(UrlPartKind::Port, t_ + 1, last);
    }
    void SchemeAndHost(std::uint32_t last)
    {
        PartWith(UrlPartKind::Scheme, s_, t_, Texts::kColon);
        Part(UrlPartKind::Host, t_ + 1, last);
    }

    // "user:password@" with the user from `first`, the ":" at `colon` and the "@" at `at`.
    void UserAndPassword(std::uint32_t first, std::uint32_t colon, std::uint32_t at)
    {
        PartWith(UrlPartKind::User, first, colon, Texts::kColon);
        PartWith(UrlPartKind::Password, colon + 1, at, Texts::kAt);
    }

    // "a:b:" read as scheme a and host b.
    void SchemeHostColon()
    {
        // In "ftp:host:21" s_ is 0, c_ is 3 and t_ is 8, so the scheme is [0, 3) and the host [4,
        // 8).
        PartWith(UrlPartKind::Scheme, s_, c_, Texts::kColon);
        PartWith(UrlPartKind::Host, c_ + 1, t_, Texts::kColon);
    }

    // The first unit has index 0, where t_ already stands, so the path, fragment and token
    // branches set no mark.
    bool Start(std::uint32_t i, std::uint32_t c)
    {
        if (c == '#') {
            state_ = SplitState::kFragment;
        } else if (IsSlash(c)) {
            state_ = SplitState::kPath;
        } else if (c == ':' || c == '?' || c == '@') {
            return false;
        } else if (c == '[') {
            MarkAndGo(i, SplitState::kAfterBracket);
        } else if (IsNonAscii(c) || IsSchemeChar(c) || IsUrlChar(c)) {
            state_ = SplitState::kFirstToken;
        } else {
            return false;
        }
        return true;
    }

    // A ":", "@", "/", "?" or "#" after the token of the first or of the authority; false for
    // any other unit.
    bool EndOfToken(std::uint32_t i, std::uint32_t c, SplitState after_colon)
    {
        if (c == ':') {
            s_ = t_;
            MarkAndGo(i, after_colon);
        } else if (c == '@') {
            PartWith(UrlPartKind::User, t_, i, Texts::kAt);
            MarkAndGo(i, SplitState::kAfterAt);
        } else if (IsPartEnd(c)) {
            EndPart(UrlPartKind::Host, i, c);
        } else {
            return false;
        }
        return true;
    }

    bool FirstToken(std::uint32_t i, std::uint32_t c)
    {
        // EndOfToken must be asked first, as it acts on the units that end the token; the
        // character checks judge those that stay in it.
        return EndOfToken(i, c, SplitState::kAfterTokenColon) || IsNonAscii(c) ||
               IsSchemeChar(c) || IsUrlChar(c);
    }

    bool AfterTokenColon(std::uint32_t i, std::uint32_t c)
    {
        // "host:?q" is a host and a query; the ":" is not reported.
        if (c == '?' || c == '#') {
            Part(UrlPartKind::Host, s_, t_);
            MarkAndGo(i, StateAfterPartEnd(c));
        } else if (IsSlash(c)) {
            state_ = SplitState::kAfterTokenColonSlash;
        } else if (TokenIsPrefixOf("news")) {
            // The sink is told before the scheme is reported, so flags it changes already apply to
            // the scheme.
            sink_.OnNewsScheme();
            PartWith(UrlPartKind::Scheme, s_, t_, Texts::kColon);
            // The path begins right after the ":", without a slash: "news:a.b" has path "a.b".
            MarkAndGo(i, SplitState::kPath);
        } else if (TokenIsPrefixOf("mailto")) {
            sink_.OnMailtoScheme();
            PartWith(UrlPartKind::Scheme, s_, t_, Texts::kColon);
            // In kQuery neither "@" nor "?" ends the address: "mailto:a@b?subject=c" gives the
            // query "a@b?subject=c".
            MarkAndGo(i, SplitState::kQuery);
        } else if (!IsNonAscii(c) && !IsUrlChar(c)) {
            return false;
        } else {
            // Whether a port, a host or a password has begun stays open until a later unit or the
            // end decides.
            state_ = SplitState::kAfterTokenColonMore;
        }
        return true;
    }

    bool AfterTokenColonSlash(std::uint32_t i, std::uint32_t c)
    {
        if (IsSlash(c)) {
            if (!lenient_scheme_ && (t_ == s_ || !IsAsciiLetter(ValueAt(s_))))
                return false;
            PartWith(UrlPartKind::Scheme, s_, t_, Texts::kSchemeSlashes);
            state_ = SplitState::kAfterSchemeSlashes;
        } else if (c == '?' || c == '#') {
            // The single slash is dropped along with the ":": "host:/?q" gives host "host" and
            // query "?q".
            Part(UrlPartKind::Host, s_, t_);
            MarkAndGo(i, StateAfterPartEnd(c));
        } else {
            // The "/" before this unit begins the path.
            Part(UrlPartKind::Host, s_, t_);
            MarkAndGo(i - 1, SplitState::kPath);
        }
        return true;
    }

    bool AfterTokenColonMore(std::uint32_t i, std::uint32_t c)
    {
        if (c == ':') {
            // c_ keeps the first ":" because t_ moves on to the second; s_ stays at the token.
            c_ = t_;
            MarkAndGo(i, SplitState::kAfterSecondColon);
        } else if (IsPartEnd(c)) {
            // Digits make a port unless the token is a known scheme: if IsKnownScheme rejects
            // "localhost", "localhost:8080/x" has port [10, 14). "foo:bar/x" is scheme "foo" and
            // host "bar".
            if (!IsKnownScheme(text_ + s_, t_ - s_) && AllDigits(t_ + 1, i))
                HostAndPort(i);
            else
                SchemeAndHost(i);
            MarkAndGo(i, StateAfterPartEnd(c));
        } else if (c == '@') {
            // The "@" settles the reading as user and password, even if the password is all
            // digits.
            UserAndPassword(s_, t_, i);
            MarkAndGo(i, SplitState::kAfterAt);
        } else if (!IsNonAscii(c) && !IsUrlChar(c)) {
            return false;
        }
        return true;
    }

    bool AfterSecondColon(std::uint32_t i, std::uint32_t c)
    {
        if (c == ':')
            return false;
        if (c == '@') {
            // "ftp:user:pw@h" gives scheme "ftp", user "user" and password "pw": the first ":"
            // ends the scheme, the second divides the user information.
            PartWith(UrlPartKind::Scheme, s_, c_, Texts::kColon);
            UserAndPassword(c_ + 1, t_, i);
            MarkAndGo(i, SplitState::kAfterAt);
        } else if (IsSlash(c)) {
            SchemeHostColon();
            // In "a:b:/p" the port is empty and goes unreported.
            if (t_ + 1 < i)
                Part(UrlPartKind::Port, t_ + 1, i);
            MarkAndGo(i, SplitState::kPath);
        } else if (c == '?') {
            SchemeHostColon();
            if (t_ + 1 == i)
                return false;
            Part(UrlPartKind::Port, t_ + 1, i);
            MarkAndGo(i, SplitState::kQuery);
        } else if (c == '#') {
            SchemeHostColon();
            Part(UrlPartKind::Port, t_ + 1, i);
            MarkAndGo(i, SplitState::kFragment);
        }
        return true;
    }

    bool AfterSchemeSlashes(std::uint32_t i, std::uint32_t c)
    {
        if (c == '#' || c == ':' || c == '?' || c == '@')
            return false;
        if (IsSlash(c)) {
            if (!skip_slash_run_)
                MarkAndGo(i, SplitState::kPath);
        } else if (c == '[') {
            MarkAndGo(i, SplitState::kAfterBracket);
        } else {
            MarkAndGo(i, SplitState::kAuthorityToken);
        }
        return true;
    }

    // Any other unit stays in the token.
    bool AuthorityToken(std::uint32_t i, std::uint32_t c)
    {
        // A false from EndOfToken only means that the token goes on, so it is no failure here.
        EndOfToken(i, c, SplitState::kAfterAuthorityColon);
        return true;
    }

    bool AfterAuthorityColon(std::uint32_t i, std::uint32_t c)
    {
        if (IsPartEnd(c)) {
            PartWith(UrlPartKind::Host, s_, t_, Texts::kColon);
            MarkAndGo(i, StateAfterPartEnd(c));
        } else if (c == ':' || (c == '@' && after_user_info_)) {
            // With after_user_info_ set, only a bracketed host gets here; other hosts after an "@"
            // go through kHostAfterAt.
            return false;
        } else if (c == '@') {
            // The mark stays at the ":".
            PartWith(UrlPartKind::User, s_, t_, Texts::kColon);
            sink_.ReportSeparator(UrlPartKind::UserInfoSeparator, Texts::kAt, 1);
            state_ = SplitState::kAfterAt;
        } else {
            state_ = SplitState::kAuthorityPort;
        }
        return true;
    }

    bool AuthorityPort(std::uint32_t i, std::uint32_t c)
    {
        if (c == ':' || (c == '@' && after_user_info_))
            return false;
        if (c == '@') {
            UserAndPassword(s_, t_, i);
            state_ = SplitState::kAfterAt;
        } else if (IsPartEnd(c)) {
            HostAndPort(i);
            MarkAndGo(i, StateAfterPartEnd(c));
        }
        return true;
    }

    bool AfterClosingBracket(std::uint32_t i, std::uint32_t c)
    {
        if (IsPartEnd(c)) {
            EndPart(UrlPartKind::Host, i, c);
        } else if (c == ':') {
            // s_ takes over the mark at the "[", so a bracketed host shares the states of a plain
            // one: "[::1]:80" has host [0, 5) and port [6, 8).
            s_ = t_;
            MarkAndGo(i, SplitState::kAfterAuthorityColon);
        } else {
            return false;
        }
        return true;
    }

    bool AfterAt(std::uint32_t i, std::uint32_t c)
    {
        after_user_info_ = true;
        // A host must follow the user information. The accepting branches set the mark anew, as it
        // may still be at the ":" before the password.
        if (c == ':' || c == '#' || IsSlash(c) || c == '?')
            return false;
        if (c == '[') {
            MarkAndGo(i, SplitState::kAfterBracket);
            return true;
        }
        if (!IsNonAscii(c) && !IsUrlChar(c))
            return false;
        MarkAndGo(i, SplitState::kHostAfterAt);
        return true;
    }

    bool HostAfterAt(std::uint32_t i, std::uint32_t c)
    {
        // The host can be reported at once, since no later "@" may turn it into a user.
        if (c == ':') {
            // The mark stays at the host.
            PartWith(UrlPartKind::Host, t_, i, Texts::kColon);
            state_ = SplitState::kAfterHostColon;
        } else if (IsPartEnd(c)) {
            EndPart(UrlPartKind::Host, i, c);
        } else if (c == '@' || (!IsNonAscii(c) && !IsUrlChar(c))) {
            return false;
        }
        return true;
    }

    bool AfterHostColon(std::uint32_t i, std::uint32_t c)
    {
        // An empty port is accepted here: "u@h:/p" goes straight on to the path.
        if (IsPartEnd(c))
            MarkAndGo(i, StateAfterPartEnd(c));
        else if (c == ':' || c == '@')
            return false;
        else
            MarkAndGo(i, SplitState::kPortAfterAt);
        return true;
    }

    // The mark is at the port's first unit, not at the ":" as in AuthorityPort, so the port is
    // taken from t_ itself.
    bool PortAfterAt(std::uint32_t i, std::uint32_t c)
    {
        if (c == ':' || c == '@')
            return false;
        if (IsPartEnd(c))
            EndPart(UrlPartKind::Port, i, c);
        return true;
    }

    UrlSplitSink<Unit>& sink_;
    const Unit* text_;
    const bool backslash_is_slash_;
    const bool skip_slash_run_;
    const bool lenient_scheme_;
    SplitState state_ = SplitState::kStart;
    std::uint32_t t_ = 0;
    std::uint32_t s_ = 0;
    // Set on entering kAfterSecondColon and meaningful only there.
    std::uint32_t c_ = 0;
    // A URL has one user information: a bracketed host after it ends at a ":" whose "@" would
    // start another.
    bool after_user_info_ = false;
};

}  // namespace

template <class Unit>
bool SplitUrl(UrlSplitSink<Unit>& sink, const UrlSplitOptions& options, const Unit* text,
              std::uint32_t length, std::uint32_t lenientScheme)
{
    // Fails before the sink has heard anything.
    if (!text || length == 0)
        return false;
    SplitWalk<Unit> walk(sink, options, text, lenientScheme != 0);
    // Finish runs only when every unit was accepted.
    for (std::uint32_t i = 0; i < length; ++i) {
        if (!walk.Step(i))
            return false;
    }
    return walk.Finish(length);
}

// The template's body is visible only here, so each unit type in use needs an instantiation; a
// call with another type would compile but not link.
template bool SplitUrl<char>(UrlSplitSink<char>&, const UrlSplitOptions&, const char*,
                             std::uint32_t, std::uint32_t);
template bool SplitUrl<char32_t>(UrlSplitSink<char32_t>&, const UrlSplitOptions&,
                                 const char32_t*, std::uint32_t, std::uint32_t);

}  // namespace UrlNorm
