// The stand-in engine's database and classifier: a small rule list (words and patterns with
// weights) and the caller's white and black lists decide a message's verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zaf_standin {

struct Rule {
    bool is_pattern = false;
    std::uint32_t weight = 0;
    // The engine status the rule stands for, or -1 to let the score decide.
    int status = -1;
    std::string text;
};

// The compiled database as the engine reads it:
//   standin-db 1
//   version <n> <n> <n> <text>
//   word <weight> <status or -> <text>      (found anywhere in the message, any case)
//   pattern <weight> <status or -> <glob>   (* and ? wildcards, anywhere, any case)
//   fail-open                               (the database refuses to open)
struct RuleSet {
    std::uint32_t version[3] = {0, 0, 0};
    std::string version_text;
    bool fail_open = false;
    std::vector<Rule> rules;
};

// False when a line is not one of the forms above.
bool ParseRuleLine(const std::string& line, RuleSet& rules);
// The database text with its first line; false when it is not a stand-in database.
bool ParseDatabase(const std::string& text, RuleSet& rules);

// What the message check hands the classifier.
struct MessageFacts {
    std::string text;
    std::string client_ip;
    std::string helo_name;
    std::string client_name;
    std::string mail_from;
};

struct ListItems {
    std::vector<std::string> white_phrase, black_phrase, white_ip, black_ip, white_email,
        black_email, black_dns, black_sur;
};

struct Verdict {
    std::uint32_t status = 0;
    std::uint32_t rating = 0;
    std::string method;
    std::vector<std::string> headers;
    std::vector<std::string> urls;
    std::uint8_t hold_mark = 0;
};

// Engine statuses: 0 clean, 1 spam, 2 probable spam, 4 black-listed, 5 trusted source.
// White lists win over black lists, black lists over the rules; the rules add their weights into
// the rating, the heaviest matching rule with a status of its own gives that status, and
// otherwise a rating of 100 is spam and 50 probable spam.
Verdict Classify(const RuleSet& rules, const ListItems& lists, const MessageFacts& facts);

// The http and https addresses in the text, in order.
std::vector<std::string> FindUrls(const std::string& text);

}  // namespace zaf_standin
