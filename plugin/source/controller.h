// The controller thread, which ticks once a second beside the request loop and the scanning
// threads: it frees finished queue items, answers and abandons scans that run too long, samples
// the busy threads and triggers the daily report. Also the reload (after "hup.sig" or SIGHUP)
// and the reaction to a crash.
#pragma once

#include "plugin/source/marker_files.h"

namespace mdxzaf {

// Creates the detached controller thread; when it cannot be created, ends the program with
// exit status 1.
void LaunchControllerThread();
// Called by the request loop before each request: reloads when "hup.sig" exists or SIGHUP came,
// or when the scans that a deferred reload waits for have returned.
void CheckConfigUpdate(MarkerFiles& markers);
// Stops the threads, destroys the engine, re-reads the configuration and starts both again.
// While a scan given up on (timed out, or outlasting the wait for the threads) still runs, the
// reload is deferred instead and the queue goes on as it was.
void UpdateConfig();

// SIGHUP only notes a reload for the request loop. A crash signal answers the item being
// scanned and leaves the problem report to the next start, then ends the process: a dead
// thread may hold any lock and the heap may be damaged.
void InstallSignalHandlers();
void RestoreCrashSignals();
// Writes the problem report that a crashed run left behind.
void ReportPendingProblem();

}  // namespace mdxzaf
