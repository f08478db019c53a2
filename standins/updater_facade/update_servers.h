// The stand-in update facade's files as a program outside the tests meets them. Standard C++
// only, for the programs that publish updates to it.
#pragma once

namespace standins {

// Without a control service, the environment variable naming the folder that plays the maker's
// update servers; without either, an installed facade serves from the update servers' folder
// installed with it.
inline constexpr const char* kServersFolderVariable = "ZAF_STANDIN_SERVERS_FOLDER";
// The way the stand-in copies files: unset, to temporary names that are then renamed into
// place; kCopyInPlace, over the files in place, as a careless module would.
inline constexpr const char* kCopyModeVariable = "ZAF_STANDIN_FACADE_COPY";
inline constexpr const char* kCopyInPlace = "in-place";
// A number n: the process kills itself (SIGKILL) before the n-th step of the stand-in's file
// work (a block written, a rename, a removal).
inline constexpr const char* kKillAtStepVariable = "ZAF_STANDIN_FACADE_KILL_AT";
// A file into which every task of the stand-in writes the number of its process's steps so far.
inline constexpr const char* kStepCountFileVariable = "ZAF_STANDIN_FACADE_STEP_COUNT_FILE";
// The file of the databases' core folder (copied there from an update) that holds their release
// date, as decimal seconds since 1970-01-01 UTC.
inline constexpr const char* kReleaseDateFile = "release.date";

}  // namespace standins
