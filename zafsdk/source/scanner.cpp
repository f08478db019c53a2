#include "zafsdk/source/scanner.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "oem/helpers/sync_event.h"
#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/look_before_sleep.h"
#include "orx/object_root.h"
#include "orx/trace_message.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/temporary_file.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr std::int32_t kAntispamDisabledLine = 76;
constexpr std::int32_t kDeterministicFailedLine = 151;
constexpr std::int32_t kHeuristicFailedLine = 157;
constexpr std::int32_t kTimedOutLine = 167;
constexpr std::int32_t kOpenFailedLine = 192;
constexpr std::int32_t kWriteFailedLine = 214;
constexpr std::int32_t kShortWriteLine = 216;

constexpr std::int64_t kTicksPerMillisecond = 10000;
// A URL task's answer in the completion event: this code when a URL is bad, else the event's
// default 0 (clean).
constexpr std::int32_t kUrlsBad = 2;

// How long a scan looks for its URL task's answer on its processor before it sleeps, while the
// answers have lately come within that time (orx::LookBeforeSleep): about what the sleep and
// the wake-up cost.
constexpr std::chrono::nanoseconds kLookForAnswer(20000);

using Clock = orx::LookBeforeSleep::Clock;

// A URL task keeps its list's memory for the next scan up to this size: many messages' URLs,
// not the whole of a rare message with thousands of them or with URLs of many kilobytes.
constexpr std::size_t kUrlListBytesKept = 64 * 1024;

}  // namespace

class UrlCheckTask;

// The scanner's URL tasks between scans, so that a scan's URL check allocates nothing: each task
// keeps its list's memory (up to kUrlListBytesKept) and is armed afresh for the next scan. A
// task is held by the scan that armed it and by its run on the pool; whichever of the two lets
// go last hands it back (a scan that stopped waiting at its deadline leaves the task to its
// run). The store keeps a reference on every task it made until Close, which the scanner calls
// once its pool has let go of them; a task still held then lives on with that holder.
class UrlTaskStore : public std::enable_shared_from_this<UrlTaskStore> {
public:
    // An idle task, or a new one (whose making may throw).
    UrlCheckTask& Take(orx::IServiceLocator* locator, UrlReputationCheck& check);
    void Give(UrlCheckTask* task);
    void Close();

    // How long the answers took from the hand-over, and whether a scan looks for its answer
    // before it sleeps.
    orx::LookBeforeSleep& answer_look() { return answer_look_; }

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<UrlCheckTask*> idle_;
    std::vector<orx::objptr_t<UrlCheckTask>> made_;
    orx::LookBeforeSleep answer_look_{kLookForAnswer};
};

// The cloud request of one scan, on the scanner's pool. It owns its copy of the URLs and the
// completion event, so a scan that stopped waiting at its deadline leaves nothing behind that
// the task still touches.
class UrlCheckTask final : public qd_sdk::ThreadPool::Task {
public:
    UrlCheckTask(orx::IServiceLocator* locator, UrlReputationCheck& check,
                 std::shared_ptr<UrlTaskStore> store)
        : Task(locator), check_(check), store_(std::move(store))
    {
    }

    // Ready for one scan: the URLs copied into the own list (its memory kept from the scans
    // before), a new completion event with countdown 1, held by the scan and by the run to come.
    void Arm(const std::vector<std::string>& urls)
    {
        urls_.assign(urls.begin(), urls.end());
        done_.emplace(1);
        holders_.store(2);
        handed_ = Clock::now();
    }
    qd_sdk::SyncEvent& done() { return *done_; }
    Clock::time_point handed() const { return handed_; }
    // From the hand-over to the answer; read once the event is complete.
    Clock::duration took() const { return answered_ - handed_; }
    // The scan or the run lets go; the last one hands the task back to the store, without a
    // list far larger than scans bring.
    void Drop()
    {
        if (holders_.fetch_sub(1) != 1)
            return;
        if (ListBytes() > kUrlListBytesKept)
            std::vector<std::string>().swap(urls_);
        store_->Give(this);
    }

private:
    // About what the list holds: its array and the URLs' room.
    std::size_t ListBytes() const
    {
        std::size_t bytes = urls_.capacity() * sizeof(std::string);
        for (const std::string& url : urls_)
            bytes += url.capacity();
        return bytes;
    }

    void RunTask() override
    {
        qd_sdk::SyncEvent::Result answer;
        try {
            const UrlReputationAnswer found = check_.CheckUrls(urls_);
            if (found.found) {
                answer.code = kUrlsBad;
                answer.flags[0] = found.phishing;
                answer.flags[1] = found.malware;
            }
        } catch (...) {
            orx::TraceCurrentException(tracer(), orx::kTraceError,
                                       "Error running url-reputation (hvn/cloud) check: ");
        }
        answered_ = Clock::now();
        // Nothing of the task is touched once it is let go: it may be armed for the next scan.
        try {
            done_->Complete(answer);
        } catch (...) {
            Drop();
            throw;
        }
        Drop();
    }

    UrlReputationCheck& check_;
    const std::shared_ptr<UrlTaskStore> store_;
    std::vector<std::string> urls_;
    std::optional<qd_sdk::SyncEvent> done_;
    std::atomic<int> holders_{0};
    Clock::time_point handed_;
    Clock::time_point answered_;
};

namespace {

// The verdict of the anti-spam check moved into the scan's result.
void MoveVerdict(AntispamCheckResult& checked, CheckResult& result)
{
    result.message_digest = std::move(checked.md5);
    result.status = checked.status;
    result.rating = checked.rating;
    result.detection_technology = std::move(checked.method);
    result.SetServiceHeaders(std::move(checked.service_headers));
    result.SetUrls(std::move(checked.urls));
}

}  // namespace

std::string SavedMessageText(const MessageEnvelope& message)
{
    const SmtpTranscriptData& smtp = message.smtp;
    std::string text;
    text.reserve(message.message.size() + 256);
    text += "IP address: ";
    text += AddressText(smtp.client_address);
    text += "\nClient name: ";
    text += smtp.client_name;
    text += "\nHELO name: ";
    text += smtp.helo_name;
    text += "\nMail from: ";
    text += smtp.mail_from;
    text += "\nRecipients: ";
    for (const std::string& recipient : smtp.recipients) {
        text += recipient;
        text += ',';
    }
    text += "\n\n";
    text += message.message;
    return text;
}

Scanner::Scanner(orx::IServiceLocator* locator, AntiPhishingEngines anti_phishing,
                 AntispamCheck* antispam, UrlReputationCheck* url_reputation,
                 const CloudState* cloud_state, const EngineSettings& settings)
    : locator_(locator),
      antispam_(antispam),
      url_reputation_(url_reputation),
      cloud_state_(cloud_state),
      settings_(settings),
      pool_(locator),
      url_tasks_(std::make_shared<UrlTaskStore>()),
      anti_phishing_(std::make_shared<const AntiPhishingEngines>(std::move(anti_phishing)))
{
    *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator);
}

Scanner::~Scanner()
{
    try {
        CancelAllTasks();
        pool_.WaitForAllTasks();
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError, "Error in Scanner destructor: ");
    }
    url_tasks_->Close();
}

void Scanner::Scan(const MessageEnvelope& message, CheckResult& result)
{
    std::uint8_t hold_mark = 0;
    DoScan(message, result, hold_mark, false);
}

void Scanner::DoScan(const MessageEnvelope& message, CheckResult& result,
                     std::uint8_t& hold_mark, bool holding_possible)
{
    const std::int64_t deadline =
        orx::DateTime::Current().ticks() +
        static_cast<std::int64_t>(settings_.timeout_ms) * kTicksPerMillisecond;
    if (!antispam_)
        throw orx::ResultCodeException(kScannerSource, kAntispamDisabledLine, orx::eInvalidState)
            << "ZAF SDK: Scan: antispam engine is disabled";
    SaveSetting save;
    {
        std::lock_guard<std::mutex> guard(save_mutex_);
        if (save_.enabled)
            save = save_;
    }
    if (save.enabled)
        SaveMessage(message, save.folder);

    zaf_engine::CheckDetails details;
    AntispamCheckResult checked;
    try {
        antispam_->CheckMessage(settings_, message, details, checked, hold_mark);
    } catch (...) {
        MoveVerdict(checked, result);
        throw;
    }
    MoveVerdict(checked, result);
    // The later checks change only the verdict and the header lines, never the URLs.
    const std::vector<std::string>& urls = result.urls();
    if (result.status != NOT_SPAM || (hold_mark && holding_possible))
        return;

    CheckTimeout(deadline);
    const bool anti_phishing = settings_.options[ANTI_PHISHING] != 0;
    if (anti_phishing) {
        const std::shared_ptr<const AntiPhishingEngines> engines = anti_phishing_engines();
        if (CheckAntiPhishing(*engines, details, urls)) {
            result.SetSpam("anti-phishing", 100);
            return;
        }
    }
    CheckTimeout(deadline);
    if (urls.empty() || !url_reputation_ || !cloud_state_ || !cloud_state_->IsEnabled())
        return;
    CheckUrlReputation(urls, deadline, result);
}

void Scanner::CheckTimeout(std::int64_t deadline) const
{
    if (settings_.timeout_ms == 0 || orx::DateTime::Current().ticks() < deadline)
        return;
    ORX_TRACE(tracer(), orx::kTraceInfo)
        << "Scan operation is timed out; following checks will be skipped";
    throw orx::ResultCodeException(kScannerSource, kTimedOutLine, orx::eOperationTimeout)
        << "Scan operation is timed out";
}

bool Scanner::CheckAntiPhishing(const AntiPhishingEngines& engines,
                                zaf_engine::CheckDetails& details,
                                const std::vector<std::string>& urls) const
{
    if (!engines.deterministic || !engines.heuristic)
        return false;
    for (const std::string& url : urls) {
        bool phishing = false;
        const orx::result_t checked = engines.deterministic->Check(url.c_str(), &phishing);
        if (orx::Failed(checked))
            throw orx::CheckResultFailedException(kScannerSource, kDeterministicFailedLine,
                                                  checked);
        if (phishing)
            return true;
    }
    bool phishing = false;
    const orx::result_t checked = engines.heuristic->Check(&details, &phishing);
    if (orx::Failed(checked))
        throw orx::CheckResultFailedException(kScannerSource, kHeuristicFailedLine, checked);
    return phishing;
}

UrlCheckTask& UrlTaskStore::Take(orx::IServiceLocator* locator, UrlReputationCheck& check)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!idle_.empty()) {
            UrlCheckTask* task = idle_.back();
            idle_.pop_back();
            return *task;
        }
    }
    orx::objptr_t<UrlCheckTask> made(new UrlCheckTask(locator, check, shared_from_this()));
    std::lock_guard<std::mutex> guard(mutex_);
    made_.push_back(made);
    return *made;
}

void UrlTaskStore::Give(UrlCheckTask* task)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!closed_)
        idle_.push_back(task);
}

void UrlTaskStore::Close()
{
    std::vector<orx::objptr_t<UrlCheckTask>> made;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        idle_.clear();
        made.swap(made_);
    }
}

void Scanner::CheckUrlReputation(const std::vector<std::string>& urls, std::int64_t deadline,
                                 CheckResult& result)
{
    UrlCheckTask& task = url_tasks_->Take(locator_.get(), *url_reputation_);
    try {
        task.Arm(urls);
        pool_.AddTask(&task, 0);
    } catch (...) {
        // Refused: the pool holds no reference, and the task waits for the next scan.
        url_tasks_->Give(&task);
        throw;
    }
    qd_sdk::SyncEvent::Result answer;
    try {
        qd_sdk::SyncEvent& done = task.done();
        orx::LookBeforeSleep& look = url_tasks_->answer_look();
        look.Look([&done] { return done.Completed(); }, task.handed());
        answer = settings_.timeout_ms == 0 ? done.Wait() : done.WaitUntil(orx::DateTime(deadline));
        if (answer.code != qd_sdk::SyncEvent::kTimedOut)
            look.Note(task.took());
    } catch (...) {
        task.Drop();
        throw;
    }
    task.Drop();
    if (answer.code == kUrlsBad) {
        const bool phishing = answer.flags[0] != 0;
        const bool malware = answer.flags[1] != 0;
        if (settings_.options[ANTI_PHISHING])
            ApplyUrlReputation(result, phishing, malware);
        else if (malware)
            ApplyUrlReputation(result, false, true);
    } else if (answer.code == qd_sdk::SyncEvent::kTimedOut) {
        ORX_TRACE(tracer(), orx::kTraceInfo)
            << "Timed out waiting for heuristic anti-phishing or url-reputation results; will "
               "report CLEAN status";
    }
}

void Scanner::ApplyUrlReputation(CheckResult& result, bool phishing, bool malware)
{
    result.SetSpam("url-reputation", 100);
    if (phishing && malware)
        result.AddServiceHeader("Reason: phishing, malware");
    else if (phishing)
        result.AddServiceHeader("Reason: phishing");
    else if (malware)
        result.AddServiceHeader("Reason: malware");
}

void Scanner::SaveMessage(const MessageEnvelope& message, const orx::string_t& folder) const
    noexcept
{
    try {
        const std::string name = message.md5 + ".msg";
        const std::string target = qd_sdk::JoinUtf8Path(qd_sdk::ToUtf8String(folder), name);
        TemporaryFile file;
        const orx::result_t opened = file.Create(target, ".tmp", 0660);
        if (orx::Failed(opened))
            throw orx::CheckResultFailedException(kScannerSource, kOpenFailedLine, opened)
                << "failed to open file: '" << target.c_str() << "'";
        const std::string text = SavedMessageText(message);
        std::size_t written = 0;
        if (!file.Write(text, written))
            throw orx::CheckResultFailedException(kScannerSource, kWriteFailedLine,
                                                  orx::eMediaError)
                << "failed to write mime's content to the file";
        if (written != text.size())
            throw orx::CheckFailedException(kScannerSource, kShortWriteLine)
                << "failed to write mime's content to the file";
        if (!file.PutInPlace(target, false))
            throw orx::CheckResultFailedException(kScannerSource, kWriteFailedLine,
                                                  orx::eMediaError)
                << "failed to write mime's content to the file";
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError, "failed to save mime");
    }
}

void Scanner::EnableMessageSaving(const orx::string_t& folder)
{
    SaveSetting next;
    next.enabled = true;
    next.folder = folder;
    std::lock_guard<std::mutex> guard(save_mutex_);
    std::swap(save_, next);
}

void Scanner::DisableMessageSaving()
{
    std::lock_guard<std::mutex> guard(save_mutex_);
    save_.enabled = false;
}

void Scanner::ReplaceAntiPhishingEngines(AntiPhishingEngines engines)
{
    auto next = std::make_shared<const AntiPhishingEngines>(std::move(engines));
    std::lock_guard<std::mutex> guard(engines_mutex_);
    anti_phishing_.swap(next);
}

std::shared_ptr<const AntiPhishingEngines> Scanner::anti_phishing_engines() const
{
    std::lock_guard<std::mutex> guard(engines_mutex_);
    return anti_phishing_;
}

void Scanner::CancelAllTasks()
{
    pool_.CancelAllTasks();
}

}  // namespace zafsdk
