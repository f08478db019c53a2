// The settings calls of the C interface. Most of them are refused once the engine is
// initialised in process, whose components read the settings without a lock; the option query,
// the proxy and the backup settings stay open.
#include <cstring>
#include <mutex>
#include <string>

#include "orx/exception.h"
#include "orx/trace_message.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/engine_settings.h"
#include "zafsdk/zafsdk.h"

using zafsdk::CallResult;
using zafsdk::Engine;
using zafsdk::InnerForm;
using zafsdk::TableLock;

namespace {

constexpr const char* kSettingsCallsSource = "settings_calls";
// The smallest timeout accepted apart from 0, which passes the check as well.
constexpr std::uint32_t kMinimumTimeoutMs = 2000;
// ZAF_SetMaxAsyncCheckThreads spells this number out in its trace text, so the two must change
// together.
constexpr std::uint32_t kDefaultThreadCount = 16;
// The largest KiB count whose size in bytes fits in 32 bits: 4194303 * 1024 = 4294966272, while
// 4194304 * 1024 would wrap to 0.
constexpr std::uint32_t kLargestCloudCacheKiB = 4194303;
constexpr std::uint32_t kDefaultMessageTtl = 40;
constexpr std::uint32_t kDefaultStorageSize = 100;

// Throws eInvalidArg and never returns, so callers need no else branch. The line recorded is the
// one in this helper, which leaves the text to tell refusals apart.
[[noreturn]] void RefuseArgument(const char* text)
{
    throw orx::ResultCodeException(kSettingsCallsSource, __LINE__, orx::eInvalidArg) << text;
}

// Appends the refused value to the text: option id 99 gives "Invalid/unknown option id: 99".
[[noreturn]] void RefuseArgument(const char* text, std::int32_t number)
{
    throw orx::ResultCodeException(kSettingsCallsSource, __LINE__, orx::eInvalidArg) << text << number;
}

}  // namespace

// Reports the refusal by throwing eAlreadyDone, so a setter must call it before its first write to
// leave the settings untouched. Where it stands among a setter's other checks decides which error
// the caller sees when several apply.
void zafsdk::RefuseWhenInitialized(const Engine& engine)
{
    if (engine.IsInprocInitialized())
        throw orx::ResultCodeException(kSettingsCallsSource, __LINE__, orx::eAlreadyDone)
            << "ZAF SDK is already initialized. Call this function before "
               "ZAF_InitializeInprocMode";
}

namespace {

// The options that still answer while ANTI_SPAM is off.
bool AnswersWithoutAntiSpam(std::int32_t option)
{
    // ANTI_SPAM has to be in this list itself: otherwise, once switched off, it could never be
    // switched on again through ZAF_EnableOption.
    return option == IP_REPUTATION || option == CLOUD || option == ZAF_PROVIDE_STATISTICS ||
           option == ANTI_SPAM;
}

bool AntiSpamOff(Engine& engine)
{
    return !engine.settings().options[ANTI_SPAM];
}

// The operand ", option=NAME(n)".
struct OptionArgument {
    std::int32_t option;
};

// The number is written beside the name, so the trace shows what the caller passed even for an id
// outside the known range.
orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const OptionArgument& argument)
{
    return stream << ", option=" << zafsdk::zaf_option_to_string(argument.option) << "("
                  << argument.option << ")";
}

// The common frame of the three option calls; `change` is null for the query.
enum class OptionChange { kQuery, kEnable, kDisable };

// A query answers ZAF_S_TRUE or ZAF_S_FALSE. A change answers ZAF_S_OK when it flipped the option
// and ZAF_S_FALSE when the option already stood that way, so the caller can tell the two apart.
_zaf_error_t OptionCall(_zaf_engine_t handle, std::int32_t number, const char* name,
                        OptionChange change)
{
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(
        handle, change == OptionChange::kQuery ? TableLock::kRead : TableLock::kWrite, name,
        InnerForm::kAllErrors,
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: " << name << OptionArgument{number};
        },
        [&](Engine& engine) -> CallResult {
            // The query skips this check and so still answers after initialisation.
            if (change != OptionChange::kQuery)
                RefuseWhenInitialized(engine);
            // Must come before the array access below; it also catches negative numbers, which the
            // cast to std::size_t would turn into huge indexes.
            if (number < 0 || number >= zafsdk::kOptionCount)
                RefuseArgument("Invalid/unknown option id: ", number);
            // Placed after the range check, so an unknown id is reported as a bad argument and not
            // as a disabled service. The refusal covers queries too, whatever the option's own
            // flag says.
            if (AntiSpamOff(engine) && !AnswersWithoutAntiSpam(number))
                return CallResult::WithoutExitLine(ZAF_E_SERVICE_DISABLED);
            // A reference, so the assignments below change the engine's settings directly.
            std::uint8_t& flag = engine.settings().options[static_cast<std::size_t>(number)];
            switch (change) {
            case OptionChange::kQuery:
                return flag ? ZAF_S_TRUE : ZAF_S_FALSE;
            case OptionChange::kEnable:
                if (flag)
                    return ZAF_S_FALSE;
                flag = 1;
                return ZAF_S_OK;
            // The query and enable cases return inside the switch; only disabling goes on to the
            // lines after it.
            case OptionChange::kDisable:
                break;
            }
            if (!flag)
                return ZAF_S_FALSE;
            // Only this one flag is cleared. Switching ANTI_SPAM off leaves the other options'
            // flags as they were, and they count again once it is back on. A second attempt to
            // switch it off finds the flag at 0 and gives ZAF_S_FALSE.
            flag = 0;
            return ZAF_S_OK;
        }));
}

// Serves the trace line only: a value outside the three known ones is named UNKNOWN here, not
// refused.
const char* AuthTypeName(int auth_type)
{
    switch (auth_type) {
    case ZAF_PROXY_AUTH_AUTO:
        return "ZAF_PROXY_AUTH_AUTO";
    case ZAF_PROXY_AUTH_BASIC:
        return "ZAF_PROXY_AUTH_BASIC";
    case ZAF_PROXY_AUTH_NTLM:
        return "ZAF_PROXY_AUTH_NTLM";
    default:
        return "UNKNOWN";
    }
}

// A settings call that changes the engine: the engine table's write lock, every failure of the
// body traced and mapped.
template <class Entry, class Body>
_zaf_error_t SettingsCall(_zaf_engine_t engine, const char* name, Entry&& entry, Body&& body)
{
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(engine, TableLock::kWrite, name,
                                                           InnerForm::kAllErrors, entry, body));
}

}  // namespace

ZAF_EXPORT _zaf_error_t ZAF_IsOptionEnabled(_zaf_engine_t engine, _zaf_option_t option)
{
    return OptionCall(engine, zafsdk::PassedValue(option), "ZAF_IsOptionEnabled", OptionChange::kQuery);
}

ZAF_EXPORT _zaf_error_t ZAF_EnableOption(_zaf_engine_t engine, _zaf_option_t option)
{
    return OptionCall(engine, zafsdk::PassedValue(option), "ZAF_EnableOption", OptionChange::kEnable);
}

ZAF_EXPORT _zaf_error_t ZAF_DisableOption(_zaf_engine_t engine, _zaf_option_t option)
{
    return OptionCall(engine, zafsdk::PassedValue(option), "ZAF_DisableOption", OptionChange::kDisable);
}

ZAF_EXPORT _zaf_error_t ZAF_SetTimeout(_zaf_engine_t engine, unsigned timeout_ms)
{
    return SettingsCall(engine, "ZAF_SetTimeout",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_SetTimeout, timeout_ms=" << timeout_ms;
        },
        [&](Engine& engine) -> CallResult {
            RefuseWhenInitialized(engine);
            // Values from 1 to 1999 are refused; 0 and anything from 2000 up are stored as given.
            if (timeout_ms != 0 && timeout_ms < kMinimumTimeoutMs)
                RefuseArgument("Parameter timeoutMs must be greater or equal 2000 milliseconds");
            engine.settings().timeout_ms = timeout_ms;
            return ZAF_S_OK;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_SetMaxAsyncCheckThreads(_zaf_engine_t engine, unsigned threadCount)
{
    return SettingsCall(engine, "ZAF_SetMaxAsyncCheckThreads",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_SetMaxAsyncCheckThreads, threadCount=" << threadCount;
        },
        [&](Engine& engine) -> CallResult {
            std::uint32_t count = threadCount;
            // The replacement is traced before the initialised check, so the log can show it even
            // for a call that is then refused and changes nothing.
            if (count == 0) {
                count = kDefaultThreadCount;
                ORX_TRACE(zafsdk::detail::TracerOf(engine), orx::kTraceInfo)
                    << "API CALL: ZAF_SetMaxAsyncCheckThreads, threadCount 0 replaced by "
                       "default value 16";
            }
            RefuseWhenInitialized(engine);
            engine.settings().async_thread_count = count;
            return ZAF_S_OK;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_ConfigureReputationFiltering(_zaf_engine_t engine,
                                                         unsigned messageTTL, unsigned storageSize)
{
    return SettingsCall(engine, "ZAF_ConfigureReputationFiltering",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_ConfigureReputationFiltering, messageTTL=" << messageTTL
                << " minutes, storageSize=" << storageSize << " MiB";
        },
        [&](Engine& engine) -> CallResult {
            RefuseWhenInitialized(engine);
            // Each zero is replaced on its own: messageTTL 0 with storageSize 250 stores 40 and
            // 250. The entry trace line prints the arguments as passed, so it shows the 0 and not
            // the default.
            engine.settings().message_ttl = messageTTL ? messageTTL : kDefaultMessageTtl;
            engine.settings().storage_size = storageSize ? storageSize : kDefaultStorageSize;
            return ZAF_S_OK;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_SetCloudCacheSize(_zaf_engine_t engine, unsigned cacheSize)
{
    // Refused before anything else: no lock, no handle check, no trace line.
    if (cacheSize > kLargestCloudCacheKiB)
        return ZAF_E_BAD_PARAMETER;
    return SettingsCall(engine, "ZAF_SetCloudCacheSize",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_SetCloudCacheSize, cacheSize=" << cacheSize << " KB";
        },
        [&](Engine& engine) -> CallResult {
            RefuseWhenInitialized(engine);
            // The setting is kept in bytes: a cacheSize of 1024 is stored as 1048576. The product
            // cannot wrap only because the limit was checked at the top of the call, so that check
            // must stay ahead of this line.
            engine.settings().cloud_cache_size = cacheSize * 1024u;
            return ZAF_S_OK;
        });
}

namespace {

// The operand ", list_type=NAME(n), item='...'" or ", item=NULL".
struct ListArgument {
    std::int32_t list_type;
    // Borrowed from the caller for the trace statement; may be null.
    const char* item;
};

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const ListArgument& argument)
{
    stream << ", list_type=" << zafsdk::zaf_list_type_to_string(argument.list_type) << "("
           << argument.list_type << "), ";
    return stream << zafsdk::TextArgument{"item", argument.item};
}

}  // namespace

ZAF_EXPORT _zaf_error_t ZAF_AddToList(_zaf_engine_t engine, _zaf_list_type_t list_type,
                                      const char* item)
{
    const std::int32_t list = zafsdk::PassedValue(list_type);
    return SettingsCall(engine, "ZAF_AddToList",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_AddToList" << ListArgument{list, item};
        },
        [&](Engine& engine) -> CallResult {
            // Must precede the std::string built from item below, which may not be constructed
            // from a null pointer. Being first, it also decides the error when the engine is
            // initialised as well. An empty item is let through here.
            if (!item)
                RefuseArgument("item must not be NULL");
            RefuseWhenInitialized(engine);
            // Checked before the ANTI_SPAM test, so a bad list type is reported even while that
            // option is off.
            if (list < 0 || list >= zafsdk::kListCount)
                RefuseArgument("Invalid/unknown list type: ", list);
            // With ANTI_SPAM off the item is not stored for later: the caller has to enable the
            // option first and add the item again.
            if (AntiSpamOff(engine))
                return CallResult::WithoutExitLine(ZAF_E_SERVICE_DISABLED);
            // ZAF_S_FALSE passes on that AddListItem returned false; it is not an error code.
            return zafsdk::AddListItem(engine.settings(), list, std::string(item)) ? ZAF_S_OK
                                                                                   : ZAF_S_FALSE;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_SetProxySettings(_zaf_engine_t engine, const char* host, int port,
                                             const char* login, const char* password,
                                             _zaf_proxy_auth_t authType)
{
    const int auth_type = zafsdk::PassedValue(authType);
    return SettingsCall(engine, "ZAF_SetProxySettings",
        [&](orx::ITracer* tracer) {
            // Only whether a password was given is written, never its text, while host and login
            // appear in clear. The port is shown as its low 16 bits: -1 is traced as 65535 and
            // 73616 as 8080, although the body passes on the full int.
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_SetProxySettings; host: " << (host ? host : "NULL")
                << " port: " << static_cast<std::uint32_t>(static_cast<std::uint16_t>(port))
                << " login: " << (login ? login : "<not set>")
                << " password: " << (password ? "<hidden>" : "<not set>")
                << " authType: " << AuthTypeName(auth_type);
        },
        [&](Engine& engine) -> CallResult {
            // Null and empty are refused alike, so an empty host cannot be used to remove a proxy
            // set earlier.
            if (!host || !*host)
                RefuseArgument("host must not be empty");
            // Login and password may be null here and are passed on that way.
            engine.settings().proxy.Set(host, port, login, password, auth_type);
            return ZAF_S_OK;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_GetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t* enable,
                                                       const char** pBackupFolder)
{
    // The traced name is shorter than the exported one; search logs for ZAF_GetDatabasesBackup.
    // The call uses the write lock although it is a getter, so two callers cannot be inside
    // HandOutBackupFolder through it at once.
    return SettingsCall(engine, "ZAF_GetDatabasesBackup",
        [](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_GetDatabasesBackup";
        },
        [&](Engine& engine) -> CallResult {
            // Both pointers are checked before either is written, so a refused call leaves the
            // caller's variables alone. With both null, pBackupFolder is the one reported.
            if (!pBackupFolder)
                RefuseArgument("pBackupFolder is null");
            if (!enable)
                RefuseArgument("enable is null");
            // Held across both reads, so the switch and the folder belong to the same state.
            std::lock_guard<std::recursive_mutex> guard(engine.update_mutex());
            *enable = engine.backup_enabled() ? 1 : 0;
            *pBackupFolder = engine.HandOutBackupFolder();
            return ZAF_S_OK;
        });
}

ZAF_EXPORT _zaf_error_t ZAF_SetDatabasesBackupSettings(_zaf_engine_t engine, uint16_t enable,
                                                       const char* backupFolder)
{
    // As in the getter, the traced name lacks the "Settings" ending of the exported one.
    return SettingsCall(engine, "ZAF_SetDatabasesBackup",
        [&](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_SetDatabasesBackup, enable=" << (enable ? "true" : "false")
                << " backupFolder=" << (backupFolder ? "\"" : "")
                << (backupFolder ? backupFolder : "NULL") << (backupFolder ? "\"" : "");
        },
        [&](Engine& engine) -> CallResult {
            // Only 0 and 1 are valid, though the trace line shows any nonzero value as "true".
            if (enable > 1)
                RefuseArgument("enable parameter has invalid value");
            // A null and an empty folder both select the "updater" default, but the test for an
            // unchanged setting further down treats them differently.
            const bool folder_given = backupFolder && *backupFolder;
            const std::string candidate =
                folder_given ? std::string(backupFolder)
                             : qd_sdk::JoinUtf8Path(engine.bases_dir(), "updater");
            // The automatic update reads the folder and the switch under the same mutex.
            std::lock_guard<std::recursive_mutex> guard(engine.update_mutex());
            // Switching off ignores the folder argument and does not call SetBackupPath.
            if (!enable) {
                if (!engine.backup_enabled())
                    return ZAF_S_FALSE;
                engine.SetBackupEnabled(false);
                return ZAF_S_OK;
            }
            // With backup already on, a null folder means "keep the current one" and a folder
            // equal to the current one changes nothing; both give ZAF_S_FALSE. An empty string
            // goes on to set the default folder and gives ZAF_S_OK, even if that folder was
            // already in use.
            if (engine.backup_enabled() &&
                (!backupFolder || (folder_given && engine.backup_folder() == backupFolder)))
                return ZAF_S_FALSE;
            // The path is set before the switch, so if setting it throws, a backup that was off is
            // not turned on.
            engine.SetBackupPath(candidate);
            engine.SetBackupEnabled(true);
            return ZAF_S_OK;
        });
}
