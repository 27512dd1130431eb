// Marks a value as being inside a recursive operation, so a cycle that leads back to it is
// skipped instead of followed.
#pragma once

#include "json/value.h"

namespace lumora::json {

class TProcessingMark {
 public:
  explicit TProcessingMark(TJsonValue& value) : fValue(value) { fValue.fProcessing = true; }
  ~TProcessingMark() { fValue.fProcessing = false; }
  TProcessingMark(const TProcessingMark&) = delete;
  TProcessingMark& operator=(const TProcessingMark&) = delete;

 private:
  TJsonValue& fValue;
};

}  // namespace lumora::json
