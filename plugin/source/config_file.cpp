/*
 * Reads configuration text into a tree of cfgfItem values and answers lookups in it. Reader goes
 * once through the text by recursive descent, taking entries of the form key = value; where a
 * value is a string, an array in ( ) or a dictionary in { }. The items it makes carry their line
 * and a shared source, so a lookup made long after the reading can still name the file and line of
 * a wrong value. Errors pass through cfgfError, which ends the program when the source asks for
 * it; otherwise the functions report failure through their results. Further functions build trees
 * by hand, print them, check their keys and write quoted strings.
 */
#include "plugin/source/config_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin/source/output.h"
#include "plugin/source/program.h"

namespace mdxzaf {

namespace {

// Arrays and dictionaries nest at most this deep, so that a hostile file cannot exhaust the
// stack of the reader.
constexpr int kMaxNesting = 100;

// Items built by the cfgfNew functions have no source, and the item itself may be null. Both get
// one shared default source, so that an error can still be reported.
const cfgfSource& SourceOf(const cfgfItem* item)
{
    static const cfgfSource none;
    return item && item->source ? *item->source : none;
}

// The ranges are plain ASCII and do not depend on the locale. Any other character, such as "/" or
// a space, ends a bare word, so a path has to be quoted.
bool IsBareWordCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '-' || c == '.' || c == '@' || c == '_';
}

// pos_ and line_ only move forward, so one Reader serves one text. A method that returns false has
// already reported the error, and its callers pass the false up without a second message.
class Reader {
public:
    Reader(std::string text, std::shared_ptr<const cfgfSource> source)
        : text_(std::move(text)), source_(std::move(source))
    {
    }

    bool ReadFile(cfgfItem& root)
    {
        root = NewItem(cfgfDictionary);
        return ReadDictionaryBody(root, 0);
    }

private:
    cfgfItem NewItem(cfgfItemType type)
    {
        cfgfItem item;
        item.type = type;
        // The line at this moment is where the item begins, so an array or dictionary reports its
        // opening bracket's line and not its last.
        item.line = line_;
        item.source = source_;
        return item;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Callers ask AtEnd() first; at the end this would give the zero character that follows the
    // text.
    char Peek() const { return text_[pos_]; }

    // A comment stops before its newline, which the next round then counts. The unsigned cast
    // keeps bytes above 127, as in UTF-8 text, from turning negative and passing as blanks.
    void SkipBlanks()
    {
        while (!AtEnd()) {
            char c = Peek();
            if (c == '#') {
                while (!AtEnd() && Peek() != '\n') ++pos_;
            } else if (static_cast<unsigned char>(c) <= 32) {
                if (c == '\n') ++line_;
                ++pos_;
            } else {
                return;
            }
        }
    }

    // The result is false in both cases, so that a caller can report and fail in one return
    // statement. At the end of the text there is no character to show.
    bool UnexpectedCharacter()
    {
        if (AtEnd())
            cfgfError(*source_, nullptr, "Line %d: unexpected character ''", line_);
        else
            cfgfError(*source_, nullptr, "Line %d: unexpected character '%c'", line_, Peek());
        return false;
    }

    // Entries up to "}" (consumed) or the end of the text; at the top level "}" ends the read.
    bool ReadDictionaryBody(cfgfItem& dictionary, int depth)
    {
        for (;;) {
            SkipBlanks();
            if (AtEnd()) {
                // A nested dictionary may end with the file: so does every entry around it.
                endedWithFile_ = depth > 0;
                return true;
            }
            if (Peek() == '}') {
                ++pos_;
                return true;
            }
            // Made before the key is read, so that a missing "=" is reported on the key's line
            // even when the text goes on further down.
            cfgfItem key = NewItem(cfgfString);
            if (!ReadString(key)) return false;
            SkipBlanks();
            if (AtEnd() || Peek() != '=') {
                cfgfError(*source_, &key, "Syntax error: '=' expected after '%s'", key.text.c_str());
                return false;
            }
            ++pos_;
            SkipBlanks();
            cfgfItem value;
            if (!ReadValue(value, depth)) return false;
            // The text `a = { b = 1;` is accepted: the inner dictionary ends with the file, and
            // the entry a is stored here without its "}" and ";". Every dictionary around it
            // returns in the same way.
            if (endedWithFile_) {
                dictionary.keys.push_back(std::move(key.text));
                dictionary.values.push_back(std::move(value));
                return true;
            }
            SkipBlanks();
            // The semicolon is needed after the last entry too, so `{ a = 1 }` is an error. It is
            // reported on the line where the value began.
            if (AtEnd() || Peek() != ';') {
                cfgfError(*source_, &value, "Syntax error: ';' expected");
                return false;
            }
            ++pos_;
            // Keys and values are two lists joined by position, so they must grow together. A
            // repeated key is kept as a further entry; the lookup decides which one counts.
            dictionary.keys.push_back(std::move(key.text));
            dictionary.values.push_back(std::move(value));
        }
    }

    bool ReadValue(cfgfItem& value, int depth)
    {
        if (!AtEnd() && (Peek() == '(' || Peek() == '{')) {
            // `depth` counts the brackets already open around this value. Those opened at depths 0
            // to 99 pass, and the one that would be the 101st level is refused.
            if (depth >= kMaxNesting) {
                cfgfError(*source_, nullptr, "Line %d: nesting too deep", line_);
                return false;
            }
            bool array = Peek() == '(';
            value = NewItem(array ? cfgfArray : cfgfDictionary);
            ++pos_;
            return array ? ReadArrayBody(value, depth + 1) : ReadDictionaryBody(value, depth + 1);
        }
        value = NewItem(cfgfString);
        return ReadString(value);
    }

    // Values, each optionally followed by ",", up to ")"; the end of the text inside is an error.
    bool ReadArrayBody(cfgfItem& array, int depth)
    {
        // Commas may be left out: `(1 2,3)` has three elements, and `(1,)` has one. A second comma
        // in a row is an error, since a value must start there.
        for (;;) {
            SkipBlanks();
            if (AtEnd()) return UnexpectedCharacter();
            if (Peek() == ')') {
                ++pos_;
                return true;
            }
            cfgfItem element;
            if (!ReadValue(element, depth)) return false;
            // The dictionary just read ended with the file, which leaves this array without its
            // ")".
            if (endedWithFile_) return UnexpectedCharacter();
            array.elements.push_back(std::move(element));
            SkipBlanks();
            if (!AtEnd() && Peek() == ',') ++pos_;
        }
    }

    // Serves keys as well as values, so a key may be quoted too. An empty string can only be
    // written with quotes, as a bare word needs at least one character.
    bool ReadString(cfgfItem& item)
    {
        item.line = line_;
        if (AtEnd()) return UnexpectedCharacter();
        if (Peek() == '"') return ReadQuoted(item.text);
        if (!IsBareWordCharacter(Peek())) return UnexpectedCharacter();
        size_t start = pos_;
        while (!AtEnd() && IsBareWordCharacter(Peek())) ++pos_;
        item.text.assign(text_, start, pos_ - start);
        return true;
    }

    // Up to the next unescaped double quote or the end of the text. A backslash takes the next
    // character as it is, except that backslash and e stay two characters: the line separator
    // of header texts.
    bool ReadQuoted(std::string& text)
    {
        ++pos_;
        while (!AtEnd()) {
            char c = Peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            // A line break inside quotes needs a backslash before it. Without this check, one
            // forgotten quote would swallow the entries that follow.
            if (c == '\n') {
                cfgfError(*source_, nullptr, "Line %d: unterminated string '%s'", line_, text.c_str());
                return false;
            }
            // A backslash that is the very last character has nothing to take and is kept as
            // itself.
            if (c == '\\' && pos_ + 1 < text_.size()) {
                char next = text_[pos_ + 1];
                if (next == 'e') text += '\\';
                // SkipBlanks() never sees this newline, so it is counted here; otherwise all later
                // line numbers would be too low.
                if (next == '\n') ++line_;
                text += next;
                pos_ += 2;
                continue;
            }
            text += c;
            ++pos_;
        }
        // Success here does not let the text pass: the caller next looks for its "=", ";" or ")"
        // and reports that it is missing.
        return true;
    }

    std::string text_;
    // Shared with the items, which may outlive the Reader.
    std::shared_ptr<const cfgfSource> source_;
    size_t pos_ = 0;
    int line_ = 1;
    // Set when a nested dictionary meets the end of the text; tells the levels around it to finish
    // instead of asking for their closing signs.
    bool endedWithFile_ = false;
};

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. A
    // directory, which Linux lets fopen open for reading, fails here.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace

// Characters for a string, elements for an array, entries for a dictionary, with repeated keys
// counted each time.
size_t cfgfItem::length() const
{
    switch (type) {
    case cfgfString: return text.size();
    case cfgfArray: return elements.size();
    case cfgfDictionary: return keys.size();
    default: return 0;
    }
}

const char* cfgfTypeStr(int type)
{
    static const char* const names[] = {"String", "Dictionary", "Array"};
    // Types 1 to 3 select names[0] to names[2], so the order of the names must follow the numbers
    // of the types: 2 gives "Dictionary".
    return type >= 1 && type <= 3 ? names[type - 1] : "unknown";
}

void cfgfError(const cfgfSource& source, const cfgfItem* item, const char* format, ...)
{
    char message[2048];
    va_list arguments;
    va_start(arguments, format);
    // A longer message is cut to 2047 characters, which matters as keys and strings from the file
    // are put into it.
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::string text = "* Error in " + source.path + " ";
    if (item && item->line > 0) text += "line " + std::to_string(item->line) + " ";
    text += "\n* ";
    text += message;
    text += "\n";
    WriteUnflushed(text);
    if (source.exitOnError) {
        WriteUnflushed("* program aborted\n");
        // The text so far was written without a flush, so it is pushed out before the program
        // ends.
        FlushOutput();
        EndProgram(1);
    }
}

// Null means that the error has been reported; a partly read tree is thrown away. The caller owns
// the result.
std::unique_ptr<cfgfItem> cfgfReadConfigFile(const std::string& path, bool exitOnError)
{
    auto source = std::make_shared<cfgfSource>();
    source->path = path;
    source->exitOnError = exitOnError;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        cfgfError(*source, nullptr, "unable to open file");
        return nullptr;
    }
    auto root = std::make_unique<cfgfItem>();
    Reader reader(std::move(text), source);
    if (!reader.ReadFile(*root)) return nullptr;
    return root;
}

// A missing key gives null silently, a value of another type gives null after a report. The
// pointer leads into the dictionary, so adding entries may make it invalid.
const cfgfItem* cfgfGetDictValue(const cfgfItem* dictionary, const char* key, cfgfItemType expected)
{
    if (!dictionary) return nullptr;
    if (dictionary->type != cfgfDictionary) {
        cfgfError(SourceOf(dictionary), dictionary, "wrong item type (%s), dictionary expected",
                  cfgfTypeStr(dictionary->type));
        return nullptr;
    }
    // The search runs from the end, so after `A = 1; A = 2;` the value is 2. An earlier entry is
    // not tried when the last one has the wrong type.
    for (size_t i = dictionary->keys.size(); i-- > 0;) {
        if (dictionary->keys[i] != key) continue;
        const cfgfItem& value = dictionary->values[i];
        if (expected == cfgfAnyType || value.type == expected) return &value;
        cfgfError(SourceOf(&value), &value, "incorrect value type; expected %s got %s", cfgfTypeStr(expected),
                  cfgfTypeStr(value.type));
        return nullptr;
    }
    return nullptr;
}

// Null means missing or not a string, which keeps it apart from an empty string. The text belongs
// to the item.
const char* cfgfGetDictValueStr(const cfgfItem* dictionary, const char* key)
{
    const cfgfItem* value = cfgfGetDictValue(dictionary, key, cfgfString);
    return value ? value->text.c_str() : nullptr;
}

// An index past the end gives null without a report, so a caller can count up until null comes.
const cfgfItem* cfgfGetArrayValue(const cfgfItem* array, size_t n)
{
    if (!array) return nullptr;
    if (array->type != cfgfArray) {
        cfgfError(SourceOf(array), array, "wrong item type, array expected");
        return nullptr;
    }
    return n < array->elements.size() ? &array->elements[n] : nullptr;
}

namespace {

bool IsDictionary(const cfgfItem* item)
{
    if (!item) return false;
    if (item->type == cfgfDictionary) return true;
    cfgfError(SourceOf(item), item, "wrong item type (%s), dictionary expected", cfgfTypeStr(item->type));
    return false;
}

}  // namespace

// Entries come in the order they were added, including repeated keys whose earlier values
// cfgfGetDictValue passes over. The same n gives the matching key in cfgfGetDictNthKey.
const cfgfItem* cfgfGetDictNthValue(const cfgfItem* dictionary, size_t n)
{
    if (!IsDictionary(dictionary)) return nullptr;
    return n < dictionary->values.size() ? &dictionary->values[n] : nullptr;
}

const char* cfgfGetDictNthKey(const cfgfItem* dictionary, size_t n)
{
    if (!IsDictionary(dictionary)) return nullptr;
    return n < dictionary->keys.size() ? dictionary->keys[n].c_str() : nullptr;
}

cfgfItem cfgfNewString(const char* text)
{
    cfgfItem item;
    item.type = cfgfString;
    // A std::string must not be assigned a null pointer, so null becomes the empty string.
    item.text = text ? text : "";
    return item;
}

cfgfItem cfgfNewArray()
{
    cfgfItem item;
    item.type = cfgfArray;
    return item;
}

cfgfItem cfgfNewDictionary()
{
    cfgfItem item;
    item.type = cfgfDictionary;
    return item;
}

// The array stores a copy, so later changes to `item` do not reach it.
bool cfgfAddToArray(cfgfItem* array, const cfgfItem& item)
{
    if (!array) return false;
    if (array->type != cfgfArray) {
        cfgfError(SourceOf(array), array, "wrong item type, array expected");
        return false;
    }
    array->elements.push_back(item);
    return true;
}

// An existing key is not replaced. The new entry wins in cfgfGetDictValue, while the length and
// the access by position still show both.
bool cfgfAddToDictionary(cfgfItem* dictionary, const char* key, const cfgfItem& item)
{
    if (!IsDictionary(dictionary)) return false;
    dictionary->keys.emplace_back(key ? key : "");
    dictionary->values.push_back(item);
    return true;
}

// Only the contents are released; the item itself stays with its owner.
void cfgfFreeItem(cfgfItem* item)
{
    if (!item) return;
    if (item->type < cfgfString || item->type > cfgfArray) {
        cfgfError(SourceOf(item), nullptr, "Can't deallocate: unknown item type (%d)", static_cast<int>(item->type));
        return;
    }
    item->text.clear();
    item->elements.clear();
    item->keys.clear();
    item->values.clear();
    item->type = cfgfAnyType;
}

namespace {

// A dictionary whose key A holds an array with the string x gives the lines "dictionary(1)",
// "{A}=array(1)", "str=x", "--" and "---". The value starts on its key's line because nothing ends
// that line before the recursion.
void DumpInto(std::string& out, const cfgfItem& item)
{
    switch (item.type) {
    case cfgfString:
        out += "str=" + item.text + "\n";
        break;
    case cfgfArray:
        out += "array(" + std::to_string(item.elements.size()) + ")\n";
        for (const cfgfItem& element : item.elements) DumpInto(out, element);
        out += "--\n";
        break;
    case cfgfDictionary:
        out += "dictionary(" + std::to_string(item.keys.size()) + ")\n";
        for (size_t i = 0; i < item.keys.size(); ++i) {
            out += "{" + item.keys[i] + "}=";
            DumpInto(out, item.values[i]);
        }
        out += "---\n";
        break;
    default:
        cfgfError(SourceOf(&item), nullptr, "Can't print: unknown item type");
    }
}

}  // namespace

void cfgfDumpItem(const cfgfItem* item)
{
    if (!item) return;
    std::string out;
    // The text is gathered first and written afterwards, so an error reported during the walk
    // appears before it.
    DumpInto(out, *item);
    WriteUnflushed(out);
    FlushOutput();
}

// Returns the index in `keys`, a list ended by null, of the first key that is missing or has
// another type, and -1 when there is none.
int cfgfCheckPresence(const cfgfItem* dictionary, const char* const* keys, cfgfItemType expected)
{
    for (int i = 0; keys && keys[i]; ++i) {
        // Asking for any type keeps cfgfGetDictValue from reporting a wrong one, which could end
        // the program; the caller learns of it through the index.
        const cfgfItem* value = cfgfGetDictValue(dictionary, keys[i], cfgfAnyType);
        if (!value || (expected != cfgfAnyType && value->type != expected)) return i;
    }
    return -1;
}

// The result is a position in the dictionary, not in `keys`, and fits cfgfGetDictNthKey: with the
// entries A and B and only "A" listed it is 1. It is -1 when all are listed, and also when the
// item is not a dictionary.
int cfgfCheckValidity(const cfgfItem* dictionary, const char* const* keys)
{
    if (!IsDictionary(dictionary)) return -1;
    for (size_t position = 0; position < dictionary->keys.size(); ++position) {
        bool listed = false;
        for (int i = 0; keys && keys[i] && !listed; ++i) listed = dictionary->keys[position] == keys[i];
        if (!listed) return static_cast<int>(position);
    }
    return -1;
}

// The counterpart of ReadQuoted, which drops each backslash added here. Text holding backslash and
// e is written with two backslashes before the e, and is read back as the same two characters.
void cfgfAppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"' || c == '\n') out += '\\';
        out += c;
    }
    out += '"';
}

// Returns 1 for equal and 0 for different, the reverse of strcmp. Only A to Z are folded, whatever
// the locale. Both pointers must be valid; the loop stops at the first difference, so it does not
// run past the shorter string.
int EqualStringsNoCase(const char* a, const char* b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return 0;
        if (*a == '\0') return 1;
    }
}

}  // namespace mdxzaf
