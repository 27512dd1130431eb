/*
 * Starts a Windows thread that reserves the requested stack size, runs the work on it and waits
 * for it, throwing std::runtime_error with GetLastError when the thread cannot be created.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "stack_thread.h"

namespace lumora::json::testing {
namespace {

DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

void RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  HANDLE thread =
      CreateThread(nullptr, stackBytes, &RunWork, const_cast<std::function<void()>*>(&work),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    throw std::runtime_error("Could not start a thread: error " + std::to_string(GetLastError()));
  }
  // Waiting before returning keeps the caller's work object alive; closing the handle afterwards
  // releases it.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace lumora::json::testing
