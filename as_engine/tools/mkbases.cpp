// mkbases: writes test databases in the system's own formats.
//
//   mkbases base <base-file> [--pid <n>] [--plugin <kind>:<library-name>]...
//                [--working-dir <folder>] [--section <id>:<file>]...
//       A section file whose section 0x300001 holds the plugin-information list: one entry per
//       --plugin (its library kind and unpacked file name), then the working folder entry.
//       --section adds a section holding a file's bytes (ids as 0x300002 or 3145730).
//   mkbases update <folder> [--plugin <kind>:<library-file>[:<squeezed-name>]]...
//                  [--working-dir <folder>]
//       An update folder: each library squeezed into the folder under its squeezed name
//       (default: its file name and ".sqz"), and "ubllist_nix.set.dpx" whose one file is the
//       list naming them (kind, squeezed name, file name of the library).
//   mkbases squeeze <container> <file>...       a container with one record per file
//   mkbases squeeze-memory <container> <file>   a container with the file as record "memdata"
//
// Kinds are numbers or names: filtration 1, rft 2, qls 3, dns-resolver 4, loader 5,
// cp-convert 8, lemnis 9, engine 16. Exit status 0 on success, 1 when a file cannot be written
// or read, 2 for a bad command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ZUtils/fs_utils.h"
#include "ZUtils/squeeze.h"
#include "ZUtils/zaf_error.h"
#include "fstorage/fstorage.h"
#include "plugin_info/zaf_dll_info.h"

namespace {

// Turns a command line into one of four kinds of output. Run hands the arguments to Parse, which
// checks them and fills a Request before a file is read or written, and then passes the Request to
// the writer for its command. The base and update writers both take the encoded list from
// EncodeList, with or without squeezed names. Errors travel up to Run as exceptions, and Run alone
// turns them into a message and an exit status.
const char kUsage[] =
    "usage: mkbases base <base-file> [--pid <n>] [--plugin <kind>:<library-name>]...\n"
    "                    [--working-dir <folder>] [--section <id>:<file>]...\n"
    "       mkbases update <folder> [--plugin <kind>:<library-file>[:<squeezed-name>]]...\n"
    "                    [--working-dir <folder>]\n"
    "       mkbases squeeze <container> <file>...\n"
    "       mkbases squeeze-memory <container> <file>\n"
    "kinds: filtration 1, rft 2, qls 3, dns-resolver 4, loader 5, cp-convert 8, lemnis 9, engine 16\n";

// Filled by ParsePlugin for both commands. For base, squeezed_name still gets its default, but
// EncodeList leaves it out.
struct Plugin {
    std::int32_t kind = 0;
    std::string library;  // the unpacked file name (base) or the library file to squeeze (update)
    std::string squeezed_name;
};

// Once through ParseSection, the id is neither 0 nor that of the list's own section.
struct ExtraSection {
    std::uint32_t id = 0;
    std::string file;
};

// Parse accepts an option only for a command that uses it, so fields belonging to other commands
// keep their defaults.
struct Request {
    std::string command;
    std::string target;
    std::vector<std::string> files;
    std::vector<Plugin> plugins;
    std::vector<ExtraSection> sections;
    std::string working_dir;
    // Set apart from working_dir because an empty folder given on the command line still yields an
    // entry in the list.
    bool has_working_dir = false;
    // Stays 0 without --pid; WriteBase passes its address either way.
    std::uint32_t pid = 0;
};

// An empty text means that the usage alone is printed, with no message above it.
class UsageError {
public:
    explicit UsageError(std::string text) : text(std::move(text)) {}
    std::string text;
};

class Failure {
public:
    explicit Failure(std::string text) : text(std::move(text)) {}
    std::string text;
};

// Base 0 lets the prefix decide: 0x300002 and 3145730 give the same id, and a leading 0 means
// octal, so 010 is 8.
std::uint32_t ParseNumber(const std::string& text, const char* what)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // Empty text must be tested by itself, since it converts to 0 with nothing left over. The
    // minus sign too: strtoull accepts it and wraps, so -18446744073709551615 would come back as
    // 1.
    if (text.empty() || *end != '\0' || errno != 0 || value > 0xFFFFFFFFull || text[0] == '-')
        throw UsageError(std::string("bad ") + what + ": " + text);
    return static_cast<std::uint32_t>(value);
}

// Names are tried first and anything else must be a number, so "loader" and "5" both give 5. A
// misspelt name ends in ParseNumber and is reported as a bad library kind.
std::int32_t ParseKind(const std::string& text)
{
    const std::pair<const char*, std::int32_t> names[] = {
        {"filtration", kLibraryFiltration}, {"rft", kLibraryRft},       {"qls", kLibraryQls},
        {"dns-resolver", kLibraryDnsResolver}, {"loader", kLibraryLoader}, {"cp-convert", kLibraryCpConvert},
        {"lemnis", kLibraryLemnis},           {"engine", kLibraryEngine}};
    for (const auto& [name, kind] : names) {
        if (text == name)
            return kind;
    }
    return static_cast<std::int32_t>(ParseNumber(text, "library kind"));
}

// "libs/libloader.so" gives "libloader.so"; a path without a slash comes back whole.
std::string BaseName(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// <kind>:<library>[:<squeezed-name>]
Plugin ParsePlugin(const std::string& text, bool squeezed_name_allowed)
{
    // The first colon ends the kind. In "loader:libs/libloader.so:core.dpx" it is at 6, leaving
    // "libs/libloader.so:core.dpx" to be split again below.
    const std::string::size_type first = text.find(':');
    if (first == std::string::npos || first + 1 == text.size())
        throw UsageError("bad --plugin: " + text);
    Plugin plugin;
    plugin.kind = ParseKind(text.substr(0, first));
    std::string rest = text.substr(first + 1);
    const std::string::size_type second = rest.find(':');
    if (second != std::string::npos) {
        // For base a second colon is an error, not part of the file name; for update a name must
        // follow it.
        if (!squeezed_name_allowed || second + 1 == rest.size())
            throw UsageError("bad --plugin: " + text);
        plugin.squeezed_name = rest.substr(second + 1);
        rest = rest.substr(0, second);
    }
    plugin.library = rest;
    // An empty name can only mean that none was given, as an empty one after the colon was refused
    // above. "libs/libloader.so" then gets "libloader.so.sqz", without its folder.
    if (plugin.squeezed_name.empty())
        plugin.squeezed_name = BaseName(plugin.library) + ".sqz";
    return plugin;
}

// Only the first colon splits, so the file's path may itself contain colons.
ExtraSection ParseSection(const std::string& text)
{
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size())
        throw UsageError("bad --section: " + text);
    ExtraSection section{ParseNumber(text.substr(0, colon), "section id"), text.substr(colon + 1)};
    // WriteBase fills the list's section itself, so an extra section may not take that id, however
    // it is written: 0x300001 and 3145729 are both refused.
    if (section.id == 0 || section.id == kPluginInfoSectionId)
        throw UsageError("bad --section id: " + text);
    return section;
}

// The command and target are taken by position and the rest in a loop. What an argument may be
// depends on the command, so the command must be known before the loop starts.
Request Parse(int argc, char** argv)
{
    if (argc < 3)
        throw UsageError("");
    Request request;
    request.command = argv[1];
    request.target = argv[2];
    const bool base = request.command == "base";
    const bool update = request.command == "update";
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that comes last has no value; it then matches no branch that needs one and
        // ends as an unexpected argument.
        const bool has_value = i + 1 < argc;
        if ((base || update) && argument == "--plugin" && has_value) {
            request.plugins.push_back(ParsePlugin(argv[++i], update));
        } else if ((base || update) && argument == "--working-dir" && has_value) {
            request.working_dir = argv[++i];
            request.has_working_dir = true;
        } else if (base && argument == "--pid" && has_value) {
            request.pid = ParseNumber(argv[++i], "project id");
        } else if (base && argument == "--section" && has_value) {
            request.sections.push_back(ParseSection(argv[++i]));
        } else if ((request.command == "squeeze" || request.command == "squeeze-memory") &&
                   argument.rfind("--", 0) != 0) {
            // The search is held to position 0, so names that start with "--" are refused as
            // options while "a--b" passes as a file.
            request.files.push_back(argument);
        } else {
            throw UsageError("unexpected argument: " + argument);
        }
    }
    if (request.command == "squeeze" && request.files.empty())
        throw UsageError("squeeze needs at least one file");
    if (request.command == "squeeze-memory" && request.files.size() != 1)
        throw UsageError("squeeze-memory needs exactly one file");
    // Reached with an unknown command only when nothing follows the target; otherwise the loop has
    // already refused the first extra argument.
    if (!base && !update && request.command != "squeeze" && request.command != "squeeze-memory")
        throw UsageError("unknown command: " + request.command);
    return request;
}

// Binary mode keeps the bytes unchanged. An empty file gives an empty string, not a Failure.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- The list ---------------------------------------------------------------------------------

std::int64_t AppendTo(const void* bytes, std::uint64_t length, void* out)
{
    // The untyped pointer is the string that EncodeList passes to Encode. Appending keeps what
    // earlier calls delivered.
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return static_cast<std::int64_t>(length);
}

// Expects one of the two name indexes; the squeezed one is tested for, and any other is handled as
// the unsqueezed name. The choice must be selected before the text is fetched, because the pointer
// is used without a check.
void AddName(hvn::ZafDllInfoItems& items, std::int32_t index, const std::string& name, const ZafAllocator* allocator)
{
    hvn::ZafDllInfoItem item(allocator);
    item.SetChoice(index);
    hvn::OctetString* text = index == kDllItemSqueezeName ? item.p_squeezeName() : item.p_unsqueezeName();
    if (text->Assign(name.c_str(), static_cast<std::int32_t>(name.size())) != ZAF_OK)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    items.Append(item);
}

// Entries follow the command line, with the working folder last. For update,
// "loader:libs/libloader.so" becomes kind 5, squeezed name "libloader.so.sqz" and unsqueezed name
// "libloader.so"; for base the squeezed name is absent. With no plugins and no folder, an empty
// list is encoded.
std::string EncodeList(const Request& request, bool with_squeezed_names)
{
    const ZafAllocator* allocator = get_default_allocator();
    hvn::ZafDllInfoList list(allocator);
    for (const Plugin& plugin : request.plugins) {
        hvn::ZafDllInfoFull entry(allocator);
        entry.SetChoice(kDllInfoAttributes);
        // A reference into the entry, so the items added here belong to it; the entry joins the
        // list only once it is complete.
        hvn::ZafDllInfoItems& items = *entry.p_dllInfo();
        hvn::ZafDllInfoItem kind(allocator);
        kind.SetChoice(kDllItemLibraryId);
        kind.p_libraryId()->SetChoice(plugin.kind);
        items.Append(kind);
        if (with_squeezed_names)
            AddName(items, kDllItemSqueezeName, plugin.squeezed_name, allocator);
        // The library may be a path on the machine running the tool; the list gets only its file
        // name.
        AddName(items, kDllItemUnsqueezeName, BaseName(plugin.library), allocator);
        list.Append(entry);
    }
    if (request.has_working_dir) {
        hvn::ZafDllInfoFull entry(allocator);
        entry.SetChoice(kDllInfoWorkingDir);
        const std::string& folder = request.working_dir;
        if (entry.p_workingDir()->Assign(folder.c_str(), static_cast<std::int32_t>(folder.size())) != ZAF_OK)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        list.Append(entry);
    }
    std::string bytes;
    if (!list.Encode(AppendTo, &bytes).done())
        throw Failure("cannot encode the plugin list");
    return bytes;
}

// ---- The commands -----------------------------------------------------------------------------

struct StorageRelease {
    // Lets unique_ptr release the storage on every way out of WriteBase, including exceptions
    // thrown while sections are being added.
    void operator()(fstorage_storage* storage) const { fstorage_release(storage); }
};

// The message takes its reason from the storage, which must therefore still be alive here. The id
// is printed in decimal: 0x300002 appears as 3145730.
void AddSection(fstorage_storage* storage, std::uint32_t id, const std::string& bytes)
{
    fstorage_section* section = fstorage_get_section(storage, id);
    if (!section || fstorage_section_write(section, bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0)
        throw Failure("cannot add section " + std::to_string(id) + ": " + fstorage_error_text(storage));
}

// The target is emptied before the extra files are read, so when one of those is unreadable the
// target's old contents are already gone.
void WriteBase(const Request& request)
{
    // A new file every time: the storage starts empty and the save renames it into place.
    const int descriptor = ::open(request.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throw Failure("cannot create " + request.target + ": " + std::strerror(errno));
    ::close(descriptor);
    std::unique_ptr<fstorage_storage, StorageRelease> storage(fstorage_create(nullptr));
    if (!storage || fstorage_connect(storage.get(), request.target.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE,
                                     &request.pid) != 0)
        throw Failure("cannot open " + request.target);
    AddSection(storage.get(), kPluginInfoSectionId, EncodeList(request, false));
    for (const ExtraSection& section : request.sections)
        AddSection(storage.get(), section.id, ReadFileBytes(section.file));
    // Closing is where the save can fail, so its result decides the exit status. The storage is
    // released only afterwards, by unique_ptr, which keeps the error text readable here.
    if (fstorage_close(storage.get()) != 0)
        throw Failure("cannot write " + request.target + ": " + fstorage_error_text(storage.get()));
}

// Serves the squeeze command with all its files and WriteUpdate with one library per container.
// Records come out in the order of the files.
void SqueezeFiles(const std::string& container, const std::vector<std::string>& files)
{
    const ZafAllocator* allocator = get_default_allocator();
    hvn::array<hvn::OctetString> paths(allocator);
    for (const std::string& file : files)
        paths.Append(hvn::OctetString(allocator, file.c_str()));
    zaf_sqz::PrintfTracer tracer;
    if (zaf_sqz::SqueezeFiles(allocator, paths, container.c_str(), &tracer) != 0)
        throw Failure("cannot squeeze into " + container);
}

// Takes bytes rather than a path, so WriteUpdate can store the encoded list without writing it to
// a temporary file first.
void SqueezeMemory(const std::string& container, const std::string& bytes)
{
    zaf_sqz::PrintfTracer tracer;
    if (zaf_sqz::SqueezeMemory(get_default_allocator(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               container.c_str(), &tracer) != 0)
        throw Failure("cannot squeeze into " + container);
}

// The folder must exist before anything is squeezed into it. The list goes in last, so a library
// that cannot be squeezed stops the run before a list naming it is written.
void WriteUpdate(const Request& request)
{
    if (create_output_directory(get_default_allocator(), request.target.c_str()) != ZAF_OK)
        throw Failure("cannot create the folder " + request.target);
    // One path buffer serves each container in turn and then the list.
    TEString<char> path(get_default_allocator());
    for (const Plugin& plugin : request.plugins) {
        join_path(request.target.c_str(), plugin.squeezed_name.c_str(), path);
        SqueezeFiles(path.c_str(), {plugin.library});
    }
    UpdateListPath(request.target.c_str(), path);
    SqueezeMemory(path.c_str(), EncodeList(request, true));
}

// The three exception types are caught separately because each carries its message differently and
// a bad command line has its own status.
int Run(int argc, char** argv)
{
    try {
        const Request request = Parse(argc, argv);
        // The last branch can only be squeeze-memory: Parse has refused unknown commands and made
        // sure that exactly one file is there for files[0].
        if (request.command == "base")
            WriteBase(request);
        else if (request.command == "update")
            WriteUpdate(request);
        else if (request.command == "squeeze")
            SqueezeFiles(request.target, request.files);
        else
            SqueezeMemory(request.target, ReadFileBytes(request.files[0]));
        return 0;
    } catch (const UsageError& error) {
        if (!error.text.empty())
            std::fprintf(stderr, "mkbases: %s\n", error.text.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const Failure& error) {
        std::fprintf(stderr, "mkbases: %s\n", error.text.c_str());
        return 1;
    } catch (const ZAFErrorException& error) {
        std::fprintf(stderr, "mkbases: %s\n", error.GetErrorName());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv);
}
