#include "oem/helpers/qd_sdk/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

class CreateDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sdk_utils_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // Expects CreateDirectory of `path` to throw the creation failure with `result`.
    void ExpectCreationFailure(const std::string& path, orx::result_t result)
    {
        try {
            qd_sdk::CreateDirectory(path);
            ADD_FAILURE() << "expected " << path << " to be refused";
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_STREQ(e.GetFile(), "utils");
            EXPECT_EQ(e.GetLine(), 36);
            EXPECT_EQ(e.GetResult(), result);
            EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()),
                      "Error creating directory '" + path + "'");
        }
    }

    std::string root_;
};

TEST_F(CreateDirectory, MakesTheFolderAndItsParents)
{
    qd_sdk::CreateDirectory(Path("work/_zafsdk"));
    EXPECT_TRUE(IsDirectory(Path("work/_zafsdk")));
    qd_sdk::CreateDirectoryRecursive(qd_sdk::FromUtf8(Path("updater/zafsdk6/backup").c_str()));
    EXPECT_TRUE(IsDirectory(Path("updater/zafsdk6/backup")));
}

TEST_F(CreateDirectory, AcceptsAnExistingDirectoryOrALinkToOne)
{
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("dir").c_str(), Path("link").c_str()), 0);
    EXPECT_NO_THROW(qd_sdk::CreateDirectory(Path("dir")));
    EXPECT_NO_THROW(qd_sdk::CreateDirectory(Path("link")));
}

// A file or a dangling link where the directory should be is not a directory: the caller would
// fail later in an unrelated place.
TEST_F(CreateDirectory, RefusesAFileInTheWay)
{
    std::ofstream(Path("file")) << "x";
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
    ExpectCreationFailure(Path("file"), orx::eInvalidPathName);
    ExpectCreationFailure(Path("dangling"), orx::eInvalidPathName);
    ExpectCreationFailure(Path("file/sub"), orx::eInvalidPathName);
    std::ifstream kept(Path("file"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}

TEST_F(CreateDirectory, ReportsTheSystemsRefusal)
{
    ExpectCreationFailure(Path(std::string(300, 'n')), orx::eInvalidSize);
}

TEST_F(CreateDirectory, TheMessageKeepsANonAsciiPath)
{
    const std::string file = Path("caf\xC3\xA9");
    std::ofstream(file) << "x";
    ExpectCreationFailure(file, orx::eInvalidPathName);
}

TEST_F(CreateDirectory, AMalformedPathFailsInTheConversion)
{
    try {
        qd_sdk::CreateDirectory(Path("bad\xF8"));
        ADD_FAILURE() << "expected a conversion failure";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "to_string");
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
    }
}

}  // namespace
