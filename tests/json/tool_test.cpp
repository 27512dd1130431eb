// Drives the lumora-json command: outputs, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

class LumoraJsonTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumora-json-tool-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with input on standard input (or as the file argument when asFile).
  ToolRun Run(const std::string& arguments, const std::string& input, bool asFile = false) {
    fs::path in = dir_ / "in.json";
    std::ofstream(in, std::ios::binary) << input;
    std::string command = std::string("'") + LUMORA_JSON_TOOL + "' " + arguments;
    command += asFile ? " '" + in.string() + "'" : " < '" + in.string() + "'";
    command += " > '" + (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(dir_ / "out");
    run.err = ReadFile(dir_ / "err");
    return run;
  }

  fs::path dir_;
};

TEST_F(LumoraJsonTool, PrintsTheDocumentInTheRequestedForm) {
  struct Case {
    const char* arguments;
    const char* input;
    const char* out;
  };
  const Case cases[] = {
      {"", R"({a:1, b:[1,2,],})", "{\"b\":[1,2],\"a\":1}\n"},
      {"--indent", R"({"a":1,"b":[1,2]})", "{\r\n \"b\": [\r\n  1,2],\r\n \"a\": 1\r\n}\n"},
      {"--escape", "[\"\xC3\xA9/\"]", "[\"\\u00e9\\/\"]\n"},
      {"", "[\"\xE4\xB8\xAD\"]", "[\"\xE4\xB8\xAD\"]\n"},
      {"", "\xEF\xBB\xBF[1]", "[1]\n"},
      {"--find 'b[1]'", R"({"a":1,"b":[1,2]})", "2\n"},
      {"--find Ver_Text", R"({"Ver_Text":"notes"})", "\"notes\"\n"},
      {"--gb18030", "[\"\xD6\xD0\"]", "[\"\xE4\xB8\xAD\"]\n"},
      {"", "not json", "\"not json\"\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, 0) << c.arguments << " " << c.input << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments << " " << c.input;
  }
  EXPECT_EQ(Run("--whole", "[1]", true).out, "[1]\n");
}

TEST_F(LumoraJsonTool, FailuresHaveTheirExitCodesAndMessages) {
  struct Case {
    const char* arguments;
    const char* input;
    int exitCode;
    const char* err;
  };
  const Case cases[] = {
      {"", "[1 2]", 1, "error 8 at offset 3\n"},
      {"--strict", "abc", 1, "error 12 at offset 3\n"},
      {"--whole", "[1] x", 1, "error 0 at offset 4 (text follows the value)\n"},
      {"", "\"open", 1, "error 3 at offset 5\n"},
      {"", "[\"\xFF\"]", 1, "lumora-json: the input is not valid UTF-8: bad byte at offset 2\n"},
      {"--find nothing", "{}", 3, "lumora-json: nothing found at \"nothing\"\n"},
      {"--bogus", "{}", 2, nullptr},
      {"--find", "{}", 2, nullptr},
      {"a b", "{}", 2, nullptr},
      {"/nonexistent/file.json", "{}", 2, "lumora-json: cannot read \"/nonexistent/file.json\"\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << " " << c.input;
    EXPECT_EQ(run.out, "") << c.arguments;
    if (c.err) {
      EXPECT_EQ(run.err, c.err) << c.arguments;
    } else {
      EXPECT_EQ(run.err.rfind("usage: lumora-json ", 0), 0u) << run.err;
    }
  }
}

}  // namespace
