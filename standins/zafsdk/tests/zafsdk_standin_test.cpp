// The stand-in SDK loaded by its file name, as a host program's loader finds it, and used
// through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "zafsdk/zafsdk.h"

namespace {

// Loads the library named by ZAFSDK_STANDIN_LIBRARY, looks its functions up by name and takes one
// engine through its life: creation, settings, a scan that comes too early, initialisation, a
// rated scan and destruction. The steps share the engine and the handles inside the library, so
// their order matters: moving one changes the codes that later ones expect.
class StandinSdkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_LOCAL keeps the exports out of the global symbol scope, so the test reaches them
        // through dlsym alone.
        library = dlopen(ZAFSDK_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, and then there is no handle to
        // close.
        if (library) dlclose(library);
    }
    template <class Function>
    Function* Get(const char* name)
    {
        return reinterpret_cast<Function*>(dlsym(library, name));
    }
    void* library = nullptr;
};

TEST_F(StandinSdkTest, KeepsTheHandleRulesOfTheInterface)
{
    auto create = Get<decltype(ZAF_CreateEngine)>("ZAF_CreateEngine");
    auto destroy = Get<decltype(ZAF_DestroyEngine)>("ZAF_DestroyEngine");
    auto disable = Get<decltype(ZAF_DisableOption)>("ZAF_DisableOption");
    auto enable = Get<decltype(ZAF_EnableOption)>("ZAF_EnableOption");
    auto initialize = Get<decltype(ZAF_InitializeInprocMode)>("ZAF_InitializeInprocMode");
    auto prepare = Get<decltype(ZAF_PrepareMessage)>("ZAF_PrepareMessage");
    auto scan = Get<decltype(ZAF_ScanMessage)>("ZAF_ScanMessage");
    auto rating = Get<decltype(ZAF_GetResultRating)>("ZAF_GetResultRating");
    auto from = Get<decltype(ZAF_MessageSetMailFrom)>("ZAF_MessageSetMailFrom");
    auto destroyResult = Get<decltype(ZAF_DestroyCheckResult)>("ZAF_DestroyCheckResult");
    auto destroyMessage = Get<decltype(ZAF_DestroyMessage)>("ZAF_DestroyMessage");
    // dlsym gives null for a missing export, so all pointers are checked before the first call
    // through one.
    ASSERT_TRUE(create && destroy && disable && enable && initialize && prepare && scan && rating && from &&
                destroyResult && destroyMessage);

    _zaf_engine_t engine = 0, second = 0;
    EXPECT_EQ(create(&engine, 2, "w", "b"), ZAF_E_BAD_PARAMETER);
    ASSERT_EQ(create(&engine, 1, "w", "b"), ZAF_S_OK);
    EXPECT_NE(engine, 0u);
    EXPECT_EQ(create(&second, 1, "w", "b"), ZAF_E_ALREADY_INITIALIZED);
    EXPECT_EQ(disable(engine, CLOUD), ZAF_S_OK);
    EXPECT_EQ(disable(engine, CLOUD), ZAF_S_FALSE);
    EXPECT_EQ(enable(engine, CYRILLIC_FILTRATION), ZAF_S_OK);
    // No engine was given the handle engine + 1, so this tests the handle check and not the
    // option.
    EXPECT_EQ(enable(engine + 1, CLOUD), ZAF_E_BAD_PARAMETER);

    const char text[] = "Subject: x\nX-Standin-Rating: 42\n\nbody";
    _zaf_message_t message = 0;
    // The terminating zero is not part of the message, hence the minus one.
    ASSERT_EQ(prepare(&message, text, sizeof text - 1), ZAF_S_OK);
    EXPECT_EQ(from(message, ""), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(from(message, "a@b"), ZAF_S_OK);
    _zaf_check_result_t early = 0;
    EXPECT_EQ(scan(engine, message, &early), ERROR);  // not initialised yet
    EXPECT_EQ(rating(early), -1);
    // A failed scan hands out a result handle as well, and it has to be destroyed like that of a
    // good one.
    EXPECT_EQ(destroyResult(early), ZAF_S_OK);

    ASSERT_EQ(initialize(engine), ZAF_S_OK);
    EXPECT_EQ(disable(engine, HEURISTIC), ZAF_E_ALREADY_INITIALIZED);
    _zaf_check_result_t result = 0;
    EXPECT_EQ(scan(engine, message, &result), NOT_SPAM);
    EXPECT_NE(result, 0u);
    EXPECT_EQ(rating(result), 42);
    EXPECT_EQ(from(message, "c@d"), ZAF_E_BAD_PARAMETER);  // handed to a scan
    EXPECT_EQ(destroyResult(result), ZAF_S_OK);
    EXPECT_EQ(destroyResult(result), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(destroyMessage(message), ZAF_S_OK);
    // The handle is gone by now, and an unknown handle rates -1 just as a failed scan does.
    EXPECT_EQ(rating(result), -1);
    EXPECT_EQ(destroy(engine), ZAF_S_OK);
    EXPECT_EQ(destroy(engine), ZAF_E_BAD_PARAMETER);
}

}  // namespace
