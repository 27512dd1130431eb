// Files and programs for tests: a temporary folder removed with its contents, reading a whole
// file, and running a program with its outputs captured.
#pragma once

#include <string>

namespace lumora::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Writes a file below the folder (creating folders on the way) and returns its full path.
  std::string WriteFile(const std::string& relativePath, const std::string& contents) const;

 private:
  std::string path_;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// text quoted as one word for the shell (the command interpreter on Windows).
std::string ShellQuoted(const std::string& text);

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs program through the shell with arguments (shell syntax, quote with ShellQuoted) and
// standard input read from stdinPath; returns its exit status and both outputs.
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif
ProgramRun RunProgram(const std::string& program, const std::string& arguments,
                      const std::string& stdinPath = kNullDevice);

}  // namespace lumora::test
