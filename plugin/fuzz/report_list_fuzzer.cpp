// The counted name lists of the spam sources and targets over arbitrary names (one per line of
// the input, each counted 1 to 5 times by its length): every name is counted under one entry,
// the entries stay in the report order without two equal names, the counts add up to the
// list's total, and the sorted report holds every entry once. The report order itself must be
// a strict weak order, which the list's tree relies on: it is checked on every pair and triple
// of the first names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/source/report_list.h"
#include "plugin_fuzzing.h"

namespace {

using mdxzaf::reportItemCmp;
using mdxzaf_fuzz::Check;

constexpr size_t kOrderChecked = 12;

int Sign(int value) { return (value > 0) - (value < 0); }

void CheckStrictWeakOrder(const std::vector<std::string>& names)
{
    const size_t n = std::min(names.size(), kOrderChecked);
    for (size_t i = 0; i < n; ++i) {
        const char* a = names[i].c_str();
        Check(reportItemCmp(a, a) == 0);
        for (size_t j = 0; j < n; ++j) {
            const char* b = names[j].c_str();
            const int ab = Sign(reportItemCmp(a, b));
            Check(ab == -Sign(reportItemCmp(b, a)));
            for (size_t k = 0; k < n; ++k) {
                const char* c = names[k].c_str();
                const int bc = Sign(reportItemCmp(b, c));
                const int ac = Sign(reportItemCmp(a, c));
                if (ab < 0 && bc < 0)
                    Check(ac < 0);
                if (ab == 0 && bc == 0)
                    Check(ac == 0);
                if ((ab < 0 && bc == 0) || (ab == 0 && bc < 0))
                    Check(ac < 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static mdxzaf_fuzz::PluginProcess process;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    mdxzaf::reportObject list;
    std::int64_t added = 0;
    for (size_t at = 0; at <= input.size();) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        // As the list sees a name: up to its first zero byte.
        const std::string name(input.c_str() + at);
        const std::string line = name.substr(0, std::min(name.size(), end - at));
        const std::int64_t n = static_cast<std::int64_t>(line.size() % 5) + 1;
        mdxzaf::ReportAddItem(list, line.c_str(), n);
        added += n;
        names.push_back(line);
        at = end + 1;
    }

    Check(list.total == added);
    Check(list.count() <= names.size());
    std::int64_t counted = 0;
    const char* previous = nullptr;
    for (const auto& [name, count] : list.entries) {
        Check(previous == nullptr || reportItemCmp(previous, name) < 0);
        previous = name;
        counted += count;
    }
    Check(counted == added);
    for (const std::string& name : names)
        Check(list.entries.count(name.c_str()) == 1);
    CheckStrictWeakOrder(names);

    const std::vector<mdxzaf::reportEntry> sorted = mdxzaf::ReportSortList(list);
    Check(sorted.size() == list.count());
    std::int64_t reported = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        Check(i == 0 || !mdxzaf::cmpReportItems(sorted[i], sorted[i - 1]));
        reported += sorted[i].count;
    }
    Check(reported == added);
    mdxzaf::ReportPrint(list);
    mdxzaf::FlushOutput();
    return 0;
}
