// The plugin's configuration syntax: nested dictionaries (key = value;), arrays ( a, b c ) and
// strings (bare words or double-quoted texts), read into a tree of items. Used for the plugin's
// configuration file and its statistics dump.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mdxzaf {

enum cfgfItemType {
    cfgfAnyType = 0,  // in lookups: any type; on an item: freed
    cfgfString = 1,
    cfgfDictionary = 2,
    cfgfArray = 3,
};

// The file a tree was read from, so that messages about its items name it.
struct cfgfSource {
    std::string path;
    bool exitOnError = false;
};

struct cfgfItem {
    cfgfItemType type = cfgfAnyType;
    int line = 0;                   // line on which the value began; 0 when unknown
    std::string text;               // String
    std::vector<cfgfItem> elements; // Array
    std::vector<std::string> keys;  // Dictionary, in file order (a key may repeat)
    std::vector<cfgfItem> values;   // Dictionary, parallel to keys
    std::shared_ptr<const cfgfSource> source;

    // A String's text length, an Array's or a Dictionary's number of entries.
    size_t length() const;
};

const char* cfgfTypeStr(int type);

// Reads the whole file into a Dictionary; nothing when it cannot be opened or on a syntax error
// (whose message has been written).
std::unique_ptr<cfgfItem> cfgfReadConfigFile(const std::string& path, bool exitOnError);

// "* Error in <path> [line N ]\n* <message>\n", written without a flush; then, when the source
// asks for it, "* program aborted" and exit status 1.
void cfgfError(const cfgfSource& source, const cfgfItem* item, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Lookups. The last of several equal keys wins; a value of another type than `expected` writes
// a message and gives nothing; an absent key gives nothing without one.
const cfgfItem* cfgfGetDictValue(const cfgfItem* dictionary, const char* key, cfgfItemType expected);
const char* cfgfGetDictValueStr(const cfgfItem* dictionary, const char* key);
const cfgfItem* cfgfGetArrayValue(const cfgfItem* array, size_t n);
const cfgfItem* cfgfGetDictNthValue(const cfgfItem* dictionary, size_t n);
const char* cfgfGetDictNthKey(const cfgfItem* dictionary, size_t n);

cfgfItem cfgfNewString(const char* text);
cfgfItem cfgfNewArray();
cfgfItem cfgfNewDictionary();
// Append a copy of the item (and of the key); false, with a message, for a target of another type.
bool cfgfAddToArray(cfgfItem* array, const cfgfItem& item);
bool cfgfAddToDictionary(cfgfItem* dictionary, const char* key, const cfgfItem& item);
void cfgfFreeItem(cfgfItem* item);
void cfgfDumpItem(const cfgfItem* item);

// Index in the null-terminated key list of the first key that is missing or of another type, or
// -1 when all are there.
int cfgfCheckPresence(const cfgfItem* dictionary, const char* const* keys, cfgfItemType expected);
// Position in the dictionary of the first key that the list does not hold, or -1.
int cfgfCheckValidity(const cfgfItem* dictionary, const char* const* keys);

// Appends the text as a quoted string of the syntax: a backslash before every backslash, double
// quote and line feed, which the reader takes literally, so that no text can end its string
// early and every text reads back as it is.
void cfgfAppendQuoted(std::string& out, std::string_view text);

// 1 when the texts are equal ignoring the case of ASCII letters, else 0.
int EqualStringsNoCase(const char* a, const char* b);

}  // namespace mdxzaf
