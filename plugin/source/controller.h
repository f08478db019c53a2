// The controller thread, which ticks once a second beside the request loop and the scanning
// threads and frees the finished queue items.
#pragma once

namespace mdxzaf {

// Creates the detached controller thread; when it cannot be created, ends the program with
// exit status 1.
void LaunchControllerThread();

}  // namespace mdxzaf
