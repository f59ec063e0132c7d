#pragma once

namespace vantrel {

// Ends the application's event loops on SIGTERM, SIGINT and SIGHUP (a
// logout, a `kill`, Ctrl+C in a terminal) as the Exit command would, so
// that what the program set up outside itself (the drag-out mount) is
// taken down. Call once, after the application object exists.
void QuitOnTerminationSignals();

}  // namespace vantrel
