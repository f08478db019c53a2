// Sorted, counted name lists of the statistics period (spam sources and spam targets). Names
// are packed into string pools; entries stay in the order of reportItemCmp while they are added.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mdxzaf {

constexpr size_t kReportPoolSize = 32768;     // bytes of names per pool, terminators included
constexpr size_t kReportCapacityStep = 256;   // entries are allocated in steps of this many

struct reportEntry {
    long count = 0;
    const char* name = nullptr;  // in one of the list's pools
};

struct reportObject {
    long total = 0;  // sum of every count added
    std::vector<reportEntry> items;
    std::vector<std::unique_ptr<char[]>> pools;
    size_t poolUsed = 0;  // bytes used in the last pool

    size_t count() const { return items.size(); }
};

// Frees the pools and the entries; count and total become 0.
void ReportClearList(reportObject& list);
// Under reportMutex: adds n to the total and to the entry that compares equal to the name, or
// inserts a new entry {n, name} at its sorted place. A name longer than a pool is cut to fit.
void ReportAddItem(reportObject& list, const char* name, long n);
// Decimal digits at the position, which moves past them; 0 without a digit.
long readNum(const char*& position);
// Names whose first "[" stands at the same place behind equal prefixes compare by the first
// three numbers inside the brackets (so the sources of one /24 network are one entry); all
// others byte-wise.
int reportItemCmp(const char* a, const char* b);
// Higher count first; equal counts by reportItemCmp.
bool cmpReportItems(const reportEntry& a, const reportEntry& b);
void ReportSortList(reportObject& list);
// Diagnostic listing on the output channel (unflushed), one line per entry.
void ReportPrint(const reportObject& list);

}  // namespace mdxzaf
