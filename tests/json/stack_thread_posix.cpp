/*
 * Starts a POSIX thread with the requested stack size, runs the work on it and joins it, throwing
 * std::runtime_error with the error number when the stack size cannot be set or the thread cannot
 * be created.
 */
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "stack_thread.h"

namespace lumora::json::testing {
namespace {

void* RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

void RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  if (error == 0)
    error =
        pthread_create(&thread, &attributes, &RunWork, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0)
    throw std::runtime_error("Could not start a thread: error " + std::to_string(error));
  // Joining before returning keeps the caller's work object alive for the whole run.
  pthread_join(thread, nullptr);
}

}  // namespace lumora::json::testing
