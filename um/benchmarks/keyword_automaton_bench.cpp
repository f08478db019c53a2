// The keyword automaton's scan of real mail beside a plain search of each keyword with glibc's
// memmem, over the same text in the same iteration, each timed by the thread's processor clock:
//   automaton_GBps  text bytes per second through the automaton, every occurrence of every
//                   keyword reported (the callback counts them);
//   memmem_GBps     text bytes per second for a memmem pass of every keyword;
//   xmemmem         the automaton's time over memmem's (below 1: faster); best of the iterations.
// The text is every message of the corpus that tools/mail-corpus installs (ORX_MAIL_CORPUS,
// which tools/bench sets), back to back. The keywords are words of spam and of parental-control
// lists, lower case. "flat" scans with the next-state table limited to the root's row, so that
// every other state is walked in the flat form (node search and failure links), as a budget far
// below the automaton's size would make it; "table" with the default budget, which holds every
// state of these keywords. Both counts are checked against memmem's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orx_bench/mail_corpus.h"
#include "orx_bench/processor_time.h"
#include "um/keyword_automaton.h"
#include "um/keyword_trie.h"

namespace {

const char* const kKeywords[] = {
    "viagra",     "cialis",      "casino",     "lottery",     "winner",      "jackpot",     "free",
    "money",      "credit",      "offer",      "click here",  "unsubscribe", "mortgage",    "investment",
    "guarantee",  "prize",       "cash",       "loan",        "debt",        "pharmacy",    "discount",
    "cheap",      "sex",         "adult",      "porn",        "dating",      "singles",     "gambling",
    "poker",      "betting",     "roulette",   "weapon",      "drugs",       "alcohol",     "tobacco",
    "cigarette",  "weight loss", "diet",       "pills",       "refinance",   "bonus",       "limited time",
    "act now",    "order now",   "risk free",  "no cost",     "earn",        "income",      "profit",
    "stock",      "penny",       "bitcoin",    "wire transfer", "bank account", "password", "verify",
    "account",    "suspended",   "urgent",     "congratulations", "selected", "million",    "dollars",
    "inheritance", "beneficiary", "nigeria",   "prince",      "confidential", "rolex",     "replica",
    "watches",    "software",    "oem",        "download",    "hot",         "girls",       "xxx",
    "nude",       "naked",       "teen",       "webcam",      "chat",        "meet",        "enlargement",
    "enhancement", "herbal",     "mlm",        "opportunity", "home based",  "work from home", "satisfaction",
    "100%",       "amazing",     "miracle",    "insurance",   "quote",       "rates",       "lowest",
    "save",       "deal",        "sale",       "clearance",   "coupon",      "gift",        "card",
    "member",     "subscribe",   "remove",     "opt-out",     "spam",        "bulk",        "email",
    "marketing",  "leads",       "traffic",    "seo",         "ranking",     "website",     "hosting",
    "domain",     "casinos",     "slots",      "blackjack",   "vodka",       "whisky",      "gun",
    "ammo",       "kill",
};

// Every message of the corpus, back to back.
const std::string& MailText()
{
    static const std::string text = [] {
        std::string all;
        for (const std::string& message : orx_bench::MailCorpusMessages())
            all += message;
        return all;
    }();
    return text;
}

std::uint64_t MemmemOccurrences(const std::string& text, const std::string& keyword)
{
    std::uint64_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const void* found = memmem(at, static_cast<std::size_t>(end - at), keyword.data(), keyword.size())) {
        ++count;
        at = static_cast<const char*>(found) + 1;
    }
    return count;
}

void BM_KeywordScan(benchmark::State& state, std::size_t tableBudget)
{
    const std::string& text = MailText();
    if (text.empty()) {
        state.SkipWithError("no mail: set ORX_MAIL_CORPUS to the folder tools/mail-corpus prints");
        return;
    }
    const std::size_t keywordCount = std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), std::size(kKeywords));
    std::vector<std::string> keywords(kKeywords, kKeywords + keywordCount);
    um::utils::BasicAllocator allocator;
    um::intl::ac::NodeUP* const root = allocator.AllocateNode();
    for (std::size_t i = 0; i < keywords.size(); ++i)
        um::intl::ac::InsertKeyword(*root, allocator, keywords[i], static_cast<std::int32_t>(i + 1));
    um::intl::ac::MakeFailureLinks(*root);
    const um::KeywordAutomaton automaton(*root, tableBudget);

    double bestAutomaton = std::numeric_limits<double>::max(), bestMemmem = bestAutomaton;
    for (auto _ : state) {
        std::uint64_t scanned = 0, searched = 0;
        const double start = orx_bench::ThreadProcessorSeconds();
        automaton.Scan(text.data(), text.size(), [&scanned](std::uint32_t, std::size_t) { ++scanned; });
        const double middle = orx_bench::ThreadProcessorSeconds();
        for (const std::string& keyword : keywords)
            searched += MemmemOccurrences(text, keyword);
        const double end = orx_bench::ThreadProcessorSeconds();
        if (scanned != searched) {
            state.SkipWithError("the automaton and memmem found different numbers of occurrences");
            return;
        }
        benchmark::DoNotOptimize(scanned);
        bestAutomaton = std::min(bestAutomaton, middle - start);
        bestMemmem = std::min(bestMemmem, end - middle);
        state.counters["found"] = static_cast<double>(scanned);
    }
    const double bytes = static_cast<double>(text.size());
    state.counters["MiB"] = bytes / (1 << 20);
    state.counters["states"] = static_cast<double>(automaton.tableStates());
    state.counters["automaton_GBps"] = bytes / bestAutomaton / 1e9;
    state.counters["memmem_GBps"] = bytes / bestMemmem / 1e9;
    state.counters["xmemmem"] = bestAutomaton / bestMemmem;
}

BENCHMARK_CAPTURE(BM_KeywordScan, table, um::KeywordAutomaton::kDefaultTableBudget)
    ->Arg(16)->Arg(128)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeywordScan, flat, std::size_t{0})->Arg(16)->Arg(128)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
