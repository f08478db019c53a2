/*
 * Builds the descriptors through which the base class FieldsRecord can handle the urgent-lookup
 * records without knowing their members. Each table pairs member pointers with names, FieldsTypeOf
 * turns the table into the static kType of its class, and the Type() overrides return that kType.
 * A table stands above the kType made from it because such objects are initialised in the order in
 * which one source file defines them.
 */
#include "records/urgent_lookup_records.h"

#include "records/sequence_instances.h"

namespace hvn {

// A member left out of its table still compiles but is unknown to the descriptor, so a new member
// needs a row as well.
const Field kHashesHdrFields[] = {
    MakeField<&CC_QLS2HashesHDR::nh>("nh"),
    MakeField<&CC_QLS2HashesHDR::flags>("flags"),
    MakeField<&CC_QLS2HashesHDR::nh_real>("nh_real"),
};
const FieldsType CC_QLS2HashesHDR::kType = FieldsTypeOf("CC_QLS2HashesHDR", kHashesHdrFields);

const Field kHashesResFields[] = {
    MakeField<&CC_QLS2HashesRes::clid>("clid"),
    MakeField<&CC_QLS2HashesRes::w>("w"),
    MakeField<&CC_QLS2HashesRes::flags>("flags"),
    MakeField<&CC_QLS2HashesRes::clnum>("clnum"),
};
const FieldsType CC_QLS2HashesRes::kType = FieldsTypeOf("CC_QLS2HashesRes", kHashesResFields);

const Field kHashesSetFields[] = {
    MakeField<&CC_QLS2HashesSet::hashes>("hashes"),
    MakeField<&CC_QLS2HashesSet::hashes_hdr>("hashes_hdr"),
    MakeField<&CC_QLS2HashesSet::sh_ver>("sh_ver"),
};
const FieldsType CC_QLS2HashesSet::kType = FieldsTypeOf("CC_QLS2HashesSet", kHashesSetFields);

const Field kQls2RequestFields[] = {
    MakeField<&CC_QLS2Request::qls2hashes_set>("qls2hashes_set"),
};
const FieldsType CC_QLS2Request::kType = FieldsTypeOf("CC_QLS2Request", kQls2RequestFields);

const Field kQls2ResponseFields[] = {
    MakeField<&CC_QLS2Response::hashes_res>("hashes_res"),
    MakeField<&CC_QLS2Response::hashes_set>("hashes_set"),
    MakeField<&CC_QLS2Response::status>("status"),
    MakeField<&CC_QLS2Response::sh_ver>("sh_ver"),
};
const FieldsType CC_QLS2Response::kType = FieldsTypeOf("CC_QLS2Response", kQls2ResponseFields);

}  // namespace hvn
