#include "support/files.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumora::test {

namespace fs = std::filesystem;

namespace {

// A folder of a random name that did not exist before; create_directory is false for an
// existing one, so two tests never share a folder.
std::string NewUniqueFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() / ("lumora-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(path, error)) return path.string();
  }
  throw std::runtime_error("cannot create a temporary folder in " +
                           fs::temp_directory_path().string());
}

// The exit status from std::system's result; -1 when the program did not exit normally.
int ExitStatus(int status) {
#ifdef _WIN32
  return status;
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

TempFolder::TempFolder() : path_(NewUniqueFolder()) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::WriteFile(const std::string& relativePath,
                                  const std::string& contents) const {
  const fs::path path = fs::path(path_) / relativePath;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << contents;
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string ShellQuoted(const std::string& text) {
#ifdef _WIN32
  // The command interpreter takes a double-quoted word; test texts hold no double quote.
  return "\"" + text + "\"";
#else
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

ProgramRun RunProgram(const std::string& program, const std::string& arguments,
                      const std::string& stdinPath) {
  const TempFolder outputs;
  const std::string out = outputs.Path() + "/stdout";
  const std::string err = outputs.Path() + "/stderr";
  const std::string command = ShellQuoted(program) + " " + arguments + " <" +
                              ShellQuoted(stdinPath) + " >" + ShellQuoted(out) + " 2>" +
                              ShellQuoted(err);
  ProgramRun run;
#ifdef _WIN32
  // The command interpreter drops the first and the last quote of a line that has several.
  run.exit_status = ExitStatus(std::system(("\"" + command + "\"").c_str()));
#else
  run.exit_status = ExitStatus(std::system(command.c_str()));
#endif
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  return run;
}

}  // namespace lumora::test
