// The plugin-information records: which engine plugin library the databases hold, under which
// names, and where the unpacked plugins lie. A list of them sits in section 0x300001 of the
// compiled databases' section file, and as the first file of "ubllist_nix.set.dpx" in an update
// folder. All are choice records of the cloud record coding.
#pragma once

#include <cstdint>

#include "ZUtils/zaf_allocator.h"
#include "hvn/choice_record.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"

namespace hvn {

// The selected index is the library kind; each alternative is a flag (1 when selected afresh).
class ZafDllInfoId : public ChoiceRecord {
public:
    explicit ZafDllInfoId(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    bool* p_filtrationId() const { return Get<bool>(1); }
    bool* p_rftId() const { return Get<bool>(2); }
    bool* p_qlsId() const { return Get<bool>(3); }
    bool* p_dnsResolverId() const { return Get<bool>(4); }
    bool* p_loaderId() const { return Get<bool>(5); }
    bool* p_cpConvertId() const { return Get<bool>(8); }
    bool* p_lemnisId() const { return Get<bool>(9); }
    bool* p_engineId() const { return Get<bool>(16); }

private:
    static const ChoiceType kType;
};

// One attribute of a plugin library.
class ZafDllInfoItem : public ChoiceRecord {
public:
    explicit ZafDllInfoItem(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    OctetString* p_squeezeName() const { return Get<OctetString>(1); }
    OctetString* p_unsqueezeName() const { return Get<OctetString>(2); }
    ZafDllInfoId* p_libraryId() const { return Get<ZafDllInfoId>(3); }
    std::uint32_t* p_loaderMajorVersion() const { return Get<std::uint32_t>(4); }
    std::uint32_t* p_loaderMinorVersion() const { return Get<std::uint32_t>(5); }
    std::uint32_t* p_loaderCrFixVersion() const { return Get<std::uint32_t>(6); }
    std::uint32_t* p_loaderBuildVersion() const { return Get<std::uint32_t>(7); }

private:
    static const ChoiceType kType;
};

using ZafDllInfoItems = SequenceOF<ZafDllInfoItem>;

// The attributes of one plugin library, or the folder of the unpacked plugins.
class ZafDllInfoFull : public ChoiceRecord {
public:
    explicit ZafDllInfoFull(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}

    ZafDllInfoItems* p_dllInfo() const { return Get<ZafDllInfoItems>(1); }
    OctetString* p_workingDir() const { return Get<OctetString>(2); }

private:
    static const ChoiceType kType;
};

using ZafDllInfoList = SequenceOF<ZafDllInfoFull>;

}  // namespace hvn

// Alternative indexes.
enum : std::int32_t {
    kDllInfoAttributes = 1,  // ZafDllInfoFull::p_dllInfo
    kDllInfoWorkingDir = 2,  // ZafDllInfoFull::p_workingDir
    kDllItemSqueezeName = 1,
    kDllItemUnsqueezeName = 2,
    kDllItemLibraryId = 3,
    kDllItemLoaderMajorVersion = 4,
    kDllItemLoaderMinorVersion = 5,
    kDllItemLoaderCrFixVersion = 6,
    kDllItemLoaderBuildVersion = 7,
};

// Library kinds (ZafDllInfoId indexes).
enum : std::int32_t {
    kLibraryFiltration = 1,
    kLibraryRft = 2,
    kLibraryQls = 3,
    kLibraryDnsResolver = 4,
    kLibraryLoader = 5,
    kLibraryCpConvert = 8,
    kLibraryLemnis = 9,
    kLibraryEngine = 16,
};

// Results of the two readers besides 0.
enum : int {
    kDllInfoUndecodable = 2,    // the base file's section does not decode
    kDllInfoNoStorage = 3,      // no section file object could be made
    kDllInfoUpdateFailed = 3,   // the update list could not be unpacked or decoded
    kDllInfoBaseUnreadable = 7, // the base file or its section cannot be read
};

constexpr std::uint32_t kPluginInfoSectionId = 0x300001;
inline constexpr const char kUpdateListName[] = "ubllist_nix.set.dpx";

// Reads the list from section 0x300001 of the base file: 0; 2 when the section's bytes do not
// decode; 3 when the section file object cannot be made; 7 when the file cannot be opened or the
// section is missing or cannot be loaded. Running out of memory throws ZAFErrorException.
int LoadDllInfoFromBase(const ZafAllocator* allocator, const char* path, hvn::ZafDllInfoList& list);
// Reads the list from the first file of the update folder's "ubllist_nix.set.dpx": 0; 3 when
// the container cannot be unpacked, holds no file or its first file does not decode.
int LoadDllInfoFromUpdate(const ZafAllocator* allocator, const char* folder, hvn::ZafDllInfoList& list);
// The folder, one '/' unless it is empty or ends in '/' or '\', then "ubllist_nix.set.dpx".
void UpdateListPath(const char* folder, TEString<char>& path);

// The attributes of the first library of that kind, copied into `attributes` (throws
// ZAFErrorException when the copy fails); false when no library is of that kind.
bool FindDllInfoByLibraryId(const hvn::ZafDllInfoList& list, hvn::ZafDllInfoItems& attributes, std::int32_t kind);
bool FindLoaderDllInfo(const hvn::ZafDllInfoList& list, hvn::ZafDllInfoItems& attributes);
// The first attribute with that index, copied into `item`.
bool FindDllInfoItem(const hvn::ZafDllInfoItems& attributes, hvn::ZafDllInfoItem& item, std::int32_t index);
