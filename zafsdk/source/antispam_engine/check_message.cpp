// The message check: the engine lists, options and message records of one check, the engine's
// Check on a leased context, and its verdict written into the check result.
#include <array>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"

namespace zafsdk {

namespace {

constexpr const char* kCheckMessageSource = "antispam_engine/check_message";

// The time-out code under which an engine time-out reaches the caller (ZAF_E_TIMEOUT).
constexpr orx::result_t kCheckTimedOut = static_cast<orx::result_t>(0x80000221u);

// The product's application id and version as the engine receives them.
constexpr std::uint32_t kApplicationId = 54945;
constexpr std::uint32_t kVersionMajor = 6;
constexpr std::uint32_t kVersionMinor = 0;
constexpr std::uint32_t kVersionBuild = 313;
// The weight of every item of the DNS and phrase lists.
constexpr std::uint32_t kListItemWeight = 100;

// Shared by both list builders. It never returns, so a failed Add always leaves the loop, and the
// exception carries the engine's own code and the item that was rejected.
[[noreturn]] void ThrowAddFailed(orx::result_t result, const std::string& item)
{
    throw orx::CheckResultFailedException(kCheckMessageSource, 96, result)
        << "Error adding item '" << item.c_str() << "' to list";
}

using ListCreator = orx::result_t (zaf_engine::IZAFDatabase::*)(void*, zaf_engine::IZAFList**);
using WeightedListCreator =
    orx::result_t (zaf_engine::IZAFDatabase::*)(void*, zaf_engine::IZAFWeightedList**);

// Creates the list through a pointer to one of the database's create methods, so IP and e-mail
// lists share this body. The list is created even when `items` is empty, so the engine gets an
// empty list and not a null one. The first item that cannot be added throws, and the later ones
// are not tried.
void BuildEngineList(orx::objptr_t<zaf_engine::IZAFList>& list,
                     const std::vector<std::string>& items, zaf_engine::IZAFDatabase* database,
                     ListCreator create)
{
    orx::ThrowIfFailed((database->*create)(nullptr, list.Ref()), kCheckMessageSource, 90);
    for (const std::string& item : items) {
        const orx::result_t added = list->Add(item.c_str());
        if (orx::Failed(added))
            ThrowAddFailed(added, item);
    }
}

// The weighted twin of BuildEngineList, with the same rules for empty input and failures. The
// settings hold no weights of their own, so each item goes in with the same one.
void BuildWeightedEngineList(orx::objptr_t<zaf_engine::IZAFWeightedList>& list,
                             const std::vector<std::string>& items,
                             zaf_engine::IZAFDatabase* database, WeightedListCreator create)
{
    orx::ThrowIfFailed((database->*create)(nullptr, list.Ref()), kCheckMessageSource, 90);
    for (const std::string& item : items) {
        const orx::result_t added = list->Add(item.c_str(), kListItemWeight);
        if (orx::Failed(added))
            ThrowAddFailed(added, item);
    }
}

// The eight lists of one check, released when the check ends however it ends.
struct EngineLists {
    // Builds the lists one after another straight into the members, so when one of them throws,
    // the members already filled release their lists. BLACK_DNS and BLACK_SUR are separate lists
    // made by the same DNS create method.
    EngineLists(const ScanSettings& settings, zaf_engine::IZAFDatabase* database)
    {
        using DB = zaf_engine::IZAFDatabase;
        const auto& lists = settings.lists;
        BuildWeightedEngineList(black_dns, lists[BLACK_DNS], database, &DB::CreateDnsList);
        BuildWeightedEngineList(black_sur, lists[BLACK_SUR], database, &DB::CreateDnsList);
        BuildEngineList(black_ip, lists[BLACK_IP], database, &DB::CreateIpList);
        BuildEngineList(white_ip, lists[WHITE_IP], database, &DB::CreateIpList);
        BuildEngineList(black_email, lists[BLACK_EMAIL], database, &DB::CreateEmailList);
        BuildEngineList(white_email, lists[WHITE_EMAIL], database, &DB::CreateEmailList);
        BuildWeightedEngineList(black_phrase, lists[BLACK_PHRASE], database, &DB::CreatePhraseList);
        BuildWeightedEngineList(white_phrase, lists[WHITE_PHRASE], database, &DB::CreatePhraseList);
        // Filled last, when every list exists. The entries are plain pointers borrowed from the
        // members, so the array is usable only while this object lives. Position alone tells the
        // lists apart here, so the order must not change.
        array = {black_dns.get(),   black_sur.get(),   black_ip.get(),     white_ip.get(),
                 black_email.get(), white_email.get(), black_phrase.get(), white_phrase.get()};
    }

    orx::objptr_t<zaf_engine::IZAFWeightedList> black_dns, black_sur;
    orx::objptr_t<zaf_engine::IZAFList> black_ip, white_ip, black_email, white_email;
    orx::objptr_t<zaf_engine::IZAFWeightedList> black_phrase, white_phrase;
    zaf_engine::CheckLists array;
};

// Translates the settings into the engine's numbered flags and options. Only the address of
// `lists` is stored, so the lists must stay alive until the check has returned.
void FillOptions(const ScanSettings& settings, const zaf_engine::CheckLists* lists,
                 zaf_engine::CheckOptions& options)
{
    const auto& on = settings.options;
    std::uint8_t* flags = options.flags;
    // Flags 0 and 2 are on for every check, whatever the settings say; the others follow a switch.
    flags[0] = 1;
    flags[1] = on[GRAPHICAL_ANALYSIS];
    flags[2] = 1;
    flags[3] = on[DMARC];
    flags[4] = on[DNS_HEURISTIC];
    // One switch drives flags 5 to 8 together. With LISTS off the lists are still built and
    // passed, and only these flags are cleared.
    for (int i = 5; i <= 8; ++i)
        flags[i] = on[LISTS];
    flags[9] = on[VELTA];
    flags[10] = flags[11] = on[HEURISTIC];
    for (int i = 12; i <= 14; ++i)
        flags[i] = on[ATTACHMENT_ANALYSIS];
    // The same time limit goes into three fields of the options; a change to one has to consider
    // the other two below.
    options.timeout_ms = settings.timeout_ms;
    options.word20 = 10;
    options.application_id = kApplicationId;
    options.version_major = kVersionMajor;
    options.version_minor = kVersionMinor;
    options.version_build = kVersionBuild;
    options.word44 = 1;
    options.cloud = on[CLOUD];
    options.byte49 = 1;
    options.timeout2_ms = settings.timeout_ms;
    options.timeout3_ms = settings.timeout_ms;
    // Pairs of option number and value. One setting can reach the engine in several places:
    // EASTERN_LANGUAGES_FILTRATION sets 16 to 19, and DMARC sets option 1000 here as well as flag
    // 3 above.
    const std::array<zaf_engine::CheckOption, 7> extra = {{
        {1000, on[DMARC]},
        {20, on[OBSCENE_FILTRATION]},
        {16, on[EASTERN_LANGUAGES_FILTRATION]},
        {17, on[EASTERN_LANGUAGES_FILTRATION]},
        {18, on[EASTERN_LANGUAGES_FILTRATION]},
        {19, on[EASTERN_LANGUAGES_FILTRATION]},
        {29, on[CYRILLIC_FILTRATION]},
    }};
    options.extra_options.append(extra.begin(), extra.end());
    options.lists = lists;
}

// The client address in network order; the envelope keeps it least significant byte first.
void FillAddress(const IpAddress& client, zaf_engine::CheckEnvelope& envelope)
{
    // A family other than 4 or 6 gives length 0; the loop below then copies nothing and the
    // envelope says that there is no address.
    const std::uint8_t length = client.family == 4 ? 4 : client.family == 6 ? 16 : 0;
    envelope.address_length = length;
    // Reverses the bytes: for family 4, stored bytes 4, 3, 2, 1 come out as 1, 2, 3, 4, with
    // address[0] taken from client.address[3].
    for (std::uint8_t i = 0; i < length; ++i)
        envelope.address[i] = client.address[length - 1 - i];
}

}  // namespace

// Runs one check from lease to result. Failures of the engine leave as exceptions, and `result` is
// filled in steps, so after an exception it may be partly written and must not be used.
void AntispamEngine::CheckMessage(const ScanSettings& settings, const MessageEnvelope& message,
                                  zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                                  std::uint8_t& hold_mark)
{
    // Declared before the lists so that it is destroyed after them: the lists come from the leased
    // instance's database and are released while the lease still holds that instance. A reload
    // during the check does not change the instance in use.
    EngineInstanceLease lease;
    lease.Acquire(*this);
    const EngineLists lists(settings, lease.instance()->database());

    zaf_engine::CheckOptions options;
    FillOptions(settings, &lists.array, options);

    const SmtpTranscriptData& smtp = message.smtp;
    // The envelope borrows the strings of `message` through c_str(), so the message must stay
    // unchanged until Check has returned.
    zaf_engine::CheckEnvelope envelope;
    FillAddress(smtp.client_address, envelope);
    envelope.client_name = smtp.client_name.c_str();
    envelope.helo_name = smtp.helo_name.c_str();
    envelope.mail_from = smtp.mail_from.c_str();
    std::vector<const char*> recipients;
    recipients.reserve(smtp.recipients.size());
    for (const std::string& recipient : smtp.recipients)
        recipients.push_back(recipient.c_str());
    // Taken only after the last push_back, because growth could move the array. Without recipients
    // the engine gets null and a count of 0.
    envelope.recipients = recipients.empty() ? nullptr : recipients.data();
    envelope.recipient_count = recipients.size();

    zaf_engine::CheckMessageBuffer buffer;
    // An empty message is passed as null with length 0, the same convention as for the recipients.
    buffer.data = message.message.empty()
                      ? nullptr
                      : reinterpret_cast<const std::uint8_t*>(message.message.data());
    buffer.length = message.message.size();
    buffer.kind = 1;

    const orx::result_t checked = lease.context()->Check(&envelope, &buffer, &options);
    // Only the code of a time-out is translated for the caller; the text still names the code that
    // the engine returned.
    if (orx::Failed(checked))
        throw orx::CheckResultFailedException(
            kCheckMessageSource, 160, checked == zaf_engine::kEngineTimedOut ? kCheckTimedOut : checked)
            << "Error checking message (zaf-engine result code = "
            << qd_sdk::ErrorCodeToString(checked).c_str() << ")";

    zaf_engine::CheckVerdict verdict;
    orx::ThrowIfFailed(lease.context()->GetVerdict(&verdict), kCheckMessageSource, 166);
    result.md5 = message.md5;
    result.status = ToSdkStatus(verdict.status);
    // The result keeps the rating in 16 bits. Without this test a rating of 65536 would be cast to
    // 0 and look harmless; 65535 still passes.
    if (verdict.rating > 0xFFFF)
        throw orx::CheckFailedException(kCheckMessageSource, 171)
            << "Engine rating " << verdict.rating << " is out of range";
    result.rating = static_cast<std::uint16_t>(verdict.rating);
    result.method.assign(verdict.method.data(), verdict.method.size());
    result.service_headers = qd_sdk::ToStdStrings(verdict.service_headers);
    hold_mark = verdict.hold_mark;

    // The details go into the caller's object, and the URLs are then converted from there into the
    // result, so this call has to come first.
    orx::ThrowIfFailed(lease.context()->GetMessageDetails(&details), kCheckMessageSource, 180);
    result.urls = qd_sdk::ToStdStrings(details.urls);
}

}  // namespace zafsdk
