// One running copy per desktop session: a named mutex in the session's own namespace, and a
// window message every top-level window receives to ask the holder to come forward.
#include <map>

#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// Each claim held by this process: its request message and what runs on it.
std::map<UINT, std::function<void()>>& HeldClaims() {
  static std::map<UINT, std::function<void()>> claims;
  return claims;
}

class Win32InstanceClaim : public InstanceClaim {
 public:
  Win32InstanceClaim(HANDLE mutex, UINT request) : mutex_(mutex), request_(request) {}
  ~Win32InstanceClaim() override {
    HeldClaims().erase(request_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
  UINT request_;
};

}  // namespace

bool RunLaterStartRequest(UINT msg) {
  const auto held = HeldClaims().find(msg);
  if (held == HeldClaims().end()) return false;
  // The callback may release the claim; it runs from a copy.
  const std::function<void()> onLaterStart = held->second;
  if (onLaterStart) onLaterStart();
  return true;
}

namespace backend {

std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name,
                                             std::function<void()> onLaterStart) {
  const UINT request = RegisterWindowMessageW(WideFromUtf8("Lumora.LaterStart." + name).c_str());
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8("Local\\Lumora." + name).c_str());
  const DWORD error = GetLastError();
  if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    // The holder may take the foreground from this process, which the user just started.
    AllowSetForegroundWindow(ASFW_ANY);
    if (request != 0) PostMessageW(HWND_BROADCAST, request, 0, 0);
    return nullptr;
  }
  // Without a mutex nothing tells the copies apart: this one runs as if it were alone.
  if (mutex != nullptr && request != 0) HeldClaims()[request] = std::move(onLaterStart);
  return std::make_unique<Win32InstanceClaim>(mutex, request);
}

}  // namespace backend

}  // namespace lumora::platform
