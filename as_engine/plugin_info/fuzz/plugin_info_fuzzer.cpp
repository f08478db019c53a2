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

#include "plugin_info/zaf_dll_info.h"
#include "zaf_test/decoder_checks.h"

namespace {

using zaf_test::Check;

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
        zaf_test::CheckDecoded(attributes);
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
    return zaf_test::RunDecoderInput(data, size, [](std::uint8_t choice, const ZafAllocator* allocator,
                                                    const std::uint8_t* form, std::size_t form_size,
                                                    std::size_t piece) {
        hvn::ZafDllInfoList list(allocator);
        bool decoded = false;
        switch (choice % 3) {
        case 0: {
            const hvn::CodeResult result = list.Decode(form, form_size);
            Check(result.count <= form_size);
            decoded = result.status == hvn::kCodeDone;
            if (decoded)
                zaf_test::CheckDecoded(list);
            break;
        }
        case 1:
            decoded = zaf_test::DecodeInPieces(list, form, form_size, piece);
            break;
        default:
            decoded = zaf_test::ReadText(list, form, form_size);
            break;
        }
        if (decoded)
            Search(allocator, list);
    });
}
