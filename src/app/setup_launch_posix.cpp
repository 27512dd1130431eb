/*
 * Starts a saved setup program on POSIX systems. StartSetupProgram sets the owner's execute bit
 * and splits the argument text with SplitArguments. It puts the path in front as the program name
 * and hands the list to posix_spawn without waiting.
 */
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/setup_launch.h"

extern char** environ;

namespace lumora::app {

namespace {

// Quotes toggle grouping and are dropped, and a space outside them ends a word, so runs of spaces
// collapse; `a "b c" ""` gives a, b c and an empty word.
std::vector<std::string> SplitArguments(const std::string& arguments) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : arguments) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

std::string StartSetupProgram(const std::string& path, const std::string& arguments) {
  // A saved file is not executable yet; the owner may run what the checks let through.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || chmod(path.c_str(), status.st_mode | S_IXUSR) != 0) {
    return std::strerror(errno);
  }
  std::vector<std::string> words = SplitArguments(arguments);
  words.insert(words.begin(), path);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace lumora::app
