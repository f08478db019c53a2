/*
 * Takes the database through its two phases: Load appends files and may run many times, then Build
 * turns the loading state into flat arrays and runs once. Both report expected failures as status
 * codes and share `built_`, which bars either of them once a build has begun, even one that
 * failed. Lookups then go from an item to its set number to a range of `categoryCodes`.
 */
#include "um/database.h"

#include <stdexcept>

#include "um/error.h"

namespace um::db {

Database::Database() = default;
Database::~Database() = default;

void Database::RefuseAfterBuild() const
{
    if (built_)
        throw std::logic_error("URL-mask database loaded or built after its build");
}

std::uint32_t Database::Load(const std::shared_ptr<InputStreamI>& stream, std::uint32_t flags)
{
    RefuseAfterBuild();
    try {
        LoadDatabase(*this, stream, flags);
        return 0;
    } catch (const Error& error) {
        // A missing mask set is no fault of the file, so it leaves as an exception here, while
        // Build returns the same code as a status.
        if (error.code() == Error::NoMasksAttached)
            throw Error(error.what(), error.code());
        return error.code();
    } catch (const intl::FileIOError& error) {
        return error.code() == intl::FileIOError::ShortRead ? 2 : 3;
    }
}

std::uint32_t Database::Build()
{
    RefuseAfterBuild();
    // Whatever happens below, the loading state is gone.
    built_ = true;
    try {
        // The map iterates in ascending order of the code lists, so the numbers run from 0 without
        // gaps and equal each set's index in `categorySetRanges`, filled below in the same order.
        std::uint32_t number = 0;
        for (auto& [codes, entry] : categorySetIndex)
            entry.number = number++;
        std::vector<CategorySetRef>().swap(recordTable);
        std::vector<bool>().swap(recordStarts);
        std::vector<std::uint8_t>().swap(categoryBlock);

        blackKeys.Build();
        whiteKeys.Build();
        if (blackMasks == nullptr || whiteMasks == nullptr)
            throw Error("no url masks attached", Error::NoMasksAttached);
        blackMasks->Build();
        whiteMasks->Build();
        keywords.Build();

        std::size_t total = 0;
        for (const auto& set : categorySetIndex)
            total += set.first.size();
        categoryCodes.reserve(total);
        categorySetRanges.reserve(categorySetIndex.size());
        for (const auto& set : categorySetIndex) {
            // Ranges are half-open: sets of 2 and 3 codes get (0, 2) and (2, 5).
            const auto begin = static_cast<std::uint32_t>(categoryCodes.size());
            categoryCodes.insert(categoryCodes.end(), set.first.begin(), set.first.end());
            categorySetRanges.emplace_back(begin, static_cast<std::uint32_t>(categoryCodes.size()));
        }
        // This frees the entries that each CategorySetRef points to, so it comes last.
        CategorySetIndex().swap(categorySetIndex);
        return 0;
    } catch (const Error& error) {
        return error.code();
    }
}

std::pair<const CategoryCode*, const CategoryCode*> Database::CategorySet(std::uint32_t number) const
{
    if (number >= categorySetRanges.size())
        return {nullptr, nullptr};
    const auto& [begin, end] = categorySetRanges[number];
    return {categoryCodes.data() + begin, categoryCodes.data() + end};
}

std::pair<const CategoryCode*, const CategoryCode*> Database::CategoriesOf(const PackedIndexArray* sets,
                                                                           std::size_t item) const
{
    if (sets == nullptr || item >= sets->count())
        return {nullptr, nullptr};
    return CategorySet(sets->Get(item));
}

}  // namespace um::db
