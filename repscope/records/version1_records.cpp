/*
 * Describes the version-1 request, response and notify records field by field, so that shared
 * FieldsRecord code can work on them through Type(). For each record a table lists the members
 * with their names, and the kType below it is built from that table.
 */
#include "records/version1_records.h"

#include "records/sequence_instances.h"

namespace hvn {

// The rows follow the order of the members in the class, and items 1 to 9 of CC_Request2Item keep
// the same order: rft_signatures is the fifth row here and item 5 there.
const Field kRequestFields[] = {
    MakeField<&CC_Request::sender_ip>("sender_ip"),
    MakeField<&CC_Request::b_sender_ip>("b_sender_ip"),
    MakeField<&CC_Request::sender_email_md5>("sender_email_md5"),
    MakeField<&CC_Request::urls>("urls"),
    MakeField<&CC_Request::rft_signatures>("rft_signatures"),
    MakeField<&CC_Request::categories>("categories"),
    MakeField<&CC_Request::attachments_names_md5_summs>("attachments_names_md5_summs"),
    MakeField<&CC_Request::qls2requests>("qls2requests"),
    MakeField<&CC_Request::lua_strings>("lua_strings"),
};
const FieldsType CC_Request::kType = FieldsTypeOf("CC_Request", kRequestFields);

const Field kResponseFields[] = {
    MakeField<&CC_Response::answer_strings>("answer_strings"),
    MakeField<&CC_Response::qls2responses>("qls2responses"),
};
const FieldsType CC_Response::kType = FieldsTypeOf("CC_Response", kResponseFields);

// The twelve rows agree in name and order with items 1 to 12 of CC_Notify2Item.
const Field kNotifyFields[] = {
    MakeField<&CC_Notify::sender_ip>("sender_ip"),
    MakeField<&CC_Notify::b_sender_ip>("b_sender_ip"),
    MakeField<&CC_Notify::status>("status"),
    MakeField<&CC_Notify::method>("method"),
    MakeField<&CC_Notify::rate>("rate"),
    MakeField<&CC_Notify::application_id>("application_id"),
    MakeField<&CC_Notify::application_version_maj>("application_version_maj"),
    MakeField<&CC_Notify::application_version_min>("application_version_min"),
    MakeField<&CC_Notify::application_version_build>("application_version_build"),
    MakeField<&CC_Notify::system_os>("system_os"),
    MakeField<&CC_Notify::rules>("rules"),
    MakeField<&CC_Notify::lua_notify_strings>("lua_notify_strings"),
};
const FieldsType CC_Notify::kType = FieldsTypeOf("CC_Notify", kNotifyFields);

}  // namespace hvn
