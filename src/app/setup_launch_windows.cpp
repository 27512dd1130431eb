#include <windows.h>
// After windows.h: shellapi.h builds on its types.
#include <shellapi.h>

#include "app/setup_launch.h"
#include "app/text.h"

namespace lumora::app {

namespace {

std::wstring WideString(const std::string& utf8) {
  const std::u16string text = Wide(utf8);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

std::string StartSetupProgram(const std::string& path, const std::string& arguments) {
  const std::wstring file = WideString(path);
  const std::wstring parameters = WideString(arguments);
  // ShellExecute asks for elevation when the setup program's manifest wants it.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(),
                    parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return "ShellExecute error " + std::to_string(result);
}

}  // namespace lumora::app
