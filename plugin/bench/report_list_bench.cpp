// Filling a report list with distinct names (the recipients of spam messages, which one queued
// file can carry by the million) beside the standard library's ordered set of the same names.
//
// Where the time goes: each name is one descent of the list's tree, a comparison of the name
// with each node on the way (the bracket rule of the report order adds a search for "[" to
// each), the copy of a new name into its pool and one node; the lock the scanning threads share
// is taken once per name. The set does the same descent with byte-wise comparisons and one
// allocation per name for its copy. The time per name grows only as the set's does, with the
// depth of the tree and the cache misses of a larger one: a list that moves its entries to make
// room costs in proportion to its length for every new name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plugin/source/report_list.h"

namespace {

// Names in the order in which they are added: shuffled (0) or each before all others (1).
std::vector<std::string> Names(std::size_t count, int order)
{
    std::vector<std::string> names;
    names.reserve(count);
    char name[40];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "recipient%08zu@example.net", count - i);
        names.emplace_back(name);
    }
    if (order == 0)
        std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

void Label(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(state.range(1) == 0 ? "shuffled" : "reverse order");
}

void BM_ReportAddItem(benchmark::State& state)
{
    const std::vector<std::string> names =
        Names(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        mdxzaf::reportObject list;
        for (const std::string& name : names)
            mdxzaf::ReportAddItem(list, name.c_str(), 1);
        benchmark::DoNotOptimize(list.count());
        state.PauseTiming();
        mdxzaf::ReportClearList(list);
        state.ResumeTiming();
    }
    Label(state);
}

void BM_StdSetInsert(benchmark::State& state)
{
    const std::vector<std::string> names =
        Names(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        std::set<std::string> set;
        for (const std::string& name : names)
            set.insert(name);
        benchmark::DoNotOptimize(set.size());
        state.PauseTiming();
        set.clear();
        state.ResumeTiming();
    }
    Label(state);
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    for (int order : {0, 1})
        for (int count : {10000, 200000, 1500000})
            benchmark->Args({count, order});
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReportAddItem)->Apply(Sizes);
BENCHMARK(BM_StdSetInsert)->Apply(Sizes);

}  // namespace
