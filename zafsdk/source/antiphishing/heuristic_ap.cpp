/*
 * Builds and runs the heuristic engine in two phases. Construct goes through LoadModule, which
 * opens the database, makes a private copy of the module, compares the copy's digest with the
 * listed one, and only then loads it and obtains the engine interface. Check opens a session on
 * that engine, and RunCheck feeds it the message's text, URLs and parts before asking for the
 * result. The module handle and both engine references are members written during construction and
 * only read by Check, so Construct must succeed first. ReleaseModule undoes the loading, after a
 * failed Construct as well as in the destructor.
 */
#include "zafsdk/source/antiphishing/heuristic_ap.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

#include "oem/helpers/qd_sdk/loaded_module.h"
#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/dl.h"
#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/exception_mapping.h"
#include "orx/filesystem.h"
#include "orx/query_interface_cast.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "zafsdk/source/antiphishing/bases_files.h"
#include "zafsdk/source/antiphishing/engine_creation.h"
#include "zafsdk/source/antiphishing/module_files.h"
#include "zafsdk/source/antiphishing/part_stream.h"

namespace zafsdk {
namespace {

constexpr const char* kHeuristicApSource = "zafsdk/source/antiphishing/heuristic_ap";
constexpr const char* kDatabaseFile = "apu14.dat";
constexpr const char* kModuleFile = "libheurap.so";

// The part kinds that have operations of their own.
constexpr std::int32_t kNoPart = 0;
constexpr std::int32_t kKind2Part = 2;
constexpr std::int32_t kKind6Part = 6;

std::string Utf8(const orx::string_t& text)
{
    return qd_sdk::ToUtf8String(text);
}

// "0x" and eight hexadecimal digits, then the code's text in parentheses.
std::string CodeText(orx::result_t code)
{
    // Two characters of prefix, eight digits and the closing zero make 11; code 5 gives
    // "0x00000005".
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
    return std::string(hex) + " (" + qd_sdk::ToUtf8StdString(orx::GetResultCodeText(code)) + ")";
}

// The whole file at `path` as bytes; throws RuntimeError with what failed.
std::string ReadModule(const orx::string_t& path)
{
    orx::objptr_t<orx::IIO> file;
    if (orx::Failed(OpenFileStream(path, file)))
        throw orx::RuntimeError(kHeuristicApSource, __LINE__)
            << "failed to read HeurAP engine module: " << Utf8(path).c_str();
    std::uint64_t size = 0;
    // Read takes a 32-bit count, so a larger file is refused here instead of being cut by the cast
    // below.
    if (orx::Failed(file->GetSize(&size)) || size > 0xFFFFFFFFu)
        throw orx::RuntimeError(kHeuristicApSource, __LINE__) << "failed to get HeurAP file size";
    std::string content(static_cast<std::size_t>(size), '\0');
    std::uint32_t read = 0;
    if (orx::Failed(file->Read(&content[0], static_cast<std::uint32_t>(size), &read)))
        throw orx::RuntimeError(kHeuristicApSource, __LINE__) << "failed to read HeurAP content";
    // The buffer is zero-filled beforehand, so accepting a short read would digest zero bytes that
    // are not in the file.
    if (read < size)
        throw orx::RuntimeError(kHeuristicApSource, __LINE__) << "read less than expected";
    return content;
}

}  // namespace

// Walks the list line by line and returns the first well-formed entry whose name matches exactly,
// case included; malformed lines are passed over.
std::string ListedDigest(const std::string& list, const std::string& name)
{
    constexpr std::size_t kDigits = 32;
    for (std::size_t at = 0; at < list.size();) {
        // The last line may lack a newline: find then gives npos, which min turns into the list's
        // size. For "ab\ncd" the lines are [0,2) and [3,5), and at becomes 6, which ends the loop.
        std::size_t end = std::min(list.find('\n', at), list.size());
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // At least 34 characters are needed, so that the separators at 32 and 33 exist and 34 is a
        // valid position to compare the name from. The length test must stay first.
        if (line.size() < kDigits + 2 || line[kDigits] != ' ' ||
            (line[kDigits + 1] != ' ' && line[kDigits + 1] != '*') ||
            line.compare(kDigits + 2, std::string::npos, name) != 0)
            continue;
        std::string digest = line.substr(0, kDigits);
        if (!std::all_of(digest.begin(), digest.end(),
                         [](unsigned char c) { return std::isxdigit(c) != 0; }))
            continue;
        // CheckModuleDigest yields lower case and LoadModule compares the two as plain strings, so
        // an upper-case entry would otherwise never match.
        std::transform(digest.begin(), digest.end(), digest.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return digest;
    }
    return std::string();
}

// The module is released before its copy is deleted. The path is set as soon as the temporary file
// exists, so the copy is also removed when a later step of the construction failed.
HeuristicAP::~HeuristicAP()
{
    ReleaseModule();
    if (module_copy_path_.empty())
        return;
    const orx::result_t removed = orx::filesystem::RemoveFile(module_copy_path_);
    if (orx::Failed(removed))
        ORX_TRACE(GetTracer(), orx::kTraceWarning)
            << "failed to remove file " << Utf8(module_copy_path_).c_str()
            << CodeText(removed).c_str();
}

// The engine references go first: their code lives in the module, and releasing them after dlclose
// would call into unmapped memory. A repeated call finds everything null and does nothing, which
// lets both Construct and the destructor call it.
void HeuristicAP::ReleaseModule() noexcept
{
    module_engine_.reset();
    engine_object_.reset();
    if (!module_handle_)
        return;
    void* const handle = module_handle_;
    module_handle_ = nullptr;
    if (::dlclose(handle) != 0)
        ORX_TRACE(GetTracer(), orx::kTraceWarning)
            << "failed to unload module " << Utf8(module_copy_path_).c_str();
}

// By the time the handler runs, unwinding has destroyed LoadModule's local references, so
// ReleaseModule can unload the module without leaving one of them behind. The copy stays on disk
// until the destructor.
orx::result_t HeuristicAP::Construct(const AntiPhishingParams* params)
{
    try {
        if (!params || !params->basesDirectory)
            throw orx::ResultCodeException(kHeuristicApSource, __LINE__, orx::eInvalidArg)
                << "no databases directory";
        LoadModule(params->basesDirectory);
        return orx::sOk;
    } catch (...) {
        ReleaseModule();
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError,
                                          "HeuristicAP construction failed:");
    }
}

// Throws on every failure it detects and leaves the cleanup to Construct and the destructor, which
// work from whichever members were set so far.
void HeuristicAP::LoadModule(const std::string& bases_directory)
{
    const orx::string_t bases = qd_sdk::FromUtf8(bases_directory.c_str());
    const std::string core = qd_sdk::JoinUtf8Path(qd_sdk::ToUtf8String(bases), kCoreFolder);
    const std::string database_path = qd_sdk::JoinUtf8Path(core, kDatabaseFile);
    const std::string module_path = qd_sdk::JoinUtf8Path(core, kModuleFile);

    const orx::objptr_t<crateio::ICrateIO> crate_io = LocateCrateIO(GetServiceLocator());
    orx::objptr_t<orx::IIO> file;
    // The database is opened before the copy is made, so a missing one fails without a temporary
    // file being created.
    const orx::result_t opened = OpenFileStream(qd_sdk::FromUtf8StdString(database_path), file);
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kHeuristicApSource, __LINE__, opened)
            << "failed to open file: " << database_path.c_str();
    orx::objptr_t<orx::IIO> database;
    // 1: no squeeze container; the stream then holds the file's own bytes.
    orx::ThrowIfFailed(crate_io->UnpackIfPacked(file.get(), database.Ref()), kHeuristicApSource,
                       __LINE__);

    // CreateTempFile takes the folder in this argument and replaces it with the new file's path.
    // Using the core folder puts the copy beside the original.
    orx::string_t copy_path = qd_sdk::FromUtf8StdString(core);
    const orx::result_t created = CreateTempFile(orx::string_t(u"libheurap.so"), copy_path);
    if (orx::Failed(created))
        throw orx::CheckResultFailedException(kHeuristicApSource, __LINE__, created)
            << "failed to create temp file for loading HeurAP engine";
    // Recorded before copying, so that the destructor removes the file even if the copy fails
    // halfway.
    module_copy_path_ = copy_path;
    const std::string copy = Utf8(module_copy_path_);
    // The destination already exists, created just above, so fail_if_exists has to be false; true
    // would fail on every call.
    const orx::result_t copied =
        CopyFile(qd_sdk::FromUtf8StdString(module_path), module_copy_path_, false);
    if (orx::Failed(copied))
        throw orx::CheckResultFailedException(kHeuristicApSource, __LINE__, copied)
            << "failed to copy " << module_path.c_str() << " to " << copy.c_str();

    // Only the code that the databases list is run: the copy that is loaded is the one digested.
    const std::string digest = CheckModuleDigest(module_copy_path_);
    const std::string list_path = qd_sdk::JoinUtf8Path(core, kModuleDigestList);
    const std::string listed =
        ListedDigest(qd_sdk::ReadFileToString(qd_sdk::FromUtf8StdString(list_path)), kModuleFile);
    // This test must come before the comparison: CheckModuleDigest returns an empty text when it
    // cannot read the copy, and that would equal an empty listed digest. With listed known to be
    // non-empty, an unreadable copy is refused as a mismatch.
    if (listed.empty())
        throw orx::ResultCodeException(kHeuristicApSource, __LINE__, orx::eBasesCorrupted)
            << "no digest of " << kModuleFile << " is listed in " << list_path.c_str();
    if (digest != listed)
        throw orx::ResultCodeException(kHeuristicApSource, __LINE__, orx::eBasesCorrupted)
            << "the digest of HeurAP engine " << copy.c_str() << " [" << digest.c_str()
            << "] is not the one listed in " << list_path.c_str() << " [" << listed.c_str()
            << "]";

    // Opening a shared library already runs its initialisers, so this comes after the digest
    // comparison. The handle goes straight into the member, so that ReleaseModule closes it if a
    // later step throws.
    const orx::dl::Result loaded = orx::dl::Open(&module_handle_, module_copy_path_);
    if (loaded.code != 0)
        throw orx::CheckResultFailedException(kHeuristicApSource, __LINE__,
                                              loaded.ToResultCode())
            << "failed to load HeurAP engine '" << copy.c_str() << "'";
    orx::objptr_t<heurap::IHeurApLoader> loader;
    orx::ThrowIfFailed(qd_sdk::LoadedModule::CreateInstance(
                           qd_sdk::LoadedModule{module_handle_}, GetServiceLocator(),
                           heurap::IHeurApLoader::interface_id, heurap::kLoaderClassId,
                           reinterpret_cast<void**>(loader.Ref())),
                       kHeuristicApSource, __LINE__);
    // The loader is needed only up to here; the engine object it fills in is kept as a member
    // together with the interface queried from it, and both are dropped in ReleaseModule.
    orx::ThrowIfFailed(loader->LoadDatabase(database.get(), engine_object_.Ref()),
                       kHeuristicApSource, __LINE__);
    module_engine_ = orx::query_interface_cast<heurap::IHeurApEngine>(engine_object_.get());
}

// Failures of ReadModule end as an empty text, which LoadModule rejects; a lack of memory is
// passed on, so that Construct reports it as such and not as corrupted databases.
std::string HeuristicAP::CheckModuleDigest(const orx::string_t& path)
{
    try {
        const std::string digest = qd_sdk::md5_hex(ReadModule(path));
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "Loading HeurAP engine " << Utf8(path).c_str() << " [" << digest.c_str() << "]";
        return digest;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const orx::Exception&) {
        orx::TraceCurrentException(GetTracer(), orx::kTraceError,
                                   "Failed to get MD5 digest of HeurAP engine: ");
        return std::string();
    }
}

// The engine pointer is null until Construct succeeds, which gives eNotInitialized. The caller's
// flag is written only when the whole check succeeds and otherwise keeps its old value.
orx::result_t HeuristicAP::Check(zaf_engine::CheckDetails* details, bool* is_phishing)
{
    if (!details || !is_phishing)
        return orx::eInvalidArg;
    if (!module_engine_)
        return orx::eNotInitialized;
    return orx::CallGuarded([&]() -> orx::result_t {
        const heurap::HeurApSessionParams params;
        orx::objptr_t<heurap::IHeurApSession> session;
        const orx::result_t created = module_engine_->CreateSession(&params, session.Ref());
        if (orx::Failed(created))
            return created;
        bool detected = false;
        const orx::result_t checked = RunCheck(*session, *details, detected);
        if (orx::Succeeded(checked))
            *is_phishing = detected;
        return orx::Failed(checked) ? checked : orx::sOk;
    });
}

// Fills the session first and asks for the detection and the verdict last. The first failing call
// returns its code at once, with phishing left unwritten.
orx::result_t HeuristicAP::RunCheck(heurap::IHeurApSession& session,
                                    zaf_engine::CheckDetails& details, bool& phishing)
{
    orx::result_t result = session.SetText1("");
    if (orx::Failed(result))
        return result;
    // The module sees the text up to its first zero byte.
    const std::string text(details.text.begin(), details.text.end());
    if (orx::Failed(result = session.SetText2(text.c_str())))
        return result;
    for (const orx::string8_t& entry : details.urls) {
        const char* const url = entry.c_str();
        bool reserved = false;
        if (orx::Failed(result = session.AddUrl(url, &reserved)))
            return result;
        // AddUrl gets the pointer as it is; only the trace replaces a null one, so that no null
        // string is streamed.
        ORX_TRACE(GetTracer(), orx::kTraceDebug)
            << "HeuristicAP: URL '" << (url ? url : "(null)")
            << "' is added for heuristic phishing check";
    }
    for (const zaf_engine::DetailPart& part : details.parts) {
        if (part.kind == kNoPart)
            continue;
        // Each part gets its own stream, and this reference to it is dropped at the end of the
        // iteration.
        orx::objptr_t<orx::IIO> stream;
        *stream.Ref() = PartStream::Create(part.content.begin(), part.content.end());
        // Kinds 2 and 6 are passed without attributes. Any other non-zero kind goes to AddPart
        // with placeholders for empty attributes: kind 5 with both empty becomes AddPart(" ",
        // "unknown", stream).
        if (part.kind == kKind2Part)
            result = session.AddKind2Part(stream.get());
        else if (part.kind == kKind6Part)
            result = session.AddKind6Part(stream.get());
        else
            result = session.AddPart(part.attribute1.empty() ? " " : part.attribute1.c_str(),
                                     part.attribute2.empty() ? "unknown" : part.attribute2.c_str(),
                                     stream.get());
        if (orx::Failed(result))
            return result;
    }
    bool detected = false;
    if (orx::Failed(result = session.GetDetection(&detected)))
        return result;
    heurap::HeurApVerdict verdict;
    if (orx::Failed(result = session.GetVerdict(&verdict)))
        return result;
    if (verdict.silent)
        ORX_TRACE(GetTracer(), orx::kTraceInfo) << "HeuristicAP: verdict is ignored as silent";
    // A silent verdict overrides the detection: detected true with silent true gives false, and
    // the check still succeeds.
    phishing = detected && !verdict.silent;
    return orx::sOk;
}

// On success the caller owns one reference to the engine. On failure the output pointer is not
// written, and null arguments for engine or bases_directory give eInvalidArg.
orx::result_t CreateHeuristicAP(orx::IServiceLocator* locator, IHeuristicAP** engine,
                                const char* bases_directory)
{
    static constexpr EngineCreationTexts kTexts{
        kHeuristicApSource, "failed to create HeuristicAP engine",
        "failed to get IHeuristicAPConstructor interface", "failed to construct HeuristicAP engine"};
    return CreateAntiPhishingEngine<HeuristicAP, IHeuristicAP, IHeuristicAPConstructor>(
        locator, engine, bases_directory, kTexts);
}

}  // namespace zafsdk
