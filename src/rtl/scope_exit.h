// Clean-up that runs when a scope ends, on every path.
#pragma once

#include <exception>
#include <utility>

namespace lumora::rtl {

// Runs cleanup when the scope ends. When the scope is left by an exception, an exception from
// cleanup is dropped so that the first one goes on; otherwise it propagates.
template <typename Cleanup>
class ScopeExit {
 public:
  explicit ScopeExit(Cleanup cleanup)
      : cleanup_(std::move(cleanup)), exceptions_(std::uncaught_exceptions()) {}
  ~ScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() == exceptions_) {
      cleanup_();
      return;
    }
    try {
      cleanup_();
    } catch (...) {
      // The exception that is leaving the scope is the one to report.
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Cleanup cleanup_;
  int exceptions_;
};

}  // namespace lumora::rtl
