/*
 * Describes the sample records to the coding runtime as tables. Choice records list numbered
 * alternatives, records of several fields list their members, and a static type object ties each
 * table to its class. The classes in the header hand these type objects to their base, by
 * constructor argument or through Type().
 */
#include "zaf_test/sample_records.h"

namespace zaf_test {

namespace {

// The numbers have gaps (5 to 8, 9 to 16), so a row's position is not its number. The accessors
// pass the same numbers and value types to Get, for example 5 and bool in p_loaderId(), and must
// change together with the rows.
const hvn::Alternative kLibraryIdAlternatives[] = {
    {1, "p_filtrationId", hvn::OpsOf<bool>()}, {2, "p_rftId", hvn::OpsOf<bool>()},
    {3, "p_qlsId", hvn::OpsOf<bool>()},        {4, "p_dnsResolverId", hvn::OpsOf<bool>()},
    {5, "p_loaderId", hvn::OpsOf<bool>()},     {8, "p_cpConvertId", hvn::OpsOf<bool>()},
    {9, "p_lemnisId", hvn::OpsOf<bool>()},     {16, "p_engineId", hvn::OpsOf<bool>()},
};

const hvn::Alternative kLibraryItemAlternatives[] = {
    {1, "p_squeezeName", hvn::OpsOf<hvn::OctetString>()},
    {2, "p_unsqueezeName", hvn::OpsOf<hvn::OctetString>()},
    {3, "p_libraryId", hvn::OpsOf<LibraryId>()},
    {4, "p_loaderMajorVersion", hvn::OpsOf<std::uint32_t>()},
    {5, "p_loaderMinorVersion", hvn::OpsOf<std::uint32_t>()},
    {6, "p_loaderCrFixVersion", hvn::OpsOf<std::uint32_t>()},
    {7, "p_loaderBuildVersion", hvn::OpsOf<std::uint32_t>()},
};

// Alternative 1 nests deepest: its list holds items, an item's alternative 3 holds a LibraryId,
// and that one's alternative 5 is a bool.
const hvn::Alternative kLibraryEntryAlternatives[] = {
    {1, "p_dllInfo", hvn::OpsOf<hvn::SequenceOF<LibraryItem>>()},
    {2, "p_workingDir", hvn::OpsOf<hvn::OctetString>()},
};

// Taking the array by reference lets the compiler deduce its length, and a plain pointer is
// rejected. The library id table gives 8, its number of rows, not 16, its highest number.
template <std::size_t N>
constexpr std::size_t CountOf(const hvn::Alternative (&)[N])
{
    return N;
}

}  // namespace

const hvn::ChoiceType LibraryId::kType = {"ZafDllInfoId", kLibraryIdAlternatives,
                                          CountOf(kLibraryIdAlternatives)};
const hvn::ChoiceType LibraryItem::kType = {"ZafDllInfoItem", kLibraryItemAlternatives,
                                            CountOf(kLibraryItemAlternatives)};
const hvn::ChoiceType LibraryEntry::kType = {"ZafDllInfoFull", kLibraryEntryAlternatives,
                                             CountOf(kLibraryEntryAlternatives)};

// A row names its member twice: renaming the member breaks the build here, but the quoted name has
// to be changed by hand.
const hvn::Field kSampleFieldsFields[] = {
    hvn::MakeField<&SampleFields::id>("id"),     hvn::MakeField<&SampleFields::name>("name"),
    hvn::MakeField<&SampleFields::delta>("delta"), hvn::MakeField<&SampleFields::tag>("tag"),
    hvn::MakeField<&SampleFields::values>("values"),
};
const hvn::FieldsType SampleFields::kType = hvn::FieldsTypeOf("SampleFields", kSampleFieldsFields);

const hvn::Field kSampleHeaderFields[] = {
    hvn::MakeField<&SampleHeader::first>("first"),
    hvn::MakeField<&SampleHeader::second>("second"),
};
const hvn::FieldsType SampleHeader::kType = hvn::FieldsTypeOf("SampleHeader", kSampleHeaderFields);

const hvn::Field kSampleNestedFields[] = {
    hvn::MakeField<&SampleNested::header>("header"),
    hvn::MakeField<&SampleNested::headers>("headers"),
    hvn::MakeField<&SampleNested::flag>("flag"),
};
const hvn::FieldsType SampleNested::kType = hvn::FieldsTypeOf("SampleNested", kSampleNestedFields);

}  // namespace zaf_test
