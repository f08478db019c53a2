// The stand-in update facade's files as a program outside the tests meets them. Standard C++
// only, for the programs that publish updates to it.
#pragma once

namespace standins {

// Without a control service, the environment variable naming the folder that plays the maker's
// update servers; without either, an installed facade serves from the update servers' folder
// installed with it.
inline constexpr const char* kServersFolderVariable = "ZAF_STANDIN_SERVERS_FOLDER";
// The file of the databases' core folder (copied there from an update) that holds their release
// date, as decimal seconds since 1970-01-01 UTC.
inline constexpr const char* kReleaseDateFile = "release.date";

}  // namespace standins
