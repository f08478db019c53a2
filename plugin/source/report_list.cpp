/*
 * Keeps the counted name lists of a statistics period and puts them in report order. A new name is
 * copied into a pool and the map's key points to that copy, so keys and sorted entries are valid
 * only until the list is cleared. ReportAddItem takes reportMutex itself; the other functions take
 * no lock and leave that to their caller.
 */
#include "plugin/source/report_list.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "plugin/source/output.h"
#include "plugin/source/statistics.h"

namespace mdxzaf {

namespace {

// Growing the vector moves only the pool pointers, so names already stored keep their addresses.
// With 32760 bytes used, a name of 10 characters needs 11 and opens a new pool; the last 8 bytes
// stay unused.
const char* StoreName(reportObject& list, const char* name)
{
    const size_t length = strnlen(name, kReportPoolSize - 1);
    if (list.pools.empty() || list.poolUsed + length + 1 > kReportPoolSize) {
        list.pools.push_back(std::make_unique<char[]>(kReportPoolSize));
        list.poolUsed = 0;
    }
    char* stored = list.pools.back().get() + list.poolUsed;
    std::memcpy(stored, name, length);
    stored[length] = '\0';
    list.poolUsed += length + 1;
    return stored;
}

std::int64_t AddWithinBound(std::int64_t sum, std::int64_t n)
{
    // Bounding n first keeps the sum below within twice the bound, which cannot overflow.
    const std::int64_t bounded = std::clamp(n, -kMaxReportCount, kMaxReportCount);
    return std::clamp(sum + bounded, -kMaxReportCount, kMaxReportCount);
}

}  // namespace

void ReportClearList(reportObject& list)
{
    list.entries.clear();
    list.pools.clear();
    list.poolUsed = 0;
    list.total = 0;
}

void ReportAddItem(reportObject& list, const char* name, std::int64_t n)
{
    // A name is looked up as the list keeps it: cut to what one pool holds.
    std::string cut;
    if (strnlen(name, kReportPoolSize) == kReportPoolSize) {
        cut.assign(name, kReportPoolSize - 1);
        name = cut.c_str();
    }
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    list.total = AddWithinBound(list.total, n);
    auto place = list.entries.lower_bound(name);
    // lower_bound gives the first entry not ordered before the name, so only this one can be
    // equal. A merged entry keeps the name that was added first.
    if (place != list.entries.end() && reportItemCmp(place->first, name) == 0) {
        place->second = AddWithinBound(place->second, n);
        return;
    }
    // Stored once it is known to be new, the entry placed beside its neighbour.
    list.entries.emplace_hint(place, StoreName(list, name), AddWithinBound(0, n));
}

std::int64_t ReportShare(std::int64_t count, std::int64_t total)
{
    // Rounds towards zero: 1 of 3 gives 3333, printed as 33.33%.
    return total != 0 ? count * 10000 / total : 0;
}

long readNum(const char*& position)
{
    long value = 0;
    for (; *position >= '0' && *position <= '9'; ++position) {
        // Stops adding digits before the value could overflow, while the loop still moves past the
        // rest of the number.
        if (value <= (LONG_MAX - 9) / 10) value = value * 10 + (*position - '0');
    }
    return value;
}

int reportItemCmp(const char* a, const char* b)
{
    if (std::strcmp(a, b) == 0) return 0;
    const char* bracketA = std::strchr(a, '[');
    const char* bracketB = std::strchr(b, '[');
    // Without brackets at the same offset in both names there is nothing to merge, and bytes
    // decide.
    if (!bracketA || !bracketB || bracketA - a != bracketB - b) return std::strcmp(a, b);
    if (int prefix = std::memcmp(a, b, static_cast<size_t>(bracketA - a))) return prefix;
    const char* positionA = bracketA + 1;
    const char* positionB = bracketB + 1;
    // Numbers 1, 2, 3, 4 and 1, 2, 3, 99 compare equal because the fourth is not read. Comparison
    // is numeric, so 9 comes before 10.
    for (int number = 0; number < 3; ++number) {
        const long valueA = readNum(positionA);
        const long valueB = readNum(positionB);
        if (valueA != valueB) return valueA < valueB ? -1 : 1;
        // Past the separator, but never past the end of the name.
        if (*positionA) ++positionA;
        if (*positionB) ++positionB;
    }
    return 0;
}

bool cmpReportItems(const reportEntry& a, const reportEntry& b)
{
    if (a.count != b.count) return a.count > b.count;
    return reportItemCmp(a.name, b.name) < 0;
}

// The entries share the list's names, so the result must be used before ReportClearList frees the
// pools.
std::vector<reportEntry> ReportSortList(const reportObject& list)
{
    std::vector<reportEntry> sorted;
    sorted.reserve(list.entries.size());
    for (const auto& [name, count] : list.entries) sorted.push_back(reportEntry{count, name});
    std::sort(sorted.begin(), sorted.end(), cmpReportItems);
    return sorted;
}

void ReportPrint(const reportObject& list)
{
    std::string text;
    char line[64];
    size_t i = 0;
    for (const auto& [name, count] : list.entries) {
        const std::int64_t share = ReportShare(count, list.total);
        std::snprintf(line, sizeof line, "i=%d %3lld.%02lld%% n=%lld name=", static_cast<int>(i++),
                      static_cast<long long>(share / 100), static_cast<long long>(share % 100),
                      static_cast<long long>(count));
        text += line;
        text += name;
        text += "\n";
    }
    // Handed over as one text, so that no other thread's line falls between the entries.
    WriteUnflushed(text);
}

}  // namespace mdxzaf
