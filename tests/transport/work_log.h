// Records a component's work events for tests.
#pragma once

#include <string>
#include <vector>

#include "transport/component.h"

namespace lumora::net {

// Records a component's work events as "begin read 10", "work read 4", "end read".
struct WorkLog {
  explicit WorkLog(TNetComponent& component) {
    auto mode = [](TWorkMode m) { return m == wmRead ? "read" : "write"; };
    component.OnWorkBegin = [this, mode](TNetComponent*, TWorkMode m, int32_t maximum) {
      events.push_back(std::string("begin ") + mode(m) + " " + std::to_string(maximum));
    };
    component.OnWork = [this, mode](TNetComponent*, TWorkMode m, int32_t count) {
      events.push_back(std::string("work ") + mode(m) + " " + std::to_string(count));
    };
    component.OnWorkEnd = [this, mode](TNetComponent*, TWorkMode m) {
      events.push_back(std::string("end ") + mode(m));
    };
  }
  std::vector<std::string> events;
};

}  // namespace lumora::net
