/*
 * Checks URLs against URL masks loaded from the database files that a list in the core folder
 * names. Construct creates the check factory, then LoadDatabaseSet reads the list, unpacks and
 * loads each named file, and builds the factory once at the end. Check makes a checker from that
 * factory for each call. Inside loading, errors travel as exceptions; Construct and Check turn
 * them into result codes at the interface.
 */
#include "zafsdk/source/antiphishing/deterministic_ap.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "zafsdk/source/antiphishing/bases_files.h"
#include "zafsdk/source/antiphishing/engine_creation.h"
#include "zafsdk/source/antiphishing/iio_input_stream.h"
#include "zafsdk/source/tables/result_mapping.h"

namespace zafsdk {
namespace {

constexpr const char* kDeterministicApSource = "zafsdk/source/antiphishing/deterministic_ap";
// Where the argument check of Check says it is.
constexpr const char* kCheckArgumentsFile = "deterministic_ap.cpp";
constexpr int kCheckArgumentsLine = 161;

constexpr const char* kListFile = "apu.set";
constexpr const char* kTrimmed = " \t\n\v\f\r";

// The databases directory as the in-process engine passes it, UTF-8 (eInvalidArg otherwise).
orx::string_t DecodeBasesDirectory(const char* text)
{
    orx::string_t decoded;
    const char* end = text + std::strlen(text);
    if (orx::Failed(orx::text::Utf8ToUtf16(text, end, decoded, 0)))
        throw orx::ResultCodeException(kDeterministicApSource, __LINE__, orx::eInvalidArg)
            << "the databases directory is not UTF-8";
    return decoded;
}

}  // namespace

// One name a line, in the order of the list, with white space trimmed at both ends and blank lines
// dropped: "a.set\r\n\n b.set" gives "a.set" and "b.set". Duplicates are kept.
std::vector<std::string> DatabaseListNames(const std::string& list)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        const std::size_t first = list.find_first_not_of(kTrimmed, at);
        // The search for the first character does not stop at the line's end, so for a blank line
        // it finds one on a later line. Comparing with `end` rejects that.
        if (first != std::string::npos && first < end) {
            // Starts at the last character of this line. As `first` lies before `end`, the search
            // finds at least that character and not one of an earlier line.
            const std::size_t last = list.find_last_not_of(kTrimmed, end - 1);
            names.push_back(list.substr(first, last + 1 - first));
        }
        at = end + 1;
    }
    return names;
}

// Works on the text alone, component by component. "sub/a.set" and "a..b" pass, while "/a",
// "sub/../a" and ".." are refused. An embedded zero is refused too, since C functions would cut
// the path there.
bool IsNameInsideFolder(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    // `at` may equal the size, as after the slash in "sub/"; compare accepts that position and
    // sees an empty component. Without a further slash `at` becomes size + 1 and the loop ends.
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

// Nothing is thrown to the caller: the handler traces the exception and returns the code for it.
// The factory has to exist before LoadDatabaseSet, which loads into it.
orx::result_t DeterministicAP::Construct(const AntiPhishingParams* params)
{
    try {
        if (!params || !params->basesDirectory)
            throw orx::ResultCodeException(kDeterministicApSource, __LINE__, orx::eInvalidArg)
                << "no databases directory";
        bases_directory_.append(DecodeBasesDirectory(params->basesDirectory));
        // Kind 0: deterministic anti-phishing; format 0: legacy URL masks.
        check_factory_ = um::easy::CreateCheckFactory(0, 0);
        LoadDatabaseSet(params->basesDirectory);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError,
                                          "DeterministicAP construction failed:");
    }
}

void DeterministicAP::LoadDatabaseSet(const std::string& bases_directory)
{
    const std::string core = qd_sdk::JoinUtf8Path(bases_directory, kCoreFolder);
    const std::string list_path = qd_sdk::JoinUtf8Path(core, kListFile);
    // A missing list is an empty set; one that is there but cannot be read fails the load, so
    // that the databases never go unchecked unnoticed.
    std::string list;
    struct stat status {};
    // Only ENOENT and ENOTDIR count as a missing list. Another stat failure, such as a denied
    // access, goes on to the read, which then reports it.
    if (::stat(list_path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        ORX_TRACE(GetTracer(), orx::kTraceWarning)
            << "DeterministicAP: no database list " << list_path.c_str()
            << ", deterministic anti-phishing has no databases";
    else
        try {
            list = qd_sdk::ReadFileToString(Utf16Path(list_path));
        } catch (const orx::ResultCodeException& failure) {
            // Keeps the result code of the failed read and adds the path of the list to the
            // message.
            throw orx::CheckResultFailedException(kDeterministicApSource, __LINE__,
                                                  failure.GetResult())
                << "failed to read the database list " << list_path.c_str();
        }

    // Looked up even when the list is empty, so a missing service fails the load in that case as
    // well.
    const orx::objptr_t<crateio::ICrateIO> crate_io = LocateCrateIO(GetServiceLocator());
    for (const std::string& name : DatabaseListNames(list)) {
        // Names come from a data file, so they are checked before being joined to the folder; one
        // bad name fails the whole load and is not skipped.
        if (!IsNameInsideFolder(name))
            throw orx::ResultCodeException(kDeterministicApSource, __LINE__,
                                           orx::eBasesCorrupted)
                << "the name '" << name.c_str() << "' in " << list_path.c_str()
                << " leaves the core folder";
        const std::string path = qd_sdk::JoinUtf8Path(core, name);
        const orx::string_t path16 = Utf16Path(path);
        ORX_TRACE(GetTracer(), orx::kTraceDebug) << "DeterministicAP: loading " << path.c_str();

        orx::objptr_t<orx::IIO> file;
        const orx::result_t opened = OpenFileStream(path16, file);
        if (orx::Failed(opened))
            throw orx::CheckResultFailedException(kDeterministicApSource, __LINE__, opened)
                << "failed to create I/O object over file " << path.c_str();
        orx::objptr_t<orx::IIO> unpacked;
        const orx::result_t unpacking = crate_io->UnpackIfPacked(file.get(), unpacked.Ref());
        if (orx::Failed(unpacking))
            throw orx::CheckResultFailedException(kDeterministicApSource, __LINE__, unpacking)
                << "failed to unpack file " << path.c_str();
        // Each file adds its masks to the same factory. One that cannot be loaded ends the load,
        // so the engine does not go on with part of its set.
        const orx::result_t loaded =
            url_mask_status_to_result(check_factory_->Load(MakeIIOInputStream(unpacked.get())));
        if (orx::Failed(loaded))
            throw orx::CheckResultFailedException(kDeterministicApSource, __LINE__, loaded)
                << "failed to load AP base file " << path.c_str();
    }
    // Comes once, after the last file, because Check makes its checkers from the built factory.
    // With an empty list it still runs, on a factory into which nothing was loaded.
    orx::ThrowIfFailed(url_mask_status_to_result(check_factory_->Build()),
                       kDeterministicApSource, __LINE__);
}

orx::result_t DeterministicAP::Check(const char* url, bool* is_phishing)
{
    if (!url || !is_phishing) {
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << kCheckArgumentsFile << ":" << kCheckArgumentsLine
            << "(url),(bool) failed: result = 0";
        return orx::eInvalidArg;
    }
    // There is no factory until Construct has created one, so a call before that gets a code and
    // not a null dereference.
    if (!check_factory_)
        return orx::eNotInitialized;
    // The guard turns an exception from the checker into a result code. The caller's flag is
    // written last, so such an exception leaves it unchanged.
    return orx::CallGuarded([&]() -> orx::result_t {
        const std::shared_ptr<um::easy::URLCheckerI> checker = check_factory_->CreateURLChecker();
        // Only the Black verdict counts as phishing; any other verdict gives false.
        const bool black =
            checker->Check(std::string(url), nullptr).verdict == um::easy::URLVerdict::Black;
        ORX_TRACE(GetTracer(), orx::kTraceDebug) << "DeterministicAP: URL " << url
                                                 << " is checked, result: " << (black ? 1 : 0);
        *is_phishing = black;
        return orx::sOk;
    });
}

orx::result_t CreateDeterministicAP(orx::IServiceLocator* locator, IDeterministicAP** engine,
                                    const char* bases_directory)
{
    // The messages that set this engine's failures apart in the shared creation template, one for
    // each step: creating the object, getting its constructor interface and constructing it.
    static constexpr EngineCreationTexts kTexts{
        kDeterministicApSource, "failed to create DeterministicAP engine",
        "failed to get IDeterministicAPConstructor interface",
        "failed to construct DeterministicAP engine"};
    return CreateAntiPhishingEngine<DeterministicAP, IDeterministicAP,
                                    IDeterministicAPConstructor>(locator, engine,
                                                                 bases_directory, kTexts);
}

}  // namespace zafsdk
