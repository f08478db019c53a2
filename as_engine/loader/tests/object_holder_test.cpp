// Object holders of the holder-making loader: what each slot holds, how a holder keeps its
// loader and plugin library, and what releasing it gives back.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "ZUtils/zaf_error.h"
#include "loader_fixture.h"
#include "zaf_loader/loader_ids.h"

namespace {

using namespace loader_test;
using namespace zaf_engine;
using namespace zaf_engine::loader;

// Drives the holder slots of a CZafLoaderV2 and watches what they do to the loader's table of
// plugin entries and to the plugin library. A test makes a holder from the shared `args` or from
// arguments of its own, reaches the plugin through Get and ProbeOf, and then releases the holder.
// PluginEntryCount, IsLoaded and LoaderCount show what a success or a failure left behind. Holders
// carry a reference that the test must release, or the library and the loader stay alive and the
// closing checks fail.
class ObjectHolderTest : public LoaderFixture<CZafLoaderV2> {
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        base = BaseNaming("engine_plugin");
        // The struct keeps raw pointers into `base` and `plugin_dir`, so neither string may be
        // changed or reassigned while `args` is in use.
        args = PluginBaseArgs{base.c_str(), plugin_dir.c_str()};
    }

    IZafLoaderV2* v2() { return loader; }

    // A holder of slot 9 (the 5.5.0 engine).
    IZafObjectHolder<zaf_engine550::IZAFEngine>* Engine550Holder()
    {
        IZafObjectHolder<zaf_engine550::IZAFEngine>* holder = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller normally gets the initial null, so callers
        // check the result before using it.
        EXPECT_EQ(v2()->CreateEngine550Holder(&args, &holder), kLoaderSuccess);
        return holder;
    }

    std::u16string base;
    PluginBaseArgs args{};
};

// What a slot's holder holds: the plugin interface of its kind, on an object of its class.
template <class T>
void ExpectHolderOf(IZafObjectHolder<T>* holder, orx::clsid_t class_id)
{
    // A fatal assertion here leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(holder, nullptr);
    T* plugin = holder->Get();
    ASSERT_NE(plugin, nullptr);
    void* same = nullptr;
    ASSERT_EQ(plugin->QueryInterface(T::interface_id, &same), orx::sOk);
    EXPECT_EQ(same, static_cast<void*>(plugin));
    // Gives back the reference the query handed out; left in place, it would keep the plugin alive
    // after its holder is released.
    static_cast<orx::IObject*>(same)->Release();
    EXPECT_EQ(ProbeOf(plugin)->ClassId(), class_id);
}

TEST_F(ObjectHolderTest, EachBaseSlotHoldsItsPluginInterface)
{
    IZafObjectHolder<IZAFEngine>* engine = nullptr;
    ASSERT_EQ(v2()->CreateEngineHolder(&args, &engine), kLoaderSuccess);
    ExpectHolderOf(engine, kEngineClassId);
    IZafObjectHolder<quarantine::IZAFQuarantine>* quarantine = nullptr;
    ASSERT_EQ(v2()->CreateQuarantineHolder(&args, &quarantine), kLoaderSuccess);
    ExpectHolderOf(quarantine, kQuarantineClassId);
    IZafObjectHolder<IZAFLemnis>* lemnis = nullptr;
    ASSERT_EQ(v2()->CreateLemnisHolder(&args, &lemnis), kLoaderSuccess);
    ExpectHolderOf(lemnis, kLemnisClassId);
    // The 531, 550 and 554 slots differ from the plain ones in the interface they ask for, not in
    // the class: the engine slots share kEngineClassId and the lemnis slots share kLemnisClassId.
    IZafObjectHolder<zaf_engine531::IZAFEngine>* engine531 = nullptr;
    ASSERT_EQ(v2()->CreateEngine531Holder(&args, &engine531), kLoaderSuccess);
    ExpectHolderOf(engine531, kEngineClassId);
    IZafObjectHolder<zaf_engine550::IZAFEngine>* engine550 = Engine550Holder();
    ExpectHolderOf(engine550, kEngineClassId);
    IZafObjectHolder<zaf_engine554::IZAFLemnis>* lemnis554 = nullptr;
    ASSERT_EQ(v2()->CreateLemnis554Holder(&args, &lemnis554), kLoaderSuccess);
    ExpectHolderOf(lemnis554, kLemnisClassId);

    // All six plugins come from one library and one set of arguments, yet each has its own entry,
    // so entries count plugins and not libraries.
    EXPECT_EQ(loader->PluginEntryCount(), 6u);
    for (orx::IObject* holder : std::initializer_list<orx::IObject*>{
             engine, quarantine, lemnis, engine531, engine550, lemnis554})
        holder->Release();
    ReleaseLoader();
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

TEST_F(ObjectHolderTest, CompilerHolderComesFromTheUpdateFolder)
{
    const std::u16string update = Utf16(UpdateNaming("engine_plugin"));
    const std::u16string temp = Utf16(NewFolder("temp"));
    const PluginUpdateArgs update_args{update.c_str(), temp.c_str()};
    IZafObjectHolder<IZAFEngineCompiler>* compiler = nullptr;
    ASSERT_EQ(v2()->CreateZafEngineObjectHolderEx(&update_args, &compiler), kLoaderSuccess);
    ExpectHolderOf(compiler, kEngineCompilerClassId);
    compiler->Release();
    // The entry goes with the holder, while the loader itself is still held by the fixture.
    EXPECT_EQ(loader->PluginEntryCount(), 0u);
}

TEST_F(ObjectHolderTest, GettersReturnTheSamePointerWithoutAReference)
{
    auto* holder = Engine550Holder();
    ASSERT_NE(holder, nullptr);
    const auto* as_const = holder;
    // A getter that added a reference would already make this read 2, and the further Get calls
    // below would raise the second reading above the first.
    const std::uint32_t refs = ProbeOf(holder->Get())->References();
    EXPECT_EQ(as_const->Get(), holder->Get());
    EXPECT_EQ(ProbeOf(holder->Get())->References(), refs);
    EXPECT_EQ(refs, 1u);  // the holder's one reference
    holder->Release();
}

TEST_F(ObjectHolderTest, HolderAnswersOnlyItsOwnInterface)
{
    auto* holder = Engine550Holder();
    ASSERT_NE(holder, nullptr);
    // Starts as a non-null pointer, so that finding null after the refused query proves the holder
    // cleared it.
    void* out = &args;
    EXPECT_EQ(holder->QueryInterface(IZafLoaderV2::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    for (orx::iid_t iid : {orx::IObject::interface_id, 0x413C5333u}) {
        ASSERT_EQ(holder->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, static_cast<void*>(holder));
        // Drops the reference of this round's query; the one from creation keeps the holder alive
        // until the last line.
        holder->Release();
    }
    holder->Release();
}

TEST_F(ObjectHolderTest, PluginWithoutTheKindsInterfaceGivesItsFailureAndIsGivenBack)
{
    const std::u16string only_531 = BaseNaming("engine_plugin_531_only");
    const PluginBaseArgs only_531_args{only_531.c_str(), plugin_dir.c_str()};
    IZafObjectHolder<zaf_engine550::IZAFEngine>* holder = nullptr;
    EXPECT_EQ(v2()->CreateEngine550Holder(&only_531_args, &holder), orx::eNoInterface);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(loader->PluginEntryCount(), 0u);
    // The loader is still alive at this point, so the library has to be unloaded when its plugin
    // is given back and not at the loader's end.
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin_531_only")));
}

TEST_F(ObjectHolderTest, CreationFailuresComeBackUnchanged)
{
    const std::u16string no_parent = BaseNaming("engine_plugin_no_parent");
    const PluginBaseArgs failing{no_parent.c_str(), plugin_dir.c_str()};
    IZafObjectHolder<IZAFEngine>* holder = nullptr;
    EXPECT_EQ(v2()->CreateEngineHolder(&failing, &holder), LoaderFailure(kLibraryUnusable));
    EXPECT_EQ(holder, nullptr);
    // The arguments are the good ones, so the failure can come only from the null out pointer.
    EXPECT_EQ(v2()->CreateEngineHolder(&args, nullptr), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_EQ(loader->PluginEntryCount(), 0u);
}

TEST_F(ObjectHolderTest, NoMemoryForTheHolderGivesThePluginBack)
{
    // A successful creation shows how many allocations it takes; the holder's is the last.
    const int before = services.allocator.allocs();
    auto* measured = Engine550Holder();
    ASSERT_NE(measured, nullptr);
    measured->Release();
    // Read after the release, so the number points at the holder's allocation only as long as
    // releasing allocates nothing and both creations allocate equally often.
    const int per_holder = services.allocator.allocs() - before;

    services.allocator.FailAllocAt(per_holder);
    IZafObjectHolder<zaf_engine550::IZAFEngine>* holder = nullptr;
    EXPECT_EQ(v2()->CreateEngine550Holder(&args, &holder), orx::eOutOfMemory);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(loader->PluginEntryCount(), 0u);
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
    const auto lines = services.LinesAt(orx::kTraceError);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 matches only at the start of the line, so this checks the prefix and
    // leaves the exception's own text open.
    EXPECT_EQ(lines.back().rfind("Exception during object construction: ", 0), 0u) << lines.back();
}

TEST_F(ObjectHolderTest, TwoHoldersOfOneSlotEachHaveTheirEntry)
{
    auto* first = Engine550Holder();
    auto* second = Engine550Holder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Get(), second->Get());
    EXPECT_EQ(loader->PluginEntryCount(), 2u);
    first->Release();
    // The second plugin must still answer after the first holder, and with it the first entry, is
    // gone.
    EXPECT_EQ(ProbeOf(second->Get())->ClassId(), kEngineClassId);
    second->Release();
}

TEST_F(ObjectHolderTest, HolderKeepsTheLoaderAfterTheCallerLetsGo)
{
    auto* holder = Engine550Holder();
    ASSERT_NE(holder, nullptr);
    ReleaseLoader();
    // The fixture's reference is gone, so the loader counted here is kept by the holder alone.
    EXPECT_EQ(LoaderCount(), 1u);
    EXPECT_EQ(ProbeOf(holder->Get())->ClassId(), kEngineClassId);
    EXPECT_NE(ProbeOf(holder->Get())->Parent(), nullptr);
    holder->Release();  // gives the plugin back, then destroys the loader
    EXPECT_EQ(LoaderCount(), 0u);
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

TEST_F(ObjectHolderTest, HoldersMadeOnOneThreadAndReleasedOnAnotherKeepTheTableWhole)
{
    // Each thread makes holders and releases the ones the other thread made.
    constexpr int kHolders = 60;
    std::mutex mutex;
    std::deque<orx::IObject*> made_by[2];
    std::atomic<int> failures{0};
    auto work = [&](int self) {
        for (int i = 0; i < kHolders; ++i) {
            IZafObjectHolder<zaf_engine550::IZAFEngine>* holder = nullptr;
            if (v2()->CreateEngine550Holder(&args, &holder) != kLoaderSuccess) {
                ++failures;
                continue;
            }
            orx::IObject* theirs = nullptr;
            {
                // The lock covers only the two lists. Creating and releasing happen outside it, so
                // that both threads can be inside the loader at once; widening it would take away
                // the overlap this test needs.
                std::lock_guard<std::mutex> lock(mutex);
                made_by[self].push_back(holder);
                // With `self` 0 the other list is 1, and with `self` 1 it is 0, so a thread never
                // releases a holder it made itself.
                if (!made_by[1 - self].empty()) {
                    theirs = made_by[1 - self].front();
                    made_by[1 - self].pop_front();
                }
            }
            if (theirs)
                theirs->Release();
        }
    };
    std::thread one(work, 0);
    std::thread two(work, 1);
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    // Both threads are joined, so the lists can be read without the lock. If 5 of the 120 holders
    // were never picked up, at least 5 entries must remain.
    const std::size_t left = made_by[0].size() + made_by[1].size();
    EXPECT_GE(loader->PluginEntryCount(), left);
    for (auto& list : made_by)
        for (orx::IObject* holder : list)
            holder->Release();
    ReleaseLoader();
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

}  // namespace
