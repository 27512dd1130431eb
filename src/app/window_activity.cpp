/*
 * Checks the main window's moves between activities against a fixed table. After looks up the pair
 * of activity and event in kMoves and returns its target. A pair with no row raises logic_error,
 * named through the two Name functions.
 */
#include "app/window_activity.h"

#include <stdexcept>
#include <string>

namespace lumora::app {

namespace {

using A = WindowActivity;
using E = WindowEvent;

struct Move {
  A from;
  E event;
  A to;
};

// Every move the window makes; a closed window takes every event but a cancel and stays closed.
constexpr Move kMoves[] = {
    {A::kIdle, E::kRequestBegins, A::kRequesting},
    {A::kRequesting, E::kRequestEnds, A::kIdle},
    {A::kRequesting, E::kClosedDuringRequest, A::kClosed},
    {A::kIdle, E::kDownloadBegins, A::kBusy},
    {A::kBusy, E::kDownloadEnds, A::kIdle},
    {A::kBusy, E::kTransferBegins, A::kTransferring},
    {A::kTransferring, E::kTransferEnds, A::kBusy},
    {A::kTransferring, E::kCancelAsked, A::kCancelling},
    {A::kCancelling, E::kTransferEnds, A::kBusy},
};

const char* Name(A activity) {
  switch (activity) {
    case A::kIdle:
      return "idle";
    case A::kRequesting:
      return "requesting";
    case A::kBusy:
      return "busy";
    case A::kTransferring:
      return "transferring";
    case A::kCancelling:
      return "cancelling";
    case A::kClosed:
      return "closed";
  }
  // Only reached for a value outside the enumerators.
  return "unknown";
}

const char* Name(E event) {
  switch (event) {
    case E::kRequestBegins:
      return "a request begins";
    case E::kRequestEnds:
      return "a request ends";
    case E::kClosedDuringRequest:
      return "closed during a request";
    case E::kDownloadBegins:
      return "a download begins";
    case E::kDownloadEnds:
      return "a download ends";
    case E::kTransferBegins:
      return "a transfer begins";
    case E::kTransferEnds:
      return "a transfer ends";
    case E::kCancelAsked:
      return "a cancel is asked";
  }
  return "unknown";
}

}  // namespace

WindowActivity After(WindowActivity activity, WindowEvent event) {
  // Closed absorbs every event but a cancel; a cancel from closed has no row and so throws.
  if (activity == A::kClosed && event != E::kCancelAsked) return A::kClosed;
  // Each pair of activity and event occurs at most once in the table, so the first match is the
  // only one.
  for (const Move& move : kMoves) {
    if (move.from == activity && move.event == event) return move.to;
  }
  // A download beginning while transferring, for example, gives "main window: a download begins
  // while transferring".
  throw std::logic_error(std::string("main window: ") + Name(event) + " while " + Name(activity));
}

}  // namespace lumora::app
