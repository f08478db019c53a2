/*
 * Reads a line-based rule database into a RuleSet and rates a message against those rules and the
 * caller's white and black lists. ParseDatabase checks the header and hands each further line to
 * ParseRuleLine; Classify then takes the finished rules, the lists and the message's facts and
 * returns a Verdict with status, rating, method text and headers. White lists are tried first,
 * then black lists, and the rules count only when no list matches. No state is kept between calls.
 */
#include "classifier.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zaf_standin {

namespace {

// tolower is defined only for unsigned char values and EOF, so a byte above 127 in a signed char
// has to be converted first.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts decimal digits alone, without sign or spaces, up to 4294967295. On failure `value` is
// left unchanged.
bool ParseUnsigned(const std::string& text, std::uint32_t& value)
{
    // Ten digits are enough for any 32-bit number and always fit into the unsigned long long, so
    // stoull cannot throw for being out of range.
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); }))
        return false;
    const unsigned long long parsed = std::stoull(text);
    if (parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// The host of an http or https address.
std::string HostOf(const std::string& url)
{
    const std::size_t start = url.find("://") + 3;
    const std::size_t end = url.find_first_of("/:?#", start);
    return Lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// `name` is `domain` or one of its sub-domains.
bool InDomain(const std::string& name, const std::string& domain)
{
    const std::string n = Lower(name);
    const std::string d = Lower(domain);
    if (d.empty() || n.size() < d.size() || n.compare(n.size() - d.size(), d.size(), d) != 0)
        return false;
    // A longer name must have a dot just before the matching end: "a.example.com" is in
    // "example.com", but "badexample.com" is not.
    return n.size() == d.size() || n[n.size() - d.size() - 1] == '.';
}

// The text must already be in lower case, since only the phrases are lowered here. `found`
// receives the phrase as the list spells it.
bool ContainsAny(const std::string& lowered_text, const std::vector<std::string>& phrases,
                 std::string& found)
{
    for (const std::string& phrase : phrases) {
        // An empty phrase would be found in every text, so it is skipped.
        if (!phrase.empty() && lowered_text.find(Lower(phrase)) != std::string::npos) {
            found = phrase;
            return true;
        }
    }
    return false;
}

bool Listed(const std::string& value, const std::vector<std::string>& items, std::string& found)
{
    for (const std::string& item : items) {
        // A message without this value matches nothing, not even an empty list item.
        if (!value.empty() && Lower(value) == Lower(item)) {
            found = item;
            return true;
        }
    }
    return false;
}

bool DomainListed(const std::vector<std::string>& names, const std::vector<std::string>& domains,
                  std::string& found)
{
    for (const std::string& name : names)
        for (const std::string& domain : domains)
            if (InDomain(name, domain)) {
                found = domain;
                return true;
            }
    return false;
}

}  // namespace

// Adds one line to `rules`. A blank line is accepted without effect; an unknown first word or a
// malformed field gives false.
bool ParseRuleLine(const std::string& line, RuleSet& rules)
{
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind.empty())
        return true;
    if (kind == "fail-open") {
        rules.fail_open = true;
        return true;
    }
    if (kind == "version") {
        std::string numbers[3];
        words >> numbers[0] >> numbers[1] >> numbers[2];
        for (int i = 0; i < 3; ++i)
            if (!ParseUnsigned(numbers[i], rules.version[i]))
                return false;
        // The rest of the line, spaces included, is the version text; with nothing left,
        // version_text keeps its former value.
        std::getline(words >> std::ws, rules.version_text);
        return true;
    }
    if (kind != "word" && kind != "pattern")
        return false;
    Rule rule;
    rule.is_pattern = kind == "pattern";
    std::string weight;
    std::string status;
    words >> weight >> status;
    if (!ParseUnsigned(weight, rule.weight))
        return false;
    // "-" means that the rule only adds its weight. A number from 0 to 255 is a status that can
    // decide the verdict in Classify.
    if (status != "-") {
        std::uint32_t value = 0;
        if (!ParseUnsigned(status, value) || value > 255)
            return false;
        rule.status = static_cast<int>(value);
    }
    // The text may contain spaces, so "word 60 - free money" looks for "free money".
    std::getline(words >> std::ws, rule.text);
    if (rule.text.empty())
        return false;
    rules.rules.push_back(std::move(rule));
    return true;
}

// Stops at the first bad line and returns false; what earlier lines added stays in `rules`.
bool ParseDatabase(const std::string& text, RuleSet& rules)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "standin-db 1")
        return false;
    while (std::getline(lines, line))
        if (!ParseRuleLine(line, rules))
            return false;
    return true;
}

std::vector<std::string> FindUrls(const std::string& text)
{
    std::vector<std::string> urls;
    std::size_t at = 0;
    while ((at = text.find("http", at)) != std::string::npos) {
        const bool secure = text.compare(at, 8, "https://") == 0;
        if (!secure && text.compare(at, 7, "http://") != 0) {
            // Steps over this "http" so that the search moves on instead of finding it again.
            at += 4;
            continue;
        }
        // The URL runs to white space, a quote or an angle bracket, so punctuation directly after
        // it is kept as part of it.
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               text[end] != '"' && text[end] != '<' && text[end] != '>')
            ++end;
        urls.push_back(text.substr(at, end - at));
        at = end;
    }
    return urls;
}

Verdict Classify(const RuleSet& rules, const ListItems& lists, const MessageFacts& facts)
{
    Verdict verdict;
    verdict.urls = FindUrls(facts.text);
    const std::string lowered = Lower(facts.text);
    // Kept apart from the hosts of the URLs, because black_dns is checked against the names of the
    // sending side and black_sur against the links in the text.
    std::vector<std::string> hosts{facts.helo_name, facts.client_name};
    std::vector<std::string> url_hosts;
    for (const std::string& url : verdict.urls)
        url_hosts.push_back(HostOf(url));

    std::string found;
    // The checks stop at the first match, so `found` names the entry that decided. A white entry
    // wins even when a black one would match too.
    if (Listed(facts.mail_from, lists.white_email, found) ||
        Listed(facts.client_ip, lists.white_ip, found) ||
        ContainsAny(lowered, lists.white_phrase, found)) {
        verdict.status = 5;
        verdict.method = "white list: " + found;
    } else if (Listed(facts.mail_from, lists.black_email, found) ||
               Listed(facts.client_ip, lists.black_ip, found) ||
               ContainsAny(lowered, lists.black_phrase, found) ||
               DomainListed(hosts, lists.black_dns, found) ||
               DomainListed(url_hosts, lists.black_sur, found)) {
        verdict.status = 4;
        verdict.rating = 100;
        verdict.method = "black list: " + found;
    } else {
        const Rule* heaviest_with_status = nullptr;
        std::string matched;
        std::uint64_t score = 0;
        for (const Rule& rule : rules.rules) {
            // The added stars let a pattern match anywhere in the text, as a plain word does; both
            // comparisons ignore case.
            const bool hit = rule.is_pattern ? fnmatch(("*" + rule.text + "*").c_str(),
                                                       facts.text.c_str(), FNM_CASEFOLD) == 0
                                             : lowered.find(Lower(rule.text)) != std::string::npos;
            if (!hit)
                continue;
            score += rule.weight;
            matched += (matched.empty() ? "" : ", ") + rule.text;
            // The strict comparison lets the earlier rule win when two rules with a status have
            // equal weight.
            if (rule.status >= 0 &&
                (!heaviest_with_status || rule.weight > heaviest_with_status->weight))
                heaviest_with_status = &rule;
        }
        // The sum is kept in 64 bits and capped here, so many heavy rules cannot wrap round to a
        // low rating.
        verdict.rating = static_cast<std::uint32_t>(std::min<std::uint64_t>(score, 0xFFFFFFFFu));
        // The status of the heaviest matching rule that has one overrides the score. Otherwise
        // weights of 60 and 50 make 110 and status 1, 60 alone gives status 2, and 49 gives 0.
        if (heaviest_with_status)
            verdict.status = static_cast<std::uint32_t>(heaviest_with_status->status);
        else
            verdict.status = score >= 100 ? 1 : score >= 50 ? 2 : 0;
        verdict.method = matched.empty() ? "rules: none" : "rules: " + matched;
    }
    // Follows the final status, so a rule that sets status 2 itself marks the message as well.
    verdict.hold_mark = verdict.status == 2 ? 1 : 0;
    verdict.headers.push_back("X-Standin-Rating: " + std::to_string(verdict.rating));
    verdict.headers.push_back("X-Standin-Method: " + verdict.method);
    return verdict;
}

}  // namespace zaf_standin
