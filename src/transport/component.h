// The component base of the network classes: free notifications between components, the
// process stack's lifetime, the status event and the work (progress) events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transport/net_stack.h"

namespace lumora::net {

enum class TOperation { opInsert, opRemove };

// A component can ask another to tell it when that one is destroyed (FreeNotification), so
// that borrowed references are cleared instead of dangling.
class TNetBaseComponent {
 public:
  TNetBaseComponent() = default;
  virtual ~TNetBaseComponent();
  TNetBaseComponent(const TNetBaseComponent&) = delete;
  TNetBaseComponent& operator=(const TNetBaseComponent&) = delete;

  // The component responsible for this one; it marks shared settings objects (a SOCKS settings
  // object with an owner is used by reference, one without is copied). Not an ownership.
  TNetBaseComponent* Owner() const { return owner_; }
  void SetOwner(TNetBaseComponent* owner) { owner_ = owner; }

  // Asks this component to call watcher->Notification(this, opRemove) when it is destroyed.
  void FreeNotification(TNetBaseComponent* watcher);
  void RemoveFreeNotification(TNetBaseComponent* watcher);

 protected:
  virtual void Notification(TNetBaseComponent* component, TOperation operation) {}

 private:
  TNetBaseComponent* owner_ = nullptr;
  std::vector<TNetBaseComponent*> watchers_;  // told when this one is destroyed
  std::vector<TNetBaseComponent*> watched_;   // those that will tell this one
};

enum TWorkMode { wmRead = 0, wmWrite = 1 };

enum TNetStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

class TNetComponent;

using TNotifyEvent = std::function<void(TNetBaseComponent* sender)>;
using TWorkBeginEvent =
    std::function<void(TNetComponent* sender, TWorkMode workMode, int32_t workCountMax)>;
using TWorkEvent =
    std::function<void(TNetComponent* sender, TWorkMode workMode, int32_t workCount)>;
using TWorkEndEvent = std::function<void(TNetComponent* sender, TWorkMode workMode)>;
using TNetStatusEvent =
    std::function<void(TNetComponent* sender, TNetStatus status, const std::string& statusText)>;

// Base of every network component: keeps the process stack alive while it exists.
class TNetComponent : public TNetBaseComponent {
 public:
  TNetComponent();
  ~TNetComponent() override;

  TNetStack& Stack() const { return stackUser_.Stack(); }

  // Fires OnStatus, when assigned, with the status's text formatted with argument (the text
  // of hsResolving and hsConnecting takes the host or address; the others ignore it unless
  // they are "%s").
  void ReportStatus(TNetStatus status, const std::string& argument = {});
  static std::string StatusText(TNetStatus status, const std::string& argument);

  // Work levels per mode: only the outermost StartWork fires OnWorkBegin and resets the count,
  // ReportWork counts (and fires OnWork with the running total) only inside a level, and only
  // the outermost FinishWork fires OnWorkEnd.
  virtual void StartWork(TWorkMode mode, int32_t maximum);
  virtual void ReportWork(TWorkMode mode, int32_t count);
  virtual void FinishWork(TWorkMode mode);
  // The running count of the mode's open work level in full (the events cap it at 32 bits).
  int64_t WorkCount(TWorkMode mode) const { return work_info_[mode].count; }

  TNetStatusEvent OnStatus;
  TWorkEvent OnWork;
  TWorkBeginEvent OnWorkBegin;
  TWorkEndEvent OnWorkEnd;

 protected:
  struct TWorkInfo {
    int64_t count = 0;  // events carry it capped at the 32-bit maximum
    int32_t maximum = 0;
    int32_t level = 0;
  };
  TWorkInfo work_info_[2];

 private:
  TNetStackUser stackUser_;
};

// The hook through which blocking waits on the main thread hand control to the application
// now and then. The most recently created one is the process's anti-freeze.
class TNetAntiFreezeBase : public TNetBaseComponent {
 public:
  TNetAntiFreezeBase();
  ~TNetAntiFreezeBase() override;

  bool Active = true;
  bool ApplicationHasPriority = true;
  int IdleTimeOut = 250;
  bool OnlyWhenIdle = true;
  // False when IdleProcess never touches a stream that a read is filling, so that reads may go
  // on filling it in place while the anti-freeze is in use.
  bool TouchesStreams = true;

  virtual void IdleProcess() = 0;

  // An anti-freeze exists, it is Active, and the caller runs on the main thread.
  static bool AntiFreezeInUse();
  // Runs IdleProcess when in use and (idle, or not OnlyWhenIdle, or override).
  static void AntiFreezeStep(bool idle, bool overrideIdle);
  // The process's anti-freeze, or null.
  static TNetAntiFreezeBase* Current();
  // The thread that counts as the main thread (the one that first loaded the transport unless
  // set here).
  static void SetMainThread();
};

}  // namespace lumora::net
