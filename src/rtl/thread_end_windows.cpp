// Thread-end actions through a fiber-local slot: the system calls the slot's callback with the
// slot's value when the thread ends, whatever has become of the thread's other storage.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rtl/thread_end.h"

namespace lumora::rtl {

namespace {

using TActions = std::vector<std::pair<void (*)(void*), void*>>;

void WINAPI RunActions(void* actions) {
  auto* list = static_cast<TActions*>(actions);
  for (const auto& [action, argument] : *list) action(argument);
  delete list;
}

DWORD ActionsSlot() {
  static const DWORD slot = FlsAlloc(RunActions);
  if (slot == FLS_OUT_OF_INDEXES) {
    throw std::runtime_error("No thread-end slot: error " + std::to_string(GetLastError()));
  }
  return slot;
}

}  // namespace

void CallWhenThreadEnds(void (*action)(void*), void* argument) {
  const DWORD slot = ActionsSlot();
  auto* actions = static_cast<TActions*>(FlsGetValue(slot));
  if (actions == nullptr) {
    actions = new TActions;
    if (!FlsSetValue(slot, actions)) {
      delete actions;
      throw std::runtime_error("Could not register a thread-end action: error " +
                               std::to_string(GetLastError()));
    }
  }
  actions->emplace_back(action, argument);
}

}  // namespace lumora::rtl
