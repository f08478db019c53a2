#include "plugin/source/report_list.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plugin/source/output.h"
#include "plugin/source/statistics.h"

namespace mdxzaf {

namespace {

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

}  // namespace

void ReportClearList(reportObject& list)
{
    list.items = std::vector<reportEntry>();
    list.pools.clear();
    list.poolUsed = 0;
    list.total = 0;
}

void ReportAddItem(reportObject& list, const char* name, long n)
{
    std::lock_guard<std::mutex> lock(reportMutex);
    list.total += n;
    auto place = std::lower_bound(list.items.begin(), list.items.end(), name,
                                  [](const reportEntry& entry, const char* key) { return reportItemCmp(entry.name, key) < 0; });
    if (place != list.items.end() && reportItemCmp(place->name, name) == 0) {
        place->count += n;
        return;
    }
    const size_t at = static_cast<size_t>(place - list.items.begin());
    if (list.items.size() + 2 >= list.items.capacity()) list.items.reserve(list.items.capacity() + kReportCapacityStep);
    reportEntry entry;
    entry.count = n;
    entry.name = StoreName(list, name);
    list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

long readNum(const char*& position)
{
    long value = 0;
    for (; *position >= '0' && *position <= '9'; ++position) {
        if (value <= (LONG_MAX - 9) / 10) value = value * 10 + (*position - '0');
    }
    return value;
}

int reportItemCmp(const char* a, const char* b)
{
    if (std::strcmp(a, b) == 0) return 0;
    const char* bracketA = std::strchr(a, '[');
    const char* bracketB = std::strchr(b, '[');
    if (!bracketA || !bracketB || bracketA - a != bracketB - b) return std::strcmp(a, b);
    if (int prefix = std::memcmp(a, b, static_cast<size_t>(bracketA - a))) return prefix;
    const char* positionA = bracketA + 1;
    const char* positionB = bracketB + 1;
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

void ReportSortList(reportObject& list)
{
    // Names that merge by their brackets do not order strictly against all others: a merge sort
    // stays within the entries whatever the comparison answers.
    std::stable_sort(list.items.begin(), list.items.end(), cmpReportItems);
}

void ReportPrint(const reportObject& list)
{
    std::string text;
    char line[64];
    for (size_t i = 0; i < list.items.size(); ++i) {
        const reportEntry& entry = list.items[i];
        const long share = list.total != 0 ? entry.count * 10000 / list.total : 0;
        std::snprintf(line, sizeof line, "i=%d %3ld.%02ld%% n=%ld name=", static_cast<int>(i), share / 100, share % 100,
                      entry.count);
        text += line;
        text += entry.name;
        text += "\n";
    }
    WriteUnflushed(text);
}

}  // namespace mdxzaf
