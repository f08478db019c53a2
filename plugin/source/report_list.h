// Sorted, counted name lists of the statistics period (spam sources and spam targets). Names
// are packed into string pools; entries stay in the order of reportItemCmp while they are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mdxzaf {

constexpr size_t kReportPoolSize = 32768;  // bytes of names per pool, terminators included

// Counts and totals are 64-bit in both target widths, and held within this bound, so that a
// share (a count times 10000) never overflows, whatever a statistics dump holds.
constexpr std::int64_t kMaxReportCount = INT64_MAX / 10000;

struct reportEntry {
    std::int64_t count = 0;
    const char* name = nullptr;  // in one of the list's pools
};

int reportItemCmp(const char* a, const char* b);

// The order of reportItemCmp, which names that merge by their brackets share: it is a strict
// weak order (a name without "[" compares by its bytes, and all names with the same text before
// their first "[" lie together in byte order, ordered among themselves by their numbers).
struct ReportNameOrder {
    bool operator()(const char* a, const char* b) const { return reportItemCmp(a, b) < 0; }
};

struct reportObject {
    std::int64_t total = 0;  // sum of every count added
    // Counts by name, in the order of reportItemCmp. Finding or adding a name costs a number of
    // comparisons that grows only with the logarithm of the list, and no entry is moved: a list
    // of millions of names (one queued file can carry them) is filled in seconds, not hours,
    // under the lock that every scanning thread takes.
    std::map<const char*, std::int64_t, ReportNameOrder> entries;
    std::vector<std::unique_ptr<char[]>> pools;
    size_t poolUsed = 0;  // bytes used in the last pool

    size_t count() const { return entries.size(); }
};

// Frees the pools and the entries; count and total become 0.
void ReportClearList(reportObject& list);
// Under reportMutex: adds n to the total and to the entry that compares equal to the name, or
// adds a new entry {n, name}; sums stop at the bound of kMaxReportCount. A name longer than a
// pool is cut to fit.
void ReportAddItem(reportObject& list, const char* name, std::int64_t n);
// The count's share of the total in hundredths of a percent (count × 10000 / total); 0 for a
// total of 0.
std::int64_t ReportShare(std::int64_t count, std::int64_t total);
// Decimal digits at the position, which moves past them; 0 without a digit.
long readNum(const char*& position);
// Names whose first "[" stands at the same place behind equal prefixes compare by the first
// three numbers inside the brackets (so the sources of one /24 network are one entry); all
// others byte-wise.
int reportItemCmp(const char* a, const char* b);
// Higher count first; equal counts by reportItemCmp.
bool cmpReportItems(const reportEntry& a, const reportEntry& b);
// The entries in the order of the report: cmpReportItems.
std::vector<reportEntry> ReportSortList(const reportObject& list);
// Diagnostic listing on the output channel (unflushed), one line per entry in list order.
void ReportPrint(const reportObject& list);

}  // namespace mdxzaf
