// What the main window is doing, and the events that move it from one activity to the next.
#pragma once

namespace lumora::app {

enum class WindowActivity {
  kIdle,          // waiting for the user
  kRequesting,    // a catalogue or release-notes request of the window waits for its reply
  kBusy,          // the download button's handler runs: its questions, checks and saving
  kTransferring,  // ... and the setup program is being fetched
  kCancelling,    // ... and the user has asked to cancel; the fetch stops at its next step
  // The window was closed while a request waited. It stays so: every request of the window
  // gives up at its next step, whatever starts later.
  kClosed,
};

enum class WindowEvent {
  kRequestBegins,
  kRequestEnds,
  kClosedDuringRequest,
  kDownloadBegins,
  kDownloadEnds,
  kTransferBegins,
  kTransferEnds,
  kCancelAsked,
};

// The activity that event leads to from activity. An event the activity does not allow is a
// programming error: it throws std::logic_error naming both.
WindowActivity After(WindowActivity activity, WindowEvent event);

// True while the setup program is being fetched, whether or not a cancel was asked.
inline bool Transferring(WindowActivity activity) {
  return activity == WindowActivity::kTransferring || activity == WindowActivity::kCancelling;
}

}  // namespace lumora::app
