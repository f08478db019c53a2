/*
 * Defines the record types of the plugin list and the functions that read and search it. The
 * tables give each record its numbered alternatives, which drive its encoding and decoding. A list
 * is read either from a section of a base file or from the first file of an update folder's
 * container, and both ways end in the same whole-input decode. The searches then pick a library's
 * attributes by kind and a single attribute by number, copying the match to the caller.
 */
#include "plugin_info/zaf_dll_info.h"

#include <cstring>
#include <memory>

#include "ZUtils/squeeze.h"
#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"
#include "aptl/array.h"
#include "fstorage/fstorage.h"

namespace hvn {

namespace {

// The number is both what GetChoice returns and the first byte of the encoded id, so changing one
// makes stored lists read differently. 6, 7 and 10 to 15 name no alternative.
const Alternative kIdAlternatives[] = {
    {1, "p_filtrationId", OpsOf<bool>()}, {2, "p_rftId", OpsOf<bool>()},
    {3, "p_qlsId", OpsOf<bool>()},        {4, "p_dnsResolverId", OpsOf<bool>()},
    {5, "p_loaderId", OpsOf<bool>()},     {8, "p_cpConvertId", OpsOf<bool>()},
    {9, "p_lemnisId", OpsOf<bool>()},     {16, "p_engineId", OpsOf<bool>()},
};

const Alternative kItemAlternatives[] = {
    {1, "p_squeezeName", OpsOf<OctetString>()},
    {2, "p_unsqueezeName", OpsOf<OctetString>()},
    {3, "p_libraryId", OpsOf<ZafDllInfoId>()},
    {4, "p_loaderMajorVersion", OpsOf<std::uint32_t>()},
    {5, "p_loaderMinorVersion", OpsOf<std::uint32_t>()},
    {6, "p_loaderCrFixVersion", OpsOf<std::uint32_t>()},
    {7, "p_loaderBuildVersion", OpsOf<std::uint32_t>()},
};

const Alternative kFullAlternatives[] = {
    {1, "p_dllInfo", OpsOf<ZafDllInfoItems>()},
    {2, "p_workingDir", OpsOf<OctetString>()},
};

// Takes the table by reference, so the count follows the table when a row is added, and a plain
// pointer does not compile.
template <std::size_t N>
constexpr std::size_t CountOf(const Alternative (&)[N])
{
    return N;
}

}  // namespace

const ChoiceType ZafDllInfoId::kType = {"ZafDllInfoId", kIdAlternatives, CountOf(kIdAlternatives)};
const ChoiceType ZafDllInfoItem::kType = {"ZafDllInfoItem", kItemAlternatives, CountOf(kItemAlternatives)};
const ChoiceType ZafDllInfoFull::kType = {"ZafDllInfoFull", kFullAlternatives, CountOf(kFullAlternatives)};

}  // namespace hvn

namespace {

// The index-check line of the engine library's array, for an element that is not there.
constexpr int kFirstFileCheckLine = 860;

struct StorageRelease {
    void operator()(fstorage_storage* storage) const { fstorage_release(storage); }
};
using OwnedStorage = std::unique_ptr<fstorage_storage, StorageRelease>;

// One decode of the whole input, from a list that holds nothing.
bool DecodeWhole(hvn::ZafDllInfoList& list, const void* bytes, std::uint32_t size)
{
    // Gives an empty input a valid address, as the data pointer may be null when there are no
    // bytes.
    static const std::uint8_t kNothing = 0;
    // Without the reset a list that was used before would not start afresh; reading the same
    // two-entry file twice must give two entries, not four.
    list.ResetCodingState();
    return list.Decode(bytes ? bytes : &kNothing, size).status == hvn::kCodeDone;
}

}  // namespace

int LoadDllInfoFromBase(const ZafAllocator* allocator, const char* path, hvn::ZafDllInfoList& list)
{
    OwnedStorage storage(fstorage_create(allocator));
    if (!storage)
        return kDllInfoNoStorage;
    if (fstorage_connect(storage.get(), path, 0, 0777, FSTORAGE_MODE_READ, nullptr) != FSTORAGE_OK)
        return kDllInfoBaseUnreadable;
    // The section belongs to the storage, so its bytes are decoded before `storage` goes out of
    // scope and releases it.
    fstorage_section* section = fstorage_find_section(storage.get(), kPluginInfoSectionId);
    if (!section || fstorage_section_load(section) != FSTORAGE_OK)
        return kDllInfoBaseUnreadable;
    const std::uint8_t* data = fstorage_section_data(section);
    const std::uint32_t size = fstorage_section_size(section);
    return DecodeWhole(list, data, size) ? 0 : kDllInfoUndecodable;
}

void UpdateListPath(const char* folder, TEString<char>& path)
{
    const char* text = folder ? folder : "";
    const std::size_t length = std::strlen(text);
    int result = path.Assign(text);
    if (result == ZAF_OK && length > 0 && text[length - 1] != '/' && text[length - 1] != '\\')
        result = path.Append("/", 1);
    if (result == ZAF_OK)
        result = path.Append(kUpdateListName, -1);
    if (result != ZAF_OK)
        throw ZAFErrorException(result);
}

// Returns 0 or kDllInfoUpdateFailed, whichever step fails. A failure to build the path is thrown
// by UpdateListPath instead of returned.
int LoadDllInfoFromUpdate(const ZafAllocator* allocator, const char* folder, hvn::ZafDllInfoList& list)
{
    TEString<char> path(allocator);
    UpdateListPath(folder, path);
    zaf_sqz::ZAFSqueezeTracer tracer;
    zaf_sqz::SqueezeEntryList entries(allocator);
    if (zaf_sqz::UnsqueezeFile(allocator, path.c_str(), entries, &tracer) != 0) {
        log_error("Error when try unsqueeze (%s)", path.c_str());
        return kDllInfoUpdateFailed;
    }
    // An archive without a file has nothing to decode (the index check logs the miss).
    if (entries.count() == 0) {
        aptl::detail::LogIndexOutOfRange(kFirstFileCheckLine);
        return kDllInfoUpdateFailed;
    }
    const zaf_sqz::SqueezeBytes& first = entries[0]->content;
    // Only logs: the decode below gets zero bytes, finds no count and so returns the failure.
    if (first.count() == 0)
        aptl::detail::LogIndexOutOfRange(kFirstFileCheckLine);
    return DecodeWhole(list, first.begin(), first.count()) ? 0 : kDllInfoUpdateFailed;
}

bool FindDllInfoByLibraryId(const hvn::ZafDllInfoList& list, hvn::ZafDllInfoItems& attributes, std::int32_t kind)
{
    for (const hvn::ZafDllInfoFull& entry : list) {
        // Null for an entry that holds a working folder, which has no attributes to search.
        const hvn::ZafDllInfoItems* items = entry.p_dllInfo();
        if (!items)
            continue;
        for (const hvn::ZafDllInfoItem& item : *items) {
            const hvn::ZafDllInfoId* id = item.p_libraryId();
            if (!id || id->GetChoice() != kind)
                continue;
            // The caller may pass the very list that matched, which then needs no copy. Otherwise
            // the whole attribute list is copied, so the name and versions come along with the id.
            if (&attributes != items)
                attributes = *items;
            return true;
        }
    }
    return false;
}

bool FindLoaderDllInfo(const hvn::ZafDllInfoList& list, hvn::ZafDllInfoItems& attributes)
{
    return FindDllInfoByLibraryId(list, attributes, kLibraryLoader);
}

// Copies out the first attribute with that number. When there is none, `item` keeps its earlier
// value, so the result must be checked before it is used.
bool FindDllInfoItem(const hvn::ZafDllInfoItems& attributes, hvn::ZafDllInfoItem& item, std::int32_t index)
{
    for (const hvn::ZafDllInfoItem& candidate : attributes) {
        if (candidate.GetChoice() == index) {
            if (&item != &candidate)
                item = candidate;
            return true;
        }
    }
    return false;
}
