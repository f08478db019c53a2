// Fuzz target of the URL-mask database reader: any bytes load into a database of either mask
// format, with and without the keywords, without a crash, and a database that loaded builds,
// checks URLs made of the same bytes with both kinds of checker and matches them against its
// keywords; what loaded keeps its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "um/basic_url_checker.h"
#include "um/database.h"
#include "um/error.h"
#include "um/par_ctl_keyword_matcher.h"
#include "um/joint_url_masks.h"
#include "um/legacy_url_masks.h"

namespace {

// Aborts in every build type, where an assert would vanish under NDEBUG; the fuzzer records the
// abort as a crash.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Serves the fuzzer's buffer without owning it, so it must not outlive the call that supplied the
// data. One stream is shared by the successive loads, and its position stays where the last one
// left it.
class FuzzedStream final : public um::InputStreamI {
public:
    FuzzedStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t Seek(std::int64_t position) override
    {
        // A negative position is returned as it came, which reports failure, and is stored as a
        // huge unsigned value, so a Read after it finds nothing left. A position past the end is
        // accepted and also reads 0 bytes.
        position_ = static_cast<std::uint64_t>(position);
        return position;
    }
    std::uint64_t Size() override { return size_; }
    std::int64_t Read(void* buffer, std::uint64_t count) override
    {
        const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
        const std::uint64_t got = count < left ? count : left;
        // With nothing to copy, `data_` may be null or `position_` far past the end, and even
        // forming the pointer would then be undefined.
        if (got != 0)
            std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(got));
        position_ += got;
        return static_cast<std::int64_t>(got);
    }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// Loads one database, checks its invariants, builds it and then runs the keyword scan and both
// checkers over the input. `Masks` has to be the type of both mask sets, because the static_cast
// below and the checkers' template argument depend on it.
template <class Masks>
void LoadAndBuild(const std::shared_ptr<um::InputStreamI>& stream, std::uint32_t flags, const std::uint8_t* data,
                  std::size_t size)
{
    um::db::Database database;
    database.blackMasks = std::make_unique<Masks>();
    database.whiteMasks = std::make_unique<Masks>();
    const std::uint32_t status = database.Load(stream, flags);
    Require(status <= 3);
    // A refused input is an ordinary outcome: any status from 1 to 3 ends this run quietly.
    if (status != 0)
        return;
    Require(database.blackKeys.links.size() == database.blackKeys.keys.size());
    const auto& black = static_cast<const Masks&>(*database.blackMasks);
    Require(black.links.size() == black.maskCount());
    Require(database.keywords.links.size() == database.keywords.records.size());
    try {
        // Only OutOfRangeError is an accepted failure of the build. Another exception, or a status
        // other than 0, counts as a finding.
        Require(database.Build() == 0);
    } catch (const um::OutOfRangeError&) {
        // More than 255 byte children of one mask trie node.
        return;
    }
    if (database.blackKeys.categorySets != nullptr) {
        Require(database.blackKeys.categorySets->count() == database.blackKeys.keys.size());
        // Each key's set number is an index into `categorySetRanges`, so one at or past its size
        // would lead a lookup out of bounds.
        for (std::size_t i = 0; i < database.blackKeys.keys.size(); ++i)
            Require(database.blackKeys.categorySets->Get(i) < database.categorySetRanges.size());
    }
    const um::KeywordBlock& keywords = database.keywords;
    keywords.automaton.Scan(reinterpret_cast<const char*>(data), size, [&keywords](std::uint32_t record, std::size_t) {
        // Both the record that the scan reports and its `next` link are used as indexes into
        // `records`.
        Require(record < keywords.records.size());
        Require(keywords.records[record].next < keywords.records.size());
    });
    um::easy::ParCtlKeywordMatcher matcher(keywords, database);
    for (const um::easy::KeywordMatch& match : matcher.Match(reinterpret_cast<const char*>(data),
                                                             static_cast<std::uint32_t>(size)))
        Require(match.offset < size);

    // URLs from the file's own bytes, which hold its masks: the whole file and its pieces
    // between zero bytes.
    um::easy::DAPUrlChecker<Masks> dap(database);
    um::easy::ParCtlUrlChecker<Masks> parCtl(database);
    const char* const text = reinterpret_cast<const char*>(data);
    std::size_t begin = 0;
    // Goes one step past the last byte so that the final piece is checked too. For the four bytes
    // a, b, 0, c the URLs are "ab" at 2 and "c" at 4; an empty input gives one empty URL. `at !=
    // size` is tested first, which keeps `data[at]` in bounds.
    for (std::size_t at = 0; at <= size; ++at) {
        if (at != size && data[at] != 0)
            continue;
        const std::string url(text + begin, at - begin);
        for (um::easy::URLCheckerI* checker : {static_cast<um::easy::URLCheckerI*>(&dap),
                                               static_cast<um::easy::URLCheckerI*>(&parCtl)}) {
            const um::easy::URLCheckResult& result = checker->Check(url, nullptr);
            // Neither a white verdict nor an unlisted one may carry matches.
            Require(result.verdict != um::easy::URLVerdict::White || result.matches->empty());
            Require(result.verdict != um::easy::URLVerdict::NotListed || result.matches->empty());
        }
        begin = at + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto stream = std::make_shared<FuzzedStream>(data, size);
    // The two values differ only in the bit worth 2. With two mask formats that makes four loads
    // of the same input, each into a fresh database.
    for (const std::uint32_t flags : {1u, 3u}) {
        LoadAndBuild<um::db::mask::LegacyURLMasks>(stream, flags, data, size);
        LoadAndBuild<um::db::mask::JointURLMasks>(stream, flags, data, size);
    }
    return 0;
}
