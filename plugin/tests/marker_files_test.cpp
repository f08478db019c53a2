// The work directory's marker files, looked for with the directory watched and without: both must
// see every marker made before a look, however it was made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mail_server_harness.h"
#include "plugin/source/marker_files.h"

namespace {

namespace fs = std::filesystem;
using mdxzaf::Marker;
using mdxzaf::MarkerFiles;

// The markers are empty files: that they exist is the whole message.
void Touch(const std::string& path) { mdxzaf_harness::WriteFile(path, ""); }

// The parameter tells whether the folder is to be watched. Each test runs in both ways, because
// the results must not depend on it.
class MarkerFilesTest : public testing::TestWithParam<bool> {
protected:
    // The slash at the end is needed, since a marker's path is this text with the file name put
    // directly behind it.
    std::string Folder() const { return work.path() + "/"; }
    // The look the request loop makes before a line.
    static bool Look(MarkerFiles& markers, Marker marker)
    {
        markers.Refresh();
        return markers.Exists(marker);
    }

    mdxzaf_harness::WorkFolder work;
};

TEST_P(MarkerFilesTest, WatchesALocalFolderWhenAsked)
{
    MarkerFiles markers(Folder(), GetParam());
    EXPECT_EQ(markers.Watching(), GetParam());
    EXPECT_EQ(markers.Path(Marker::kUpdate), Folder() + "update.sig");
    EXPECT_EQ(markers.Path(Marker::kReload), Folder() + "hup.sig");
}

TEST_P(MarkerFilesTest, AMarkerMadeBeforeTheStartIsFound)
{
    // A watch reports only what happens after it was set up, so no event will come for this file.
    // It has to be found by looking in the folder itself.
    Touch(work.File("hup.sig"));
    MarkerFiles markers(Folder(), GetParam());
    EXPECT_TRUE(Look(markers, Marker::kReload));
    EXPECT_FALSE(Look(markers, Marker::kUpdate));
}

TEST_P(MarkerFilesTest, EachWayOfMakingAMarkerIsSeenAtTheNextLook)
{
    MarkerFiles markers(Folder(), GetParam());
    // Both markers are absent at first, so what is found later must come from the changes made
    // below and not from the first look.
    ASSERT_FALSE(Look(markers, Marker::kUpdate));
    ASSERT_FALSE(Look(markers, Marker::kReload));

    Touch(work.File("update.sig"));
    EXPECT_TRUE(Look(markers, Marker::kUpdate));
    EXPECT_FALSE(markers.Exists(Marker::kReload));
    ASSERT_EQ(::unlink(work.File("update.sig").c_str()), 0);
    EXPECT_FALSE(Look(markers, Marker::kUpdate));

    Touch(work.File("other"));
    // A file renamed into place arrives as a move and not as a creation, so a watch for creations
    // alone would miss it.
    fs::rename(work.File("other"), work.File("hup.sig"));
    EXPECT_TRUE(Look(markers, Marker::kReload));
    ASSERT_EQ(::unlink(work.File("hup.sig").c_str()), 0);

    Touch(work.File("target"));
    fs::create_hard_link(work.File("target"), work.File("hup.sig"));
    EXPECT_TRUE(Look(markers, Marker::kReload));
    ASSERT_EQ(::unlink(work.File("hup.sig").c_str()), 0);

    // The link's target was made above, so the marker exists whether or not the link is followed.
    fs::create_symlink("target", work.File("update.sig"));
    EXPECT_TRUE(Look(markers, Marker::kUpdate));
}

TEST_P(MarkerFilesTest, AMarkerThatCannotBeDeletedIsFoundAgainAtEveryLook)
{
    MarkerFiles markers(Folder(), GetParam());
    ASSERT_FALSE(Look(markers, Marker::kReload));
    fs::create_directories(work.File("hup.sig/inside"));  // unlink refuses a directory
    for (int look = 0; look < 3; ++look) {
        // Nothing changes in the folder between these looks, so no new event arrives. A watched
        // marker must be remembered until it is really gone, not dropped after being reported
        // once.
        EXPECT_TRUE(Look(markers, Marker::kReload)) << "look " << look;
        EXPECT_NE(::unlink(markers.Path(Marker::kReload).c_str()), 0);
    }
}

TEST_P(MarkerFilesTest, AFolderMadeAgainUnderItsPathIsStillLookedAt)
{
    const std::string folder = work.File("plugin/");
    fs::create_directory(folder);
    MarkerFiles markers(folder, GetParam());
    ASSERT_FALSE(Look(markers, Marker::kUpdate));
    // An inotify watch belongs to the directory itself and not to its path, so it ends with the
    // removed folder and says nothing about the new one.
    fs::remove(folder);
    fs::create_directory(folder);
    Touch(folder + "update.sig");
    EXPECT_TRUE(Look(markers, Marker::kUpdate));

    // Moved away and another folder put in its place.
    ASSERT_EQ(::unlink((folder + "update.sig").c_str()), 0);
    MarkerFiles moved(folder, GetParam());
    ASSERT_FALSE(Look(moved, Marker::kReload));
    // Unlike the removal above, this leaves the old directory alive under another name. Its watch
    // stays valid but would see nothing of the marker made under the old path.
    fs::rename(folder, work.File("elsewhere"));
    fs::create_directory(folder);
    Touch(folder + "hup.sig");
    EXPECT_TRUE(Look(moved, Marker::kReload));
}

TEST_P(MarkerFilesTest, AMarkerLostInAFullEventQueueIsStillFound)
{
    if (!GetParam()) GTEST_SKIP() << "only a watch has an event queue";
    // If the file cannot be opened, the read leaves this value as it is, so 16384 serves as the
    // fallback.
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued > 100000) GTEST_SKIP() << "the event queue holds " << queued << " events";
    MarkerFiles markers(Folder(), GetParam());
    ASSERT_FALSE(Look(markers, Marker::kReload));
    // Makes one file more than the queue holds, for instance 16385 for 16384, with no look in
    // between that could empty the queue. It is therefore full before the marker is made.
    for (int i = 0; i <= queued; ++i) {
        const std::string name = work.File("f" + std::to_string(i));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Touch(work.File("hup.sig"));  // its event is dropped: the queue overflowed
    EXPECT_TRUE(Look(markers, Marker::kReload));
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, MarkerFilesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Watched" : "LookedUpEachTime");
                         });

}  // namespace
