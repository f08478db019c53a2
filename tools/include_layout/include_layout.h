// The quoted includes of the source tree, and the rules of its layout that they must keep: each
// deliverable reaches another only through public headers, and the SDK's folders include each
// other without circles.
#pragma once

#include <string>
#include <vector>

namespace include_layout {

// One include: the including file and the file it names, both relative to the tree's root.
struct Include {
    std::string from;
    std::string to;
};

// Every quoted include of the C and C++ files below `root` (build trees and hidden folders
// aside) that names a file of the tree, looked up as the build's include paths find it: beside
// the including file, then in the public header folders (every folder named "include"), then
// from the root. An include found nowhere there (a header that the build generates, or one that
// a test program finds through an include path of its own) is left out.
std::vector<Include> ReadIncludes(const std::string& root);

// Each rule answers one line per include that breaks it, "<from> -> <to>"; none when all keep it.

// No file outside zafsdk/ includes one under zafsdk/source/.
std::vector<std::string> IncludesOfSdkSourcesFromOutside(const std::vector<Include>& includes);

// A deliverable's files include another deliverable's files only from a public header folder, or
// from the libraries that several deliverables compile in (as_engine/lib/). Test code may also
// use the test support of other folders and the stand-ins.
std::vector<std::string> IncludesOfOtherDeliverablesSources(const std::vector<Include>& includes);

// The folders of the SDK (zafsdk/ and um/, each folder on its own, tests folders too) include
// each other without circles: every include between two folders of a circle, as
// "<from folder> -> <to folder>: <from> -> <to>".
std::vector<std::string> SdkFolderCircles(const std::vector<Include>& includes);

}  // namespace include_layout
