// Thread-end actions through a fiber-local slot: the system calls the slot's callback with the
// slot's value when the thread ends, whatever has become of the thread's other storage.
#include <windows.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rtl/thread_end.h"

namespace lumora::rtl {

namespace {

using TActions = std::vector<std::pair<void (*)(void*), void*>>;

DWORD ActionsSlot();

// An action may register further actions (one that frees memory can make the thread set up a
// cache again): those run too, after the others. The system may have cleared the slot before
// calling here, so the list is put back in it while the actions run, and new actions join it.
void WINAPI RunActions(void* actions) {
  const DWORD slot = ActionsSlot();
  auto* list = static_cast<TActions*>(actions);
  FlsSetValue(slot, list);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto [action, argument] = (*list)[i];  // the list may grow during the call
    action(argument);
  }
  FlsSetValue(slot, nullptr);
  delete list;
}

DWORD ActionsSlot() {
  static const DWORD kSlot = FlsAlloc(RunActions);
  if (kSlot == FLS_OUT_OF_INDEXES) {
    throw std::runtime_error("No thread-end slot: error " + std::to_string(GetLastError()));
  }
  return kSlot;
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
