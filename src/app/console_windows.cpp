#include <windows.h>
// After windows.h: shellapi.h builds on its types.
#include <shellapi.h>

#include <cstdio>

#include "app/console.h"
#include "app/text.h"

namespace lumora::app {

namespace {

// The console of the program that started this one, for the streams that lead nowhere else;
// null while not attached.
HANDLE console = nullptr;
bool outputToConsole = false;
bool errorsToConsole = false;

// Whether the standard handle leads somewhere: a file or a pipe the caller redirected it to,
// or a console.
bool Leads(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The console takes UTF-16 whatever its code page; the C library's streams of a windowed
// program have no descriptor to reach it by.
void Write(FILE* stream, bool toConsole, const std::string& text) {
  if (toConsole) {
    const std::u16string wide = Wide(text);
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

// The C library's arguments are in the ANSI code page, which cannot hold every folder name.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> result;
  if (arguments == nullptr) return result;
  for (int i = 1; i < count; ++i) {
    const std::wstring argument(arguments[i]);
    result.push_back(Narrow(std::u16string(argument.begin(), argument.end())));
  }
  ::LocalFree(arguments);
  return result;
}

// A windowed program gets no console of its own: output the caller redirected is used as it
// is, and the console of the program that started this one takes the rest.
bool ConnectStandardOutput() {
  const bool output = Leads(STD_OUTPUT_HANDLE);
  const bool errors = Leads(STD_ERROR_HANDLE);
  if ((output && errors) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return output || errors;
  console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    console = nullptr;
    return output || errors;
  }
  outputToConsole = !output;
  errorsToConsole = !errors;
  return true;
}

void WriteOutput(const std::string& text) {
  Write(stdout, outputToConsole, text);
}

void WriteError(const std::string& text) {
  Write(stderr, errorsToConsole, text);
}

}  // namespace lumora::app
