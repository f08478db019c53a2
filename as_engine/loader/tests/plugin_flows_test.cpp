// The plugin library found through the databases: a base file's plugin list, or an update
// folder whose plugin is unpacked into a temporary folder first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "loader_fixture.h"
#include "zaf_loader/loader_ids.h"
#include "test_paths.h"

namespace {

using namespace loader_test;
using namespace zaf_engine::loader;
namespace pl = loader_test::plugin_list;

// Runs a CZafLoaderV1 against plugin lists written for the occasion and compares the result code,
// the class of the object made and the traced lines. One fixture feeds it base files through
// FromBase, the other update folders through FromUpdate; both turn their arguments into the UTF-16
// pointer structs the loader takes. Objects go back through the loader's destroy slots. Trace
// lines pile up in the shared tracer, so the table-driven tests that compare them clear it before
// each case.
class BaseFlowTest : public LoaderFixture<CZafLoaderV1> {
protected:
    orx::result_t FromBase(const std::u16string& base, const char16_t* plugin_folder,
                           orx::IObject** out)
    {
        // The struct only borrows both pointers, which is enough because it is used for this one
        // call. `plugin_folder` may be null, and the loader then looks for a working folder record
        // in the base.
        const PluginBaseArgs args{base.c_str(), plugin_folder};
        return loader->CreateEngine(&args, out);
    }

    std::u16string LoaderRecordWith(std::vector<Bytes> extra_entries)
    {
        // Puts the loader's record in front of the caller's entries. The vector is taken by value,
        // so the caller's own list stays as it was: passing one working folder gives a base with
        // two entries.
        extra_entries.insert(extra_entries.begin(),
                             pl::DllInfo({pl::LibraryId(pl::kLoaderKind),
                                          pl::UnsqueezeName("libengine_plugin.so")}));
        return Base(pl::List(extra_entries));
    }
};

TEST_F(BaseFlowTest, EachCreationSlotMakesItsClassFromTheLoaderLibrary)
{
    const std::u16string base = BaseNaming("engine_plugin");
    const PluginBaseArgs args{base.c_str(), plugin_dir.c_str()};
    // Pairs each creation slot with the class its object must report, so a slot wired to the wrong
    // class fails in its own round.
    const struct {
        orx::result_t (IZafLoader::*slot)(const PluginBaseArgs*, orx::IObject**);
        orx::clsid_t class_id;
    } cases[] = {{&IZafLoader::CreateEngine, kEngineClassId},
                 {&IZafLoader::CreateLemnis, kLemnisClassId},
                 {&IZafLoader::CreateQuarantine, kQuarantineClassId}};
    for (const auto& c : cases) {
        orx::IObject* object = nullptr;
        ASSERT_EQ((static_cast<IZafLoader*>(loader)->*c.slot)(&args, &object), kLoaderSuccess);
        EXPECT_EQ(ProbeOf(object)->ClassId(), c.class_id);
        EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
    }
    // The four destroy slots are one operation.
    for (auto slot : {&IZafLoader::DestroyObject, &IZafLoader::DestroyObject2,
                      &IZafLoader::DestroyObject3, &IZafLoader::DestroyObject4}) {
        // Every destroy slot gets a fresh object, and the entry count falling back to 0 shows that
        // this slot really gave it back and did not just report success.
        orx::IObject* object = nullptr;
        ASSERT_EQ(loader->CreateEngine(&args, &object), kLoaderSuccess);
        EXPECT_EQ((static_cast<IZafLoader*>(loader)->*slot)(object), kLoaderSuccess);
        EXPECT_EQ(loader->PluginEntryCount(), 0u);
    }
}

TEST_F(BaseFlowTest, FolderIsJoinedWithOneSlashUnlessItEndsInASeparator)
{
    const std::u16string base = BaseNaming("engine_plugin");
    const std::string dir = test_paths::kEnginePluginDir;
    // For a folder /p the loaded path is /p/libengine_plugin.so, and /p/ gives the same with no
    // second slash. A trailing backslash also counts as a separator, so nothing is added and the
    // path becomes /p\libengine_plugin.so; on Linux a backslash is an ordinary name character, so
    // no such file is found and the load fails.
    const struct {
        std::string folder;
        std::string loaded_path;
        orx::result_t expected;
    } cases[] = {
        {dir, dir + "/libengine_plugin.so", kLoaderSuccess},
        {dir + "/", dir + "/libengine_plugin.so", kLoaderSuccess},
        {dir + "\\", dir + "\\libengine_plugin.so", orx::ePlatformError},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        orx::IObject* object = nullptr;
        EXPECT_EQ(FromBase(base, Utf16(c.folder).c_str(), &object), c.expected) << c.folder;
        // The path is traced before the load is tried, so the join can be checked for the failing
        // case too.
        EXPECT_TRUE(services.Traced(orx::kTraceDebug, "Loading library: " + c.loaded_path))
            << services.tracer.joined();
        if (object)
            loader->DestroyObject(object);
    }
}

TEST_F(BaseFlowTest, WorkingFolderRecordServesWhenNoFolderIsGiven)
{
    // The null folder passed below leaves this record as the only source of the plugin's location.
    const std::u16string base = LoaderRecordWith({pl::WorkingDir(test_paths::kEnginePluginDir)});
    orx::IObject* object = nullptr;
    ASSERT_EQ(FromBase(base, nullptr, &object), kLoaderSuccess);
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(BaseFlowTest, FolderArgumentOverridesTheWorkingFolderRecord)
{
    // The recorded folder does not hold the plugin, so the creation can succeed only if the
    // argument wins over the record.
    const std::u16string base = LoaderRecordWith({pl::WorkingDir("/no/such/folder")});
    orx::IObject* object = nullptr;
    ASSERT_EQ(FromBase(base, plugin_dir.c_str(), &object), kLoaderSuccess);
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(BaseFlowTest, MissingInformationGivesNoPluginInfo)
{
    // The first two lists have no loader record: an engine library or a working folder alone does
    // not count, even with a folder argument. The third has the loader record but no folder from
    // either source, which gives the same code with a different line.
    const struct {
        const char* name;
        Bytes list;
        const char16_t* folder;
        const char* line;
    } cases[] = {
        {"engine library only",
         pl::List({pl::DllInfo({pl::LibraryId(pl::kEngineKind), pl::UnsqueezeName("x.so")})}),
         u"/tmp", "No information about ZAF-Engine plugin"},
        {"working folder only", pl::List({pl::WorkingDir("/tmp")}), u"/tmp",
         "No information about ZAF-Engine plugin"},
        {"no folder anywhere",
         pl::List({pl::DllInfo({pl::LibraryId(pl::kLoaderKind), pl::UnsqueezeName("x.so")})}),
         nullptr, "No information about ZAF-Engine plugin working dir"},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        orx::IObject* object = nullptr;
        EXPECT_EQ(FromBase(Base(c.list), c.folder, &object), LoaderFailure(kNoPluginInfo))
            << c.name;
        EXPECT_EQ(object, nullptr);
        // Compares the whole list of error lines, so a second error line would fail the case as
        // well.
        EXPECT_EQ(services.LinesAt(orx::kTraceError), std::vector<std::string>{c.line})
            << c.name;
    }
}

TEST_F(BaseFlowTest, PluginNameThatIsNotUtf8IsAConversionFailure)
{
    // The byte 0xFF cannot occur in valid UTF-8, so the name is read from the base but cannot be
    // converted.
    const std::u16string base =
        Base(pl::List({pl::DllInfo({pl::LibraryId(pl::kLoaderKind), pl::UnsqueezeName("\xFF.so")})}));
    orx::IObject* object = nullptr;
    EXPECT_EQ(FromBase(base, plugin_dir.c_str(), &object), orx::eInvalidArg);
    EXPECT_EQ(services.LinesAt(orx::kTraceError),
              std::vector<std::string>{"Error during string converstion"});
}

// U+1F600, a character outside the basic plane: a surrogate pair in UTF-16, four bytes in UTF-8.
constexpr const char* kOutsideBasicPlane = "\xF0\x9F\x98\x80";

TEST_F(BaseFlowTest, FolderOutsideTheBasicPlaneReachesThePlugin)
{
    const std::string emoji_folder = folder.File(std::string("plugins_") + kOutsideBasicPlane);
    std::filesystem::create_directory(emoji_folder);
    // The library is copied under the emoji folder so that the load works only if the folder name
    // survives the conversion.
    std::filesystem::copy_file(PluginFile("engine_plugin"), emoji_folder + "/libengine_plugin.so");
    const std::u16string base = BaseNaming("engine_plugin");
    // The last part is written directly in UTF-16 and not converted by the helper. U+1F600 less
    // 0x10000 is 0xF600, which splits into the units D83D and DE00; the loader must join them
    // again into the four bytes F0 9F 98 80. Converting each unit by itself would name a different
    // folder.
    const std::u16string folder16 = Utf16(folder.path()) + u"/plugins_\U0001F600";
    orx::IObject* object = nullptr;
    ASSERT_EQ(FromBase(base, folder16.c_str(), &object), kLoaderSuccess);
    EXPECT_TRUE(IsLoaded(emoji_folder + "/libengine_plugin.so"));
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(BaseFlowTest, BaseFileOutsideTheBasicPlaneIsRead)
{
    const std::string bases = folder.File(std::string("bases_") + kOutsideBasicPlane);
    std::filesystem::create_directory(bases);
    const std::string base = bases + "/base.fsh";
    // For a base the plugin is given as kind and file name only; the library itself is not packed
    // in and is found through the folder argument.
    ASSERT_TRUE(RunMkbases({"base", base, "--plugin", "loader:libengine_plugin.so"}));
    orx::IObject* object = nullptr;
    // Here the path of the base file carries the surrogate pair, while the plugin folder is the
    // usual one.
    ASSERT_EQ(FromBase(Utf16(base), plugin_dir.c_str(), &object), kLoaderSuccess)
        << services.tracer.joined();
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(BaseFlowTest, EmptyFolderIsAnExceptionOfTheStringAccess)
{
    const std::u16string base = BaseNaming("engine_plugin");
    orx::IObject* object = nullptr;
    // An empty folder is not treated like a null one: it does not end in kNoPluginInfo but in an
    // exception from at(), which the loader catches, traces and turns into this code.
    EXPECT_EQ(FromBase(base, u"", &object), LoaderFailure(ZAF_ERROR_NO_MEMORY));
    EXPECT_TRUE(services.Traced(
        orx::kTraceError, "Exception in (CreateFromBase), content (orx::basic_string_t::at())"))
        << services.tracer.joined();
}

TEST_F(BaseFlowTest, RecordWithoutPluginNameLoadsTheFolderItself)
{
    // Without a file name only the folder and the joining slash are left as the path, and loading
    // a folder as a library fails in the platform's loader.
    const std::u16string base = Base(pl::List({pl::DllInfo({pl::LibraryId(pl::kLoaderKind)})}));
    orx::IObject* object = nullptr;
    EXPECT_EQ(FromBase(base, plugin_dir.c_str(), &object), orx::ePlatformError);
    EXPECT_TRUE(services.Traced(orx::kTraceDebug,
                                std::string("Loading library: ") + test_paths::kEnginePluginDir + "/"));
}

TEST_F(BaseFlowTest, UnreadableBasesGiveTheReadersCode)
{
    // A section whose list ends early: the count announces two entries, one follows.
    Bytes cut = pl::List({pl::WorkingDir("x"), pl::WorkingDir("y")});
    // The bytes go from the end while the announced count still says two, so the reader runs out
    // of data inside the list.
    cut.resize(cut.size() - 4);
    const struct {
        const char* name;
        std::u16string base;
        orx::result_t expected;
    } cases[] = {
        {"no file", Utf16(folder.File("missing.fsh")), LoaderFailure(ZAF_ERROR_BASE_READ)},
        {"cut list", Base(cut), LoaderFailure(ZAF_ERROR_INVALID_DATA)},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        orx::IObject* object = nullptr;
        // The two failures keep their different codes, although both trace the same closing line.
        EXPECT_EQ(FromBase(c.base, plugin_dir.c_str(), &object), c.expected) << c.name;
        EXPECT_TRUE(services.Traced(orx::kTraceError, "Error while extract plugin info from base"))
            << c.name;
    }
}

TEST_F(BaseFlowTest, NullOutIsAnInvalidArgument)
{
    const std::u16string base = BaseNaming("engine_plugin");
    const PluginBaseArgs args{base.c_str(), plugin_dir.c_str()};
    EXPECT_EQ(loader->CreateEngine(&args, nullptr), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_EQ(loader->CreateEngine(nullptr, nullptr), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    // Not even a debug line such as "Loading library: " may appear, which shows that the arguments
    // are refused before any work starts.
    EXPECT_TRUE(services.tracer.lines().empty());
}

class UpdateFlowTest : public LoaderFixture<CZafLoaderV1> {
protected:
    orx::result_t FromUpdate(const std::string& update, const std::string& temp,
                             orx::IObject** out, orx::clsid_t class_id = kEngineCompilerClassId)
    {
        // The converted strings are named locals because the struct holds only their pointers,
        // which must stay valid until CreateFromUpdate returns.
        const std::u16string update16 = Utf16(update);
        const std::u16string temp16 = Utf16(temp);
        const PluginUpdateArgs args{update16.c_str(), temp16.c_str()};
        return loader->CreateFromUpdate(&args, class_id, out);
    }

    std::string UpdateWith(const std::vector<Bytes>& attributes)
    {
        const std::string update = NewFolder("update");
        WritePluginList(update, pl::List({pl::DllInfo(attributes)}));
        // The squeezed library is written under this fixed name whatever the attributes say. A
        // test that wants the unpacking to work must name "engine.sqz" in its record, and one that
        // leaves it out fails because of the record and not because of a lacking file.
        WriteSqueezedPlugin(update, "engine.sqz", PluginFile("engine_plugin"));
        return update;
    }
};

TEST_F(UpdateFlowTest, PluginIsUnpackedIntoTheTemporaryFolderAndMadeAsTheCompiler)
{
    const std::string update = UpdateNaming("engine_plugin");
    const std::string temp = NewFolder("temp");
    // Whatever class is asked for, the update flow makes the compiler.
    for (orx::clsid_t asked : {kEngineCompilerClassId, kEngineClassId}) {
        orx::IObject* object = nullptr;
        ASSERT_EQ(FromUpdate(update, temp, &object, asked), kLoaderSuccess);
        EXPECT_EQ(ProbeOf(object)->ClassId(), kEngineCompilerClassId);
        EXPECT_TRUE(std::filesystem::exists(temp + "/libengine_plugin.so"));
        EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
    }
    // The compiler slot of the bare loader takes the same road.
    const std::u16string update16 = Utf16(update), temp16 = Utf16(temp);
    const PluginUpdateArgs args{update16.c_str(), temp16.c_str()};
    orx::IObject* object = nullptr;
    ASSERT_EQ(loader->CreateEngineCompiler(&args, &object), kLoaderSuccess);
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(UpdateFlowTest, FoldersOutsideTheBasicPlaneAreUsedAsTheyAreSpelled)
{
    const std::string emoji = kOutsideBasicPlane;
    const struct {
        const char* name;
        std::string update;
        std::string temp;
    } cases[] = {
        {"update folder", "update_" + emoji, "temp"},
        {"temporary folder", "update", "temp_" + emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that the listing at the end sees nothing from the fixture or
        // from the case before.
        orx_test::TempFolder place;
        const std::string update = place.File(c.update);
        const std::string temp = place.File(c.temp);
        ASSERT_TRUE(std::filesystem::create_directory(update));
        ASSERT_TRUE(std::filesystem::create_directory(temp));
        // For an update the plugin is given in three parts: the kind, the path of the library to
        // pack and the squeezed file's name inside the update folder.
        ASSERT_TRUE(RunMkbases(
            {"update", update, "--plugin", "loader:" + PluginFile("engine_plugin") + ":engine.sqz"}));
        orx::IObject* object = nullptr;
        EXPECT_EQ(FromUpdate(update, temp, &object), kLoaderSuccess) << services.tracer.joined();
        EXPECT_TRUE(IsLoaded(temp + "/libengine_plugin.so"));
        // The creation is checked with EXPECT, so a failed case still reaches this line, possibly
        // without an object, and goes on to the listing below.
        if (object) {
            EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
        }
        // The plugin went into the folder given, and nowhere else.
        std::vector<std::string> names;
        // A folder name converted wrongly and then created would show up here as a third entry. In
        // the first case just "temp" and the emoji update folder may be listed.
        for (const auto& entry : std::filesystem::directory_iterator(place.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {c.update, c.temp};
        // A directory iterator returns names in no fixed order, so both lists are sorted before
        // they are compared.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST_F(UpdateFlowTest, LaterSqueezedNameReplacesAnEarlierOne)
{
    // No file called "absent.sqz" is written, so the creation succeeds only if the second squeezed
    // name is the one used.
    const std::string update =
        UpdateWith({pl::LibraryId(pl::kLoaderKind), pl::SqueezeName("absent.sqz"),
                    pl::SqueezeName("engine.sqz"), pl::UnsqueezeName("libupdate_plugin.so")});
    orx::IObject* object = nullptr;
    ASSERT_EQ(FromUpdate(update, NewFolder("temp"), &object), kLoaderSuccess);
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(UpdateFlowTest, FailuresTraceTheirLinesInOrder)
{
    // A plain file stands where the temporary folder should be, so nothing can be created beneath
    // it and the unpacking fails on writing.
    const std::string not_a_folder = folder.File("plain_file");
    std::ofstream(not_a_folder) << "x";
    const std::string garbage_update = NewFolder("update");
    WritePluginList(garbage_update,
                    pl::List({pl::DllInfo({pl::LibraryId(pl::kLoaderKind),
                                           pl::SqueezeName("engine.sqz"),
                                           pl::UnsqueezeName("libupdate_plugin.so")})}));
    {
        // Plain text is squeezed like a real plugin, so this update passes the unpacking step and
        // fails only when the result is loaded as a library.
        const Bytes not_a_library = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'E', 'L', 'F'};
        const std::string text_file = folder.File("text.bin");
        std::ofstream(text_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(not_a_library.data()), not_a_library.size());
        WriteSqueezedPlugin(garbage_update, "engine.sqz", text_file);
    }
    // Each case stops the flow at another step: reading the list, finding the loader record,
    // finding the squeezed name, writing the file, converting the name, loading the library. The
    // line of the failing step comes first and that of the enclosing step after it. The updates
    // are built while this table is filled, before the loop clears the tracer.
    const struct {
        const char* name;
        std::string update;
        std::string temp;
        orx::result_t expected;
        std::vector<std::string> lines;
    } cases[] = {
        {"no plugin list", NewFolder("empty"), NewFolder("temp"),
         LoaderFailure(ZAF_ERROR_NO_MEMORY),
         {"Error while extract plugin info from update",
          "Error while extracting information from update"}},
        {"no loader record", UpdateWith({pl::LibraryId(pl::kEngineKind)}), NewFolder("temp"),
         LoaderFailure(kNoPluginInfo),
         {"No information about ZAF-Engine plugin",
          "Error while extracting loader library from update"}},
        {"no squeezed name",
         UpdateWith({pl::LibraryId(pl::kLoaderKind), pl::UnsqueezeName("libupdate_plugin.so")}),
         NewFolder("temp"), LoaderFailure(kNoPluginInfo),
         {"Incorrect data in archive with plugins information",
          "Error while extracting loader library from update"}},
        {"temporary folder not writable", UpdateNaming("engine_plugin"), not_a_folder,
         LoaderFailure(ZAF_ERROR_WRITE),
         {"Something happened while unsqueezing data from updateZAF_ERROR_WRITE",
          "Error while extracting loader library from update"}},
        {"plugin name not UTF-8",
         UpdateWith({pl::LibraryId(pl::kLoaderKind), pl::SqueezeName("engine.sqz"),
                     pl::UnsqueezeName("\xFF.so")}),
         NewFolder("temp"), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT),
         {"Error during tempLoaderDir string conversion",
          "Error while extracting loader library from update"}},
        {"unpacked file not a library", garbage_update, NewFolder("temp"), orx::ePlatformError,
         {"Zaf engine loader interface creation failed",
          "Error while extracting loader library from update"}},
    };
    for (const auto& c : cases) {
        services.tracer.clear();
        orx::IObject* object = nullptr;
        EXPECT_EQ(FromUpdate(c.update, c.temp, &object), c.expected) << c.name;
        EXPECT_EQ(object, nullptr) << c.name;
        // The engine library's own error lines may come first; the loader's close the call.
        std::vector<std::string> lines = services.LinesAt(orx::kTraceError);
        // Must be fatal: with fewer lines than expected, the subtraction in the next statement
        // would point before the start of the vector.
        ASSERT_GE(lines.size(), c.lines.size()) << c.name;
        // Keeps only the tail. With five error lines traced and two expected, the first three are
        // dropped and the last two are compared in order.
        lines.erase(lines.begin(), lines.end() - c.lines.size());
        EXPECT_EQ(lines, c.lines) << c.name << "\n" << services.tracer.joined();
    }
}

}  // namespace
