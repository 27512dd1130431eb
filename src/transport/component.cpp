/*
 * Keeps the links between components that watch each other, formats and fires the status and work
 * events, and holds the process-wide anti-freeze. Each watch is stored twice: in the watched one's
 * watchers_ and in the watcher's watched_. FreeNotification, RemoveFreeNotification and the
 * destructor always change both lists together, so either side can unlink from the other. Work
 * events nest per mode through a level counter, so only the outermost level fires the begin and
 * end events. The anti-freeze is one atomic pointer: each new instance takes it, and
 * AntiFreezeStep checks it, the calling thread and Active before running IdleProcess.
 */
#include "transport/component.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "rtl/conversions.h"

namespace lumora::net {
namespace {

// Removes every copy of item and keeps the order of the rest.
void Erase(std::vector<TNetBaseComponent*>& list, TNetBaseComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

std::atomic<TNetAntiFreezeBase*> current_anti_freeze{nullptr};
// Set during static initialization, so the thread that runs it counts as main until SetMainThread
// is called.
std::thread::id main_thread = std::this_thread::get_id();

}  // namespace

TNetBaseComponent::~TNetBaseComponent() {
  // Tell everyone holding a reference to this one, and stop listening to the others.
  std::vector<TNetBaseComponent*> watchers = std::move(watchers_);
  // The list is moved out before the loop, so a Notification that calls RemoveFreeNotification on
  // this one cannot change the vector being walked.
  for (TNetBaseComponent* watcher : watchers) {
    // The link is removed before the watcher is told, so its watched_ no longer names this one
    // while it handles the removal.
    Erase(watcher->watched_, this);
    watcher->Notification(this, TOperation::opRemove);
  }
  // Components this one watches are only unlinked; they get no notification.
  for (TNetBaseComponent* watched : watched_) Erase(watched->watchers_, this);
}

void TNetBaseComponent::FreeNotification(TNetBaseComponent* watcher) {
  if (!watcher || watcher == this) return;
  // A second request for the same watcher is ignored, so each pair is in both lists at most once
  // and one Erase removes it.
  if (std::find(watchers_.begin(), watchers_.end(), watcher) != watchers_.end()) return;
  watchers_.push_back(watcher);
  watcher->watched_.push_back(this);
}

void TNetBaseComponent::RemoveFreeNotification(TNetBaseComponent* watcher) {
  if (!watcher) return;
  Erase(watchers_, watcher);
  Erase(watcher->watched_, this);
}

TNetComponent::TNetComponent() = default;
TNetComponent::~TNetComponent() = default;

std::string TNetComponent::StatusText(TNetStatus status, const std::string& argument) {
  switch (status) {
    case hsResolving:
      return rtl::Format("Resolving hostname %s.", argument.c_str());
    case hsConnecting:
      return rtl::Format("Connecting to %s.", argument.c_str());
    case hsConnected:
      return "Connected.";
    case hsDisconnecting:
      return "Disconnecting.";
    case hsDisconnected:
      return "Disconnected.";
    case hsStatusText:
    case ftpTransfer:
    case ftpReady:
    case ftpAborted:
      return argument;
  }
  return {};
}

void TNetComponent::ReportStatus(TNetStatus status, const std::string& argument) {
  if (OnStatus) OnStatus(this, status, StatusText(status, argument));
}

void TNetComponent::StartWork(TWorkMode mode, int32_t maximum) {
  TWorkInfo& info = work_info_[mode];
  // Example: StartWork, StartWork, FinishWork, FinishWork moves level through 1, 2, 1, 0; only the
  // first call fires OnWorkBegin and only the last fires OnWorkEnd.
  if (++info.level != 1) return;
  info.maximum = maximum;
  info.count = 0;
  if (OnWorkBegin) OnWorkBegin(this, mode, maximum);
}

void TNetComponent::ReportWork(TWorkMode mode, int32_t count) {
  TWorkInfo& info = work_info_[mode];
  // Counts reported while no level is open are dropped.
  if (info.level < 1) return;
  info.count += count;
  if (OnWork) {
    // The total is 64-bit, so it keeps growing past 2147483647 while the event reports that cap.
    OnWork(this, mode, int32_t(std::min<int64_t>(info.count, std::numeric_limits<int32_t>::max())));
  }
}

void TNetComponent::FinishWork(TWorkMode mode) {
  TWorkInfo& info = work_info_[mode];
  // The event fires before the decrement, so level is still 1 while OnWorkEnd runs.
  if (info.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  --info.level;
}

TNetAntiFreezeBase::TNetAntiFreezeBase() {
  current_anti_freeze = this;
}

TNetAntiFreezeBase::~TNetAntiFreezeBase() {
  TNetAntiFreezeBase* self = this;
  // The pointer is cleared only if it still names this one, so destroying an older anti-freeze
  // leaves a newer one current.
  current_anti_freeze.compare_exchange_strong(self, nullptr);
}

TNetAntiFreezeBase* TNetAntiFreezeBase::Current() {
  return current_anti_freeze;
}

void TNetAntiFreezeBase::SetMainThread() {
  main_thread = std::this_thread::get_id();
}

bool TNetAntiFreezeBase::AntiFreezeInUse() {
  TNetAntiFreezeBase* antiFreeze = current_anti_freeze;
  // The pointer is read once, so the null check and the Active read use the same object.
  return antiFreeze && std::this_thread::get_id() == main_thread && antiFreeze->Active;
}

void TNetAntiFreezeBase::AntiFreezeStep(bool idle, bool overrideIdle) {
  if (!AntiFreezeInUse()) return;
  TNetAntiFreezeBase* antiFreeze = current_anti_freeze;
  // overrideIdle runs IdleProcess even when OnlyWhenIdle is set and the caller is not idle.
  if (idle || !antiFreeze->OnlyWhenIdle || overrideIdle) antiFreeze->IdleProcess();
}

}  // namespace lumora::net
