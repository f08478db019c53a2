// The plugin-information list of the databases over arbitrary input: the real record types
// decoded whole (as the readers of a base file and an update folder decode them), in pieces or
// from their text form, and then searched as the loader searches them. Every input ends in a
// status, within the allocator's bound, with nothing leaked; a list that decoded measures,
// encodes, copies and writes consistently; the attributes found for a library kind hold that
// kind, and an attribute found by its index has that index.
//
// Input: byte 0 chooses the reader (whole, in pieces, text), byte 1 the size of the pieces;
// the rest is the list's form.
#include <cstddef>
#include <cstdint>

#include "hvn/fuzz/record_fuzzing.h"
#include "plugin_info/zaf_dll_info.h"

namespace {

using hvn_fuzz::Check;

constexpr std::int32_t kKinds[] = {kLibraryFiltration, kLibraryRft,       kLibraryQls,
                                   kLibraryDnsResolver, kLibraryLoader,   kLibraryCpConvert,
                                   kLibraryLemnis,      kLibraryEngine,   0,
                                   6,                   -1};

bool HoldsKind(const hvn::ZafDllInfoItems& attributes, std::int32_t kind)
{
    for (const hvn::ZafDllInfoItem& attribute : attributes) {
        if (attribute.GetChoice() == kDllItemLibraryId && attribute.p_libraryId() &&
            attribute.p_libraryId()->GetChoice() == kind)
            return true;
    }
    return false;
}

// Whether any library entry of the list has an attribute of that kind.
bool HoldsKindAnywhere(const hvn::ZafDllInfoList& list, std::int32_t kind)
{
    for (const hvn::ZafDllInfoFull& entry : list) {
        if (entry.GetChoice() == kDllInfoAttributes && entry.p_dllInfo() && HoldsKind(*entry.p_dllInfo(), kind))
            return true;
    }
    return false;
}

void Search(const ZafAllocator* allocator, const hvn::ZafDllInfoList& list)
{
    for (const std::int32_t kind : kKinds) {
        hvn::ZafDllInfoItems attributes(allocator);
        if (!FindDllInfoByLibraryId(list, attributes, kind))
            continue;
        Check(HoldsKind(attributes, kind));
        hvn_fuzz::CheckDecoded(attributes);
        for (std::int32_t index = 0; index <= kDllItemLoaderBuildVersion + 1; ++index) {
            hvn::ZafDllInfoItem item(allocator);
            if (FindDllInfoItem(attributes, item, index))
                Check(item.GetChoice() == index);
        }
    }
    hvn::ZafDllInfoItems loader(allocator);
    Check(FindLoaderDllInfo(list, loader) == HoldsKindAnywhere(list, kLibraryLoader));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t* form = data + 2;
    const std::size_t form_size = size - 2;
    hvn_fuzz::WithBoundedAllocator([&](const ZafAllocator* allocator) {
        hvn::ZafDllInfoList list(allocator);
        bool decoded = false;
        switch (data[0] % 3) {
        case 0: {
            const hvn::CodeResult result = list.Decode(form, form_size);
            Check(result.count <= form_size);
            decoded = result.status == hvn::kCodeDone;
            if (decoded)
                hvn_fuzz::CheckDecoded(list);
            break;
        }
        case 1:
            decoded = hvn_fuzz::DecodeInPieces(list, form, form_size, data[1] % 16 + 1);
            break;
        default:
            decoded = hvn_fuzz::ReadText(list, form, form_size);
            break;
        }
        if (decoded)
            Search(allocator, list);
    });
    return 0;
}
