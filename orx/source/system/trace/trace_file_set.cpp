/*
 * Spreads trace records over a set of time-stamped files in one folder, starting a new file by
 * size or calendar period and deleting the oldest beyond the configured limits. A record takes the
 * path Write, RotateIfNeeded, then a single write to the current file; a rotation runs OpenNewFile
 * and afterwards prunes what ScanFolder finds. File names carry their opening time, so sorting
 * paths also sorts by age, and both pruning and reopening depend on that. Settings, header text
 * and the open file are shared state under one recursive mutex. Initialize has to supply the clock
 * and settings before anything is opened.
 */
#include "orx/trace_file_set.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "orx/exception_mapping.h"
#include "orx/file_io.h"
#include "orx/filesystem.h"
#include "orx/text_conversion.h"
#include "trace_writer_creation.h"

namespace orx {

namespace {

// 86,400 seconds of 10,000,000 ticks each.
constexpr std::int64_t kTicksPerDay = 864000000000;

// A time below the earliest valid tick marks something that has not happened yet, such as a first
// open or a first failure.
bool IsUnset(DateTime time) { return time.ticks() < DateTime::kEarliestTicks; }

std::int64_t WholeSeconds(DateTime time) { return time.ticks() / DateTime::kTicksPerSecond; }

std::tm LocalTime(DateTime time)
{
    std::tm local{};
    time.ToLocalTime(&local);
    return local;
}

// Reads at least `minimum` digits at `position` (exactly `minimum` when `exact`).
bool SkipDigits(std::u16string_view text, std::size_t& position, std::size_t minimum, bool exact)
{
    const std::size_t start = position;
    while (position < text.size() && text[position] >= u'0' && text[position] <= u'9' &&
           (!exact || position - start < minimum))
        ++position;
    return position - start >= minimum;
}

// Leaves the position alone on a mismatch, which lets the caller probe for an optional part.
bool SkipUnit(std::u16string_view text, std::size_t& position, char16_t unit)
{
    if (position >= text.size() || text[position] != unit)
        return false;
    ++position;
    return true;
}

// "YYYY-MM-DDTHHMMSS", optionally "_NNNN", then ".log" and nothing more.
bool IsStampAndSuffix(std::u16string_view text)
{
    // Accepts "2024-03-05T090702_0012.log". Only the shape is checked, not the ranges, so a month
    // of 99 would pass as well.
    std::size_t at = 0;
    if (!SkipDigits(text, at, 4, true) || !SkipUnit(text, at, u'-') ||
        !SkipDigits(text, at, 2, true) || !SkipUnit(text, at, u'-') ||
        !SkipDigits(text, at, 2, true) || !SkipUnit(text, at, u'T') ||
        !SkipDigits(text, at, 6, true))
        return false;
    // Four digits are the minimum here, not the exact count, because MakeFileName pads to four but
    // prints larger numbers in full: 12345 becomes "_12345".
    if (SkipUnit(text, at, u'_') && !SkipDigits(text, at, 4, false))
        return false;
    // Compares the whole remainder, so a name ending in ".log.bak" is not a member.
    return text.substr(at) == u".log";
}

}  // namespace

// Zero switches a limit off. A total limit requires a file limit no larger than itself: a total of
// 5 with files of 10 is refused. The prefix must not be empty, as it helps tell the set's own
// files from others in the folder.
bool TraceFileSet::IsValid(const TraceFileSetConfig& settings)
{
    return !settings.Prefix.empty() &&
           (settings.MaxTotalSize == 0 ||
            (settings.MaxFileSize != 0 && settings.MaxTotalSize >= settings.MaxFileSize));
}

TraceFileSet::TraceFileSet(IServiceLocator* locator)
    : ObjectRootEx(locator), header_text_(GetAllocator())
{
}

TraceFileSet::~TraceFileSet() { output_.CloseWithFooter(clock_); }

// Only invalid settings make this fail. If no file can be opened the result is sFalse, and later
// writes try again.
result_t TraceFileSet::Initialize(const TraceFileSetConfig& settings, const char* header_text,
                                  trace_detail::Clock clock)
{
    if (!IsValid(settings))
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Set before any opening, since both ways of opening a file read the clock.
    clock_ = clock;
    settings_ = settings;
    if (header_text)
        header_text_ = string8_t(header_text, GetAllocator());
    // Only sOk ends the search. sFalse, for no member or one already due for rotation, and errors
    // alike lead to a new file.
    if (settings_.AppendToLast && CallGuarded([&] { return OpenLastFile(); }) == sOk)
        return sOk;
    return TryOpenNewFile();
}

// --- names and members

string_t TraceFileSet::PathInFolder(std::u16string_view name) const
{
    string_t path(settings_.Folder);
    // Adds a separator only where one is missing, so "logs" and "logs/" give the same path. An
    // empty folder leaves the bare name, relative to the current directory.
    if (!path.empty() && path[path.size() - 1] != u'/')
        path.push_back(u'/');
    path.append(name.data(), static_cast<string_t::size_type>(name.size()));
    return path;
}

// Number 0 adds no suffix. Prefix "app" with number 12 gives "app2024-03-05T090702_0012.log"
// inside the folder. Changes to this format must be matched in IsStampAndSuffix, or the set stops
// recognising its own files.
string_t TraceFileSet::MakeFileName(DateTime time, std::uint32_t number) const
{
    const std::tm local = LocalTime(time);
    char stamp[64];
    int length = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d%02d%02d",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec);
    if (number != 0)
        length += std::snprintf(stamp + length, sizeof stamp - length, "_%04u", number);
    std::snprintf(stamp + length, sizeof stamp - length, ".log");
    std::u16string name(settings_.Prefix.view());
    // The stamp holds only ASCII characters, so each one widens directly to UTF-16.
    for (const char* c = stamp; *c; ++c)
        name.push_back(static_cast<char16_t>(*c));
    return PathInFolder(name);
}

bool TraceFileSet::IsMemberName(std::u16string_view name) const
{
    const std::u16string_view prefix = settings_.Prefix.view();
    // The size test comes first so that a name equal to the bare prefix is turned away before the
    // rest is examined.
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
           IsStampAndSuffix(name.substr(prefix.size()));
}

// Collects path and size of each member and adds up the sizes. Both outputs are reset first, and
// on an error they may hold only part of the folder.
result_t TraceFileSet::ScanFolder(Members& members, std::uint64_t& total) const
{
    members.clear();
    total = 0;
    filesystem::DirectoryIterator listing;
    const result_t opened = listing.Open(settings_.Folder);
    if (Failed(opened))
        return opened;
    // The iterator already holds the first entry after opening; readdir supplies the ones that
    // follow.
    for (dirent* entry = listing.entry(); entry; entry = ::readdir(listing.stream())) {
        string_t name;
        const char* utf8 = entry->d_name;
        if (Failed(text::Utf8ToUtf16(utf8, utf8 + std::strlen(utf8), name, 0)) ||
            !IsMemberName(name.view()))
            continue;
        const string_t path = PathInFolder(name.view());
        filesystem::FileInfo info;
        const result_t examined = filesystem::GetFileInfo(path, &info);
        if (Failed(examined))
            return examined;
        // A directory that happens to have a matching name is neither counted nor offered for
        // deletion.
        if (!S_ISREG(info.Mode))
            continue;
        total += info.Size;
        // Keyed by the full path, the same form as current_path_, so that pruning can recognise
        // the file in use.
        members.emplace(std::u16string(path.view()), info.Size);
    }
    return sOk;
}

// --- rotation

bool TraceFileSet::IsRotationDue(DateTime now) const
{
    // The size must exceed the limit: with a limit of 1000, a file of exactly 1000 bytes still
    // takes the next record. As the test runs before the write, a file can end up over the limit
    // by the length of that record.
    if (settings_.MaxFileSize != 0 && current_size_ > settings_.MaxFileSize)
        return true;
    // No file was ever opened: there is no period that could have passed.
    if (settings_.Period == TraceFileSetConfig::kNever || IsUnset(open_time_))
        return false;
    const std::tm current = LocalTime(now);
    const std::tm& opened = open_local_;
    switch (settings_.Period) {
    // Weeks turn on Monday, tm_wday 1: a file opened on a Wednesday is replaced by the first
    // record written on a Monday. The day count covers longer gaps; it is truncated, so 7 days and
    // 23 hours still count as 7.
    case TraceFileSetConfig::kWeekly: {
        const std::int64_t days = (now - open_time_) / kTicksPerDay;
        if (days > 7)
            return true;
        return opened.tm_wday != 1 && current.tm_wday == 1;
    }
    // Each period also checks the longer ones below it. 09:10 on the 5th and 09:05 on the 6th
    // share the hour, but the day differs. Fields are compared for difference, not order, so a
    // clock set back into another period rotates too.
    case TraceFileSetConfig::kHourly:
        if (current.tm_hour != opened.tm_hour)
            return true;
        [[fallthrough]];
    case TraceFileSetConfig::kDaily:
        if (current.tm_mday != opened.tm_mday)
            return true;
        [[fallthrough]];
    case TraceFileSetConfig::kMonthly:
        return current.tm_mon != opened.tm_mon || current.tm_year != opened.tm_year;
    default:
        return false;
    }
}

// Ends the current file first, so if a later step fails the old file is no longer in use. Failures
// record their time, which RotateIfNeeded uses to space out new attempts.
result_t TraceFileSet::OpenNewFile()
{
    output_.CloseWithFooter(clock_);
    current_path_.clear();
    const DateTime now = clock_();
    // An empty folder is the current directory, which exists.
    if (!settings_.Folder.empty()) {
        const result_t created = filesystem::CreateDirectories(settings_.Folder);
        if (Failed(created)) {
            last_failure_time_ = now;
            return created;
        }
    }
    // Within the same second as the last successful open, numbering goes on where it stopped;
    // otherwise it restarts at 0. Two files opened in one second thus get no suffix and then
    // "_0001".
    std::uint32_t number =
        IsUnset(open_time_) || WholeSeconds(now) != WholeSeconds(open_time_) ? 0 : sequence_;
    string_t name;
    result_t result = sOk;
    for (std::uint32_t tries = 1;; ++tries, ++number) {
        sequence_ = number + 1;
        name = MakeFileName(now, number);
        // kCreateNew refuses an existing name, so a file that is already there is not overwritten;
        // the loop moves on to the next number, up to a fixed count of tries.
        result = output_.Open(name, detail::FileIO::kCreateNew);
        if (result != eAlreadyExists || tries >= kMaxNamesPerSecond)
            break;
    }
    if (Succeeded(result))
        result = output_.WriteHeader(header_text_, now);
    // Measured after the header is written, so the header counts towards the size limit.
    if (Succeeded(result))
        result = output_.GetSize(&current_size_);
    if (Failed(result)) {
        last_failure_time_ = now;
        return result;
    }
    // Reached only on success, so the open time keeps describing the last file that was opened
    // properly.
    SetOpenTime(now);
    current_path_.assign(name.view());
    return sOk;
}

// Turns a failure into sFalse: the set stays usable without a file, and Write makes further
// attempts.
result_t TraceFileSet::TryOpenNewFile()
{
    return Failed(CallGuarded([&] { return OpenNewFile(); })) ? sFalse : sOk;
}

// Returns sOk when the newest member was reopened and sFalse when there is none or its period or
// size is used up.
result_t TraceFileSet::OpenLastFile()
{
    Members members;
    std::uint64_t total = 0;
    const result_t scanned = ScanFolder(members, total);
    if (Failed(scanned))
        return scanned;
    if (members.empty())
        return sFalse;
    // The last key in sort order carries the latest stamp. Within one second "_0001.log" sorts
    // after ".log", since '_' has a higher code than '.'.
    const auto newest = std::prev(members.end());
    const string_t path(newest->first.data(),
                        static_cast<string_t::size_type>(newest->first.size()));
    current_size_ = newest->second;
    struct stat status;
    const result_t found = filesystem::LStat(path, &status);
    if (Failed(found))
        return found;
    // The modification time stands in for the opening time. It and the size have to be set before
    // IsRotationDue, which judges by them: with daily rotation, a file last written yesterday is
    // due and not reopened.
    SetOpenTime(DateTime::FromPosixTime(static_cast<std::int64_t>(status.st_mtime) *
                                        DateTime::kTicksPerSecond));
    if (IsRotationDue(clock_()))
        return sFalse;
    result_t result = output_.Open(path, detail::FileIO::kOpenExisting);
    // The header goes behind the old content, so a reopened file holds one opening block per
    // session.
    if (Succeeded(result))
        result = output_.WriteHeader(header_text_, clock_());
    if (Failed(result)) {
        output_.Close();
        return result;
    }
    current_path_ = newest->first;
    return sOk;
}

void TraceFileSet::SetOpenTime(DateTime time)
{
    // Converted before either field is assigned, so an exception leaves the time and its local
    // form in step.
    const std::tm local = LocalTime(time);
    open_time_ = time;
    open_local_ = local;
}

// Returns sOk both when nothing had to be done and when a retry is being held back, so the caller
// must still check whether a file is open. Old files are pruned only after a new one was opened.
result_t TraceFileSet::RotateIfNeeded()
{
    const DateTime now = clock_();
    if (output_.is_open()) {
        if (!IsRotationDue(now))
            return sOk;
    } else if (!IsUnset(last_failure_time_) &&
               LocalTime(last_failure_time_).tm_sec == LocalTime(now).tm_sec &&
               !IsRotationDue(now)) {
        // Without a file a new one is tried at most once a second.
        return sOk;
    }
    const result_t opened = OpenNewFile();
    if (Failed(opened))
        return opened;
    Members members;
    std::uint64_t total = 0;
    const result_t scanned = ScanFolder(members, total);
    if (Failed(scanned))
        return scanned;
    std::size_t count = members.size();
    // Goes from oldest to newest until both limits hold or one file is left. With MaxFileCount 3
    // and four members, the oldest is removed and the loop ends at three.
    for (auto oldest = members.begin(); oldest != members.end() && count > 1;) {
        const bool over = (settings_.MaxFileCount != 0 && count > settings_.MaxFileCount) ||
                          (settings_.MaxTotalSize != 0 && total > settings_.MaxTotalSize);
        if (!over)
            break;
        // The file in use is stepped over even if it sorts as oldest, which can happen after the
        // clock was set back.
        if (oldest->first == current_path_) {
            ++oldest;
            continue;
        }
        filesystem::RemoveFile(string_t(oldest->first.data(),
                                        static_cast<string_t::size_type>(oldest->first.size())));
        // Subtracted without looking at the outcome of the removal; a file that could not be
        // deleted turns up again in the scan of the next rotation.
        total -= oldest->second;
        --count;
        oldest = members.erase(oldest);
    }
    return sOk;
}

// --- interface

result_t TraceFileSet::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        const result_t rotated = RotateIfNeeded();
        if (Failed(rotated))
            return rotated;
        // The record is dropped with sFalse when no file is open.
        if (!output_.is_open())
            return sFalse;
        string8_t line(GetAllocator());
        trace_detail::BuildRecordLine(*record, line);
        const result_t written = output_.Write(line.data(), line.size());
        // Keeps the size up to date without asking the file system on each record.
        if (Succeeded(written))
            current_size_ += line.size();
        return written;
    });
}

// Yields eInvalidState when no file is open.
result_t TraceFileSet::Flush()
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return output_.Sync();
    });
}

// A new folder or prefix opens a new file at once, with sFalse if that fails. Changed limits or
// periods are first applied by the next Write.
result_t TraceFileSet::SetSettings(const TraceFileSetConfig* settings)
{
    if (!settings || !IsValid(*settings))
        return eInvalidArg;
    return CallGuarded([&] {
        // Copied before the lock is taken, so a failed copy leaves the current settings untouched.
        TraceFileSetConfig copy = *settings;
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Has to be worked out before the move below replaces the old settings.
        const bool same_files = copy.Prefix == settings_.Prefix && copy.Folder == settings_.Folder;
        settings_ = std::move(copy);
        return same_files ? sOk : TryOpenNewFile();
    });
}

result_t TraceFileSet::GetSettings(TraceFileSetConfig* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        *out = settings_;
        return sOk;
    });
}

// Affects files opened from now on; the current one keeps its header.
result_t TraceFileSet::SetHeaderText(const char* text)
{
    return CallGuarded([&] {
        string8_t replacement(text, GetAllocator());
        // Declared after `replacement`, so the lock is released before the old text, swapped into
        // it, is freed.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        header_text_.swap(replacement);
        return sOk;
    });
}

result_t TraceFileSet::GetHeaderText(string8_t& out)
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        out = header_text_;
        return sOk;
    });
}

// Null is an error here although RefuseOutputKey would accept it. An empty key is accepted and
// starts a new file; any other ends in eNotImplemented with the current file untouched.
result_t TraceFileSet::SetOutputKey(const ConstByteRange* key)
{
    if (!key)
        return eInvalidArg;
    const result_t refused = trace_detail::RefuseOutputKey(GetServiceLocator(), key);
    if (Failed(refused))
        return refused;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return TryOpenNewFile();
    });
}

result_t TraceFileSet::GetOutputKey(vector_t<std::uint8_t>& out)
{
    // Only the empty key is ever accepted.
    out.clear();
    return sOk;
}

// The shorter overloads pass null for what they lack: no header text, and no key, which means
// plain text.
result_t TraceFileSetFactory::Create(const TraceFileSetConfig* settings, ITraceSink** out)
{
    return Create(settings, nullptr, nullptr, out);
}

result_t TraceFileSetFactory::Create(const TraceFileSetConfig* settings, const char* header_text,
                                     ITraceSink** out)
{
    return Create(settings, header_text, nullptr, out);
}

result_t TraceFileSetFactory::Create(const TraceFileSetConfig* settings, const char* header_text,
                                     const ConstByteRange* output_key, ITraceSink** out)
{
    // Checked here because the callback below dereferences it.
    if (!settings)
        return eInvalidArg;
    return trace_detail::CreateTraceFileSink<TraceFileSet>(
        GetServiceLocator(), output_key, out, [&](TraceFileSet& set) {
            return set.Initialize(*settings, header_text, clock_);
        });
}

}  // namespace orx
