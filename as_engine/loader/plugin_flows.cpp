// The two flows that find the plugin library: through the records of a base file, or through
// the plugin list of an update folder, whose plugin is unpacked into a temporary folder first.
#include <exception>
#include <memory>

#include "ZUtils/fs_utils.h"
#include "ZUtils/squeeze.h"
#include "ZUtils/zaf_error.h"
#include "loader_guard.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "path_text.h"
#include "plugin_info/zaf_dll_info.h"
#include "zaf_loader/loader_ids.h"
#include "zaf_loader_base.h"

namespace zaf_engine::loader {
namespace {

using PluginAttributes = hvn::SequenceOF<hvn::ZafDllInfoItem>;

// A copy made through the loader's allocation record, given back with it.
class AllocatedText {
public:
    // The copy can fail, so the text is checked before the object counts as built. A throw here
    // means the destructor never runs, and no null text is given to zaf_allocator_free.
    AllocatedText(const ZafAllocator* allocation, const char* text)
        : allocation_(allocation), text_(zaf_allocator_strdup_opt(allocation, text))
    {
        if (!text_)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    }
    // Two copies would both free the same block, so copying is off.
    AllocatedText(const AllocatedText&) = delete;
    AllocatedText& operator=(const AllocatedText&) = delete;
    ~AllocatedText() { zaf_allocator_free(allocation_, text_); }

    const char* get() const { return text_; }

private:
    // Borrowed, not owned: the allocation record must outlive this object, because the destructor
    // frees through it.
    const ZafAllocator* allocation_;
    char* text_;
};

// The text of an octet string; one without a buffer is empty.
const char* TextOf(const hvn::OctetString* text)
{
    // A null string object also becomes "", so callers may pass an optional attribute unchecked.
    return text ? text->c_str() : "";
}

// The first entry with a folder wins and later entries are not read. The result comes from an
// entry of the list, so it is to be used while the list lives.
const hvn::OctetString* FirstWorkingDir(const PluginInfoList& list)
{
    for (const hvn::ZafDllInfoFull& entry : list)
        if (const hvn::OctetString* folder = entry.p_workingDir())
            return folder;
    return nullptr;
}

// The outcome is given twice: the bool for the caller's branch, and the framework's own code in
// `result`, which the caller may pass on or replace.
bool ToUtf16(const orx::string8_t& text, orx::string_t& out, orx::result_t& result)
{
    result = orx::text::Utf8ToUtf16(text.begin(), text.end(), out, 0);
    return orx::Succeeded(result);
}

}  // namespace

void CZafLoaderBase::TraceError(const char* text, const char* more) const
{
    // `more` is optional; a null one is left out of the line, not streamed.
    if (more)
        ORX_TRACE(GetTracer(), orx::kTraceError) << text << more;
    else
        ORX_TRACE(GetTracer(), orx::kTraceError) << text;
}

// Shared body of the base and update readers, which differ only in `reader` and the failure line.
// Utf8PathText may throw std::bad_alloc here; the guard around the calling flow turns that into a
// result.
orx::result_t CZafLoaderBase::ExtractPluginInfo(PluginListReader reader, const char16_t* path,
                                                PluginInfoList& list, const char* failure_line)
{
    const orx::string8_t utf8_path = Utf8PathText(path);
    const int code = reader(allocation_, utf8_path.c_str(), list);
    // Zero is the reader's only success. Any other code is merged into the loader's failure value:
    // 3 becomes 0xA0000003.
    if (code != 0) {
        TraceError(failure_line);
        return LoaderFailure(static_cast<std::uint32_t>(code));
    }
    return kLoaderSuccess;
}

orx::result_t CZafLoaderBase::ExtractPluginInfoFromBase(const char16_t* base_path,
                                                        PluginInfoList& list)
{
    return ExtractPluginInfo(LoadDllInfoFromBase, base_path, list,
                             "Error while extract plugin info from base");
}

orx::result_t CZafLoaderBase::ExtractPluginInfoFromUpdate(const char16_t* update_folder,
                                                          PluginInfoList& list)
{
    return ExtractPluginInfo(LoadDllInfoFromUpdate, update_folder, list,
                             "Error while extract plugin info from update");
}

orx::result_t CZafLoaderBase::CreateFromBase(const PluginBaseArgs* args, orx::clsid_t class_id,
                                             orx::IObject** out) noexcept
{
    // plugin_folder may be null and is therefore not checked. The checks cannot throw, so they
    // stand before the guard; everything that can throw runs inside it, as this method is
    // noexcept.
    if (!out || !args || !args->base_path)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation("CreateFromBase",
                                [&] { return CreateFromBaseFlow(args, class_id, out); });
}

orx::result_t CZafLoaderBase::CreateFromBaseFlow(const PluginBaseArgs* args,
                                                 orx::clsid_t class_id, orx::IObject** out)
{
    // The list and the attributes stay alive until the path is built, because file_name and
    // working_dir are pointers obtained from them.
    PluginInfoList list(allocation_);
    orx::result_t result = ExtractPluginInfoFromBase(args->base_path, list);
    if (orx::Failed(result))
        return result;
    PluginAttributes attributes(allocation_);
    // Without a plugin record there is nothing to load: code 203 gives 0xA00000CB.
    if (!FindLoaderDllInfo(list, attributes)) {
        TraceError("No information about ZAF-Engine plugin");
        return LoaderFailure(kNoPluginInfo);
    }
    const hvn::OctetString* file_name = nullptr;
    // The first unpacked name ends the search, unlike in LoadLoaderFromUpdate, where a later
    // attribute can replace an earlier one.
    for (const hvn::ZafDllInfoItem& attribute : attributes) {
        if ((file_name = attribute.p_unsqueezeName()))
            break;
    }

    orx::string8_t folder;
    // The caller's folder takes priority; the folder recorded in the base file is looked up only
    // when none was given.
    if (args->plugin_folder) {
        folder = Utf8PathText(args->plugin_folder);
    } else if (const hvn::OctetString* working_dir = FirstWorkingDir(list)) {
        folder = orx::string8_t(TextOf(working_dir));
    } else {
        TraceError("No information about ZAF-Engine plugin working dir");
        return LoaderFailure(kNoPluginInfo);
    }
    // An empty folder has no last character: the indexed access throws, as it should.
    const char last = folder.at(folder.size() - 1);
    // Either kind of slash counts as a separator, so none is doubled: "/opt/av" and "/opt/av/"
    // with "p.so" both give "/opt/av/p.so".
    orx::string8_t path(folder);
    if (last != '/' && last != '\\')
        path.append(1, '/');
    path.append(orx::string8_t(TextOf(file_name)));

    orx::string_t wide_path;
    // The conversion's own code is returned as it is, without LoaderFailure, since framework codes
    // pass through unchanged.
    if (!ToUtf16(path, wide_path, result)) {
        TraceError("Error during string converstion");
        return result;
    }
    // `out` is handed on only here, so each earlier failure leaves the caller's pointer as it was.
    return CreateDllInstance(wide_path.c_str(), class_id, out);
}

// The class id is ignored: this flow makes the engine compiler whatever the caller asks for.
orx::result_t CZafLoaderBase::CreateFromUpdate(const PluginUpdateArgs* args, orx::clsid_t,
                                               orx::IObject** out) noexcept
{
    if (!out || !args || !args->update_folder || !args->temp_folder)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation("CreateFromUpdate",
                                [&] { return CreateFromUpdateFlow(args, out); });
}

orx::result_t CZafLoaderBase::CreateFromUpdateFlow(const PluginUpdateArgs* args,
                                                   orx::IObject** out)
{
    PluginInfoList list(allocation_);
    // On failure two lines are traced: the reader's line from ExtractPluginInfo, then the one
    // below.
    orx::result_t result = ExtractPluginInfoFromUpdate(args->update_folder, list);
    if (orx::Failed(result)) {
        TraceError("Error while extracting information from update");
        return result;
    }
    result = LoadLoaderFromUpdate(args, list, out);
    if (orx::Failed(result))
        TraceError("Error while extracting loader library from update");
    return result;
}

// Works in three steps that depend on each other: pick the packed and unpacked names, unpack into
// the temporary folder, then load the unpacked file.
orx::result_t CZafLoaderBase::LoadLoaderFromUpdate(const PluginUpdateArgs* args,
                                                   const PluginInfoList& list,
                                                   orx::IObject** out)
{
    PluginAttributes attributes(allocation_);
    if (!FindLoaderDllInfo(list, attributes)) {
        TraceError("No information about ZAF-Engine plugin");
        return LoaderFailure(kNoPluginInfo);
    }
    // A later attribute of a kind replaces the one kept, until both kinds are known.
    const hvn::OctetString* squeezed_name = nullptr;
    const hvn::OctetString* plugin_name = nullptr;
    // For packed s1, packed s2, unpacked u1, packed s3 the result is s2 and u1: s2 replaces s1,
    // and the loop ends at u1 before s3 is read.
    for (const hvn::ZafDllInfoItem& attribute : attributes) {
        if (const hvn::OctetString* name = attribute.p_squeezeName())
            squeezed_name = name;
        else if (const hvn::OctetString* name = attribute.p_unsqueezeName())
            plugin_name = name;
        if (squeezed_name && plugin_name)
            break;
    }
    // Both names are needed: one finds the packed file in the update folder, the other names the
    // file to write and load.
    if (!squeezed_name || !plugin_name) {
        TraceError("Incorrect data in archive with plugins information");
        return LoaderFailure(kNoPluginInfo);
    }

    // Declared outside the try block because the load after it needs the path.
    orx::string_t plugin_path;
    // This inner try keeps unpacking errors from the outer guard, so that they get their own line,
    // and a standard exception here gives ZAF_ERROR_UNSPECIFIED instead of the guard's
    // ZAF_ERROR_NO_MEMORY.
    try {
        const orx::string8_t update_folder = Utf8PathText(args->update_folder);
        const AllocatedText squeezed_copy(allocation_, TextOf(squeezed_name));
        TEString<char> squeezed_path(allocation_);
        join_path(update_folder.c_str(), squeezed_copy.get(), squeezed_path);

        const AllocatedText plugin_copy(allocation_, TextOf(plugin_name));
        const orx::string8_t temp_folder = Utf8PathText(args->temp_folder);
        zaf_sqz::ZAFSqueezeTracer tracer;
        // Must finish before the load below, which opens the file written here. No result is read:
        // a failure is seen only as an exception, which skips the load.
        zaf_sqz::unsqueeze_via_remove_rename(allocation_, squeezed_path.c_str(),
                                             temp_folder.c_str(), plugin_copy.get(), &tracer);

        // Joined from the same folder and name that were given to the unpacking, so it leads to
        // the unpacked file.
        TEString<char> joined(allocation_);
        join_path(temp_folder.c_str(), plugin_copy.get(), joined);
        orx::result_t converted;
        // Unlike in the base flow, the conversion's own code is dropped and the caller gets
        // ZAF_ERROR_INVALID_ARGUMENT.
        if (!ToUtf16(orx::string8_t(joined.c_str()), plugin_path, converted)) {
            TraceError("Error during tempLoaderDir string conversion");
            return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
        }
    } catch (const ZAFErrorException& e) {
        TraceError("Something happened while unsqueezing data from update", e.GetErrorName());
        return LoaderFailure(static_cast<std::uint32_t>(e.code()));
    } catch (const std::exception& e) {
        TraceError("Something happened while unsqueezing data from update", e.what());
        return LoaderFailure(ZAF_ERROR_UNSPECIFIED);
    }

    // Runs outside the try block, so an exception from the load goes to the guard and is not
    // reported as an unpacking error.
    const orx::result_t result =
        CreateDllInstance(plugin_path.c_str(), kEngineCompilerClassId, out);
    if (orx::Failed(result)) {
        TraceError("Zaf engine loader interface creation failed");
        return result;
    }
    // Any success code of CreateDllInstance becomes kLoaderSuccess here, whereas the base flow
    // returns the code itself.
    return kLoaderSuccess;
}

}  // namespace zaf_engine::loader
