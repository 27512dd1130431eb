// Runs the usage example at the top of json/value.h, copied from the header by CMake, on a reply
// it was written for and on text that is no JSON.
#include <gtest/gtest.h>

#include <string>

#include "json/array.h"
#include "json/parser.h"
#include "json/value.h"

namespace lumora::json {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"  // the example stops at what a caller uses
void RunValueHeaderExample(const std::u16string& utf16Reply){
#include "value_header_example.inc"
}
#pragma GCC diagnostic pop

TEST(HeaderExamples, ValueHeaderExampleCompilesAndRuns) {
  RunValueHeaderExample(uR"([{"Ver_Number":"101","Ver_Text":"first"},{"Ver_Text":"no number"}])");
  RunValueHeaderExample(u"[1, [], null]");
  RunValueHeaderExample(u"not json");
}

}  // namespace
}  // namespace lumora::json
