// Marks a value as being inside a recursive operation, so a cycle that leads back to it is
// skipped instead of followed.
#pragma once

#include "json/value.h"

namespace lumora::json {

class TProcessingMark {
 public:
  explicit TProcessingMark(TJsonValue& value) : value_(value) { value_.processing_ = true; }
  ~TProcessingMark() { value_.processing_ = false; }
  TProcessingMark(const TProcessingMark&) = delete;
  TProcessingMark& operator=(const TProcessingMark&) = delete;

 private:
  TJsonValue& value_;
};

}  // namespace lumora::json
