// LoadDatabase: one "UFDB" file into a database. All numbers of the file are little-endian
// 32-bit words; the 92-byte header at offset 0:
//    0 magic 'U' 'F' 'D' 'B'            4 version, 0x0001xxxx
//    8 category block offset, size, record count
//   20 keyword block offset, size, count
//   32 keyword key section offset, size (count = size / 8, never read)
//   40 black URL mask block offset, size, count      52 black URL key section offset, size
//   60 white URL mask block offset, size, count      72 white URL key section offset, size
//   80 category link table offset, size, count
// The link table holds one 16-bit offset into the category block per keyword, keyword key,
// black URL mask and black URL key, in that order.
#include <algorithm>
#include <array>
#include <limits>

#include "um/cws_links.h"
#include "um/database.h"
#include "um/error.h"
#include "um/trace_message.h"

namespace um::db {
namespace {

constexpr std::uint32_t kUfdbMagic = 0x42444655;
constexpr std::uint32_t kUfdbMajorVersion = 1;
constexpr std::size_t kUfdbHeaderSize = 92;

struct UfdbHeader {
    std::uint32_t magic;
    std::uint32_t version;
    Section categories;
    Section keywords;
    Section keywordKeys;
    Section blackMasks;
    Section blackKeys;
    Section whiteMasks;
    Section whiteKeys;
    Section links;
};

UfdbHeader ReadUfdbHeader(InputStreamI& stream)
{
    std::array<std::uint8_t, kUfdbHeaderSize> bytes;
    intl::ReadStreamRange(stream, 0, bytes.size(), bytes.data());
    std::size_t at = 0;
    const auto word = [&]() {
        const std::uint32_t value = intl::LittleEndian32(bytes.data() + at);
        at += 4;
        return value;
    };
    const auto triple = [&]() {
        Section section;
        section.offset = word();
        section.size = word();
        section.count = word();
        return section;
    };
    const auto keySection = [&]() {
        Section section;
        section.offset = word();
        section.size = word();
        section.count = section.size / 8;
        return section;
    };
    UfdbHeader header;
    header.magic = word();
    header.version = word();
    header.categories = triple();
    header.keywords = triple();
    header.keywordKeys = keySection();
    header.blackMasks = triple();
    header.blackKeys = keySection();
    header.whiteMasks = triple();
    header.whiteKeys = keySection();
    header.links = triple();
    return header;
}

[[noreturn]] void RefuseUfdb(TraceMessage& line)
{
    line.Emit();
    throw Error(std::string(), Error::InvalidContent);
}

// The sizes and offsets against the stream, and the link table against the counts.
void CheckUfdbHeader(const UfdbHeader& header, std::uint64_t streamSize)
{
    const Section* const inHeaderOrder[] = {&header.categories, &header.keywords, &header.keywordKeys,
                                            &header.blackMasks, &header.blackKeys, &header.whiteMasks,
                                            &header.whiteKeys,  &header.links};
    std::uint64_t sum = kUfdbHeaderSize;
    for (const Section* const section : inHeaderOrder)
        sum += section->size;
    if (sum > streamSize) {
        TraceMessage line(GlobalTracer, Warning());
        line << "DB Load: Invalid header: " << sum << " > " << streamSize << "!";
        RefuseUfdb(line);
    }
    const Section* const inCheckOrder[] = {&header.categories, &header.links,      &header.keywords,
                                           &header.keywordKeys, &header.blackMasks, &header.blackKeys,
                                           &header.whiteMasks,  &header.whiteKeys};
    for (const Section* const section : inCheckOrder) {
        if (std::uint64_t{section->offset} + section->size <= streamSize)
            continue;
        TraceMessage line(GlobalTracer, Warning());
        line << "DB Load: Invalid header:";
        for (const Section* const shown : inHeaderOrder)
            line << " " << shown->offset << ":" << shown->size << ":" << shown->count;
        line << " " << streamSize << "!";
        RefuseUfdb(line);
    }
    if (std::uint64_t{header.links.size} != 2 * std::uint64_t{header.links.count}) {
        TraceMessage line(GlobalTracer, Warning());
        line << "DB Load: Wrong category size value: " << header.links.size << ", " << header.links.count << "!";
        RefuseUfdb(line);
    }
    const std::uint64_t linked = std::uint64_t{header.keywords.count} + header.keywordKeys.count +
                                 header.blackMasks.count + header.blackKeys.count;
    if (linked != header.links.count) {
        TraceMessage line(GlobalTracer, Warning());
        line << "DB Load: Category count check is failed: " << linked << ", " << header.links.count << "!";
        RefuseUfdb(line);
    }
}

// The file's category records: each a length byte n (1 to 255) and n 2-byte codes. The
// per-file tables always start empty, so that links of a file without a category block find
// no record rather than the previous file's.
void LoadUfdbCategories(Database& database, InputStreamI& stream, const Section& section)
{
    std::vector<std::uint8_t>().swap(database.categoryBlock);
    std::vector<bool>().swap(database.recordStarts);
    std::vector<CategorySetRef>().swap(database.recordTable);
    if (section.size == 0)
        return;
    database.categoryBlock = intl::ReadStreamRange(stream, section.offset, section.size);
    const std::vector<std::uint8_t>& block = database.categoryBlock;
    const std::uint64_t size = block.size();
    std::uint64_t at = 0;
    for (std::uint32_t record = 0; record < section.count; ++record) {
        const std::uint32_t codes = block[static_cast<std::size_t>(at)];
        if (codes == 0) {
            TraceMessage line(GlobalTracer, Warning());
            line << "DB Load: The category " << record << " is empty!";
            RefuseUfdb(line);
        }
        const std::uint64_t next = at + 1 + 2 * codes;
        if (next > size || (next == size && record + 1 < section.count)) {
            TraceMessage line(GlobalTracer, Warning());
            line << "DB Load: The category " << record << " is out of range: " << next << ", " << size << "!";
            RefuseUfdb(line);
        }
        at = next;
    }

    database.recordStarts.assign(block.size(), false);
    database.recordTable.assign(block.size(), nullptr);
    std::vector<CategoryCode> codes;
    at = 0;
    for (std::uint32_t record = 0; record < section.count; ++record) {
        const std::size_t start = static_cast<std::size_t>(at);
        const std::uint32_t count = block[start];
        codes.clear();
        for (std::uint32_t i = 0; i < count; ++i)
            codes.push_back(static_cast<CategoryCode>((block[start + 1 + 2 * i] << 8) | block[start + 2 + 2 * i]));
        std::sort(codes.begin(), codes.end());
        const auto entry = database.categorySetIndex.try_emplace(codes).first;
        database.recordTable[start] = &entry->second;
        database.recordStarts[start] = true;
        at += 1 + 2 * count;
    }
}

// The parts of the link table that the flags ask for, each link checked to name a record.
intl::CWSLinks LoadUfdbLinks(const Database& database, InputStreamI& stream, const UfdbHeader& header,
                             std::uint32_t flags)
{
    const std::uint64_t keywordPart = 2 * (std::uint64_t{header.keywords.count} + header.keywordKeys.count);
    const std::uint64_t urlPart = 2 * (std::uint64_t{header.blackMasks.count} + header.blackKeys.count);
    const std::uint64_t begin = (flags & Database::LoadKeywords) != 0 ? 0 : keywordPart;
    const std::uint64_t end = keywordPart + ((flags & Database::LoadUrlLinks) != 0 ? urlPart : 0);
    intl::CWSLinks links(begin < end ? intl::ReadStreamRange(stream, header.links.offset + begin, end - begin)
                                     : std::vector<std::uint8_t>(),
                         database);
    if (links.bytes.empty())
        return links;
    const std::uint8_t* const bytes = links.bytes.data();
    if ((flags & Database::LoadKeywords) != 0) {
        links.keywordLinks = bytes;
        links.keywordKeyLinks = bytes + 2 * std::size_t{header.keywords.count};
    }
    if ((flags & Database::LoadUrlLinks) != 0) {
        links.blackMaskLinks = bytes + static_cast<std::size_t>(keywordPart - begin);
        links.blackKeyLinks = links.blackMaskLinks + 2 * std::size_t{header.blackMasks.count};
    }
    for (std::size_t i = 0; i < links.bytes.size() / 2; ++i) {
        const std::uint16_t link = intl::LittleEndian16(bytes + 2 * i);
        if (link < database.recordStarts.size() && database.recordStarts[link])
            continue;
        TraceMessage line(GlobalTracer, Warning());
        line << "DB Load: the category link " << begin / 2 + i << " is broken";
        RefuseUfdb(line);
    }
    return links;
}

// A key section's keys, as many as whole 8-byte keys fit its size; with `links`, one
// reference per key from there.
void LoadUfdbKeys(UrlKeyList& list, InputStreamI& stream, const Section& section,
                  const intl::CWSLinks* links, const std::uint8_t* firstLink)
{
    if (section.size == 0 || section.count == 0)
        return;
    const std::vector<std::uint8_t> bytes =
        intl::ReadStreamRange(stream, section.offset, std::uint64_t{section.count} * 8);
    if (links != nullptr)
        list.links.reserve(list.links.size() + section.count);
    list.AppendKeys(bytes.data(), section.count);
    if (links == nullptr)
        return;
    intl::CWSLinks::CWSIInputIterator iterator(*links, firstLink);
    for (std::uint32_t i = 0; i < section.count; ++i, iterator.Next())
        list.links.push_back(iterator.Current());
}

}  // namespace

void LoadDatabase(Database& database, const std::shared_ptr<InputStreamI>& stream, std::uint32_t flags)
{
    // No stream reads like one that fails.
    if (stream == nullptr)
        throw intl::FileIOError(intl::FileIOError::ReadFailed);
    const std::shared_ptr<InputStreamI> reading = stream;
    const UfdbHeader header = ReadUfdbHeader(*reading);
    if (header.magic != kUfdbMagic || header.version >> 16 != kUfdbMajorVersion)
        throw Error(std::string(), Error::WrongMagicOrVersion);
    {
        TraceMessage line(GlobalTracer, Info());
        line << "DB Load: Statistics: categories = " << header.categories.count
             << ", words = " << header.keywords.count << ", word hashes = " << header.keywordKeys.count
             << ", black urls = " << header.blackMasks.count << ", black url hashes = " << header.blackKeys.count
             << ", white urls = " << header.whiteMasks.count << ", white url hashes = " << header.whiteKeys.count;
        line.Emit();
    }
    CheckUfdbHeader(header, reading->Size());
    if (flags == 0)
        return;
    // Without the URL links the black keys and masks would have no category references.
    if ((flags & Database::LoadUrlLinks) == 0)
        throw Error(std::string(), Error::InvalidContent);

    LoadUfdbCategories(database, *reading, header.categories);
    const intl::CWSLinks links = LoadUfdbLinks(database, *reading, header, flags);
    LoadUfdbKeys(database.blackKeys, *reading, header.blackKeys, &links, links.blackKeyLinks);
    LoadUfdbKeys(database.whiteKeys, *reading, header.whiteKeys, nullptr, nullptr);
    if (database.blackMasks == nullptr || database.whiteMasks == nullptr)
        throw Error("no url masks attached", Error::NoMasksAttached);
    intl::CWSLinks::CWSIInputIterator maskLinks(links, links.blackMaskLinks);
    database.blackMasks->LoadWithLinks(header.blackMasks, reading, maskLinks);
    database.whiteMasks->Load(header.whiteMasks, reading);
    if ((flags & Database::LoadKeywords) != 0 && header.keywords.size != 0 && header.keywords.count != 0) {
        database.keywords.Load(header.keywords, reading);
        intl::CWSLinks::CWSIInputIterator keywordLinks(links, links.keywordLinks);
        for (std::uint32_t i = 0; i < header.keywords.count; ++i, keywordLinks.Next())
            database.keywords.links.push_back(keywordLinks.Current());
    }
}

}  // namespace um::db
