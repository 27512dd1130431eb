// Drives the lumora-json command: outputs, messages and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace {

using lumora::test::ProgramRun;
using lumora::test::RunProgram;
using lumora::test::ShellQuoted;
using lumora::test::TempFolder;

// Each test gets its own temporary folder, and Run writes the input to in.json there before
// starting the tool.
class LumoraJsonTool : public ::testing::Test {
 protected:
  // Runs the tool with input on standard input (or as the file argument when asFile).
  ProgramRun Run(const std::string& arguments, const std::string& input, bool asFile = false) {
    const std::string in = folder_.WriteFile("in.json", input);
    if (asFile) return RunProgram(LUMORA_JSON_TOOL, arguments + " " + ShellQuoted(in));
    // Without asFile the written file becomes the run's standard input and the arguments stay as
    // passed.
    return RunProgram(LUMORA_JSON_TOOL, arguments, in);
  }

  TempFolder folder_;
};

TEST_F(LumoraJsonTool, PrintsTheDocumentInTheRequestedForm) {
  struct Case {
    const char* arguments;
    const char* input;
    const char* out;
  };
  // Each output ends in a newline. Without --strict the reader accepts unquoted names, trailing
  // commas and a leading byte-order mark, and prints text that is no JSON as a string; members
  // come out in table order, b before a, as in value_test; --indent uses CRLF line breaks and one
  // space per level.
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
    ProgramRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, 0) << c.arguments << " " << c.input << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments << " " << c.input;
  }
  // --whole reads the input from a file argument here and prints it unchanged when nothing follows
  // the value.
  EXPECT_EQ(Run("--whole", "[1]", true).out, "[1]\n");
}

TEST_F(LumoraJsonTool, FailuresHaveTheirExitCodesAndMessages) {
  struct Case {
    const char* arguments;
    const char* input;
    int exitCode;
    const char* err;
  };
  // Exit codes: 1 for input that cannot be read, with an offset into it, 2 for usage and file
  // errors, 3 when --find matches nothing. Offset 3 in "[1 2]" is the position of the 2, and
  // offset 5 in "open" with its quote is the end of the input.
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
    ProgramRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, c.exitCode) << c.arguments << " " << c.input;
    EXPECT_EQ(run.out, "") << c.arguments;
    if (c.err) {
      EXPECT_EQ(run.err, c.err) << c.arguments;
    } else {
      // Usage errors print a usage text; rfind from position 0 only checks that err starts with
      // it.
      EXPECT_EQ(run.err.rfind("usage: lumora-json ", 0), 0u) << run.err;
    }
  }
}

TEST_F(LumoraJsonTool, SchemaCheckPrintsViolationsAndExitsWithFour) {
  const std::string schema = folder_.WriteFile(
      "schema.json", R"({"type":"seq","sequence":{"inherit":"entry","unique":true}})");
  const std::string definitions = folder_.WriteFile(
      "defs.json", R"([{"name":"entry","type":"map","mapping":{"id":{"type":"int"}}}])");
  const std::string check =
      "--schema " + ShellQuoted(schema) + " --defs " + ShellQuoted(definitions);
  struct Case {
    std::string arguments;
    const char* input;
    int exitCode;
    const char* out;
  };
  const Case cases[] = {
      {check, R"([{"id":1},{"id":2}])", 0, ""},
      {check, "[{\"id\":\"x\"},{\"id\":2,\"n\\u00e9\":1},{\"id\":\"x\"}]", 4,
       "2 \"[0].id\"\n4 \"[1].n\\u00e9\"\n2 \"[2].id\"\n5 \"[2]\"\n"},
      {check + " --find list", R"({"list":[{}]})", 4, "3 \"[0].id\"\n"},
      {"--schema " + ShellQuoted(schema), R"([{"id":1}])", 4, "0 \"[0]\"\n"},
      {"--schema " + ShellQuoted(definitions), "1", 4, "0 null\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, c.exitCode) << c.input << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.input;
  }
  // --defs alone is a usage error, and an unreadable schema file also exits with 2.
  EXPECT_EQ(Run("--defs " + ShellQuoted(definitions), "1").exit_status, 2);
  EXPECT_EQ(Run("--schema /nonexistent/schema.json", "1").exit_status, 2);
}

TEST_F(LumoraJsonTool, DemoCatalogueRepliesFitTheirSchemas) {
  const std::string rules = ShellQuoted(LUMORA_SOURCE_DIR "/tools/catalogue-schema/rules.json");
  const std::string list = "--schema " +
                           ShellQuoted(LUMORA_SOURCE_DIR "/tools/catalogue-schema/list.json") +
                           " --defs " + rules;
  const std::string version =
      "--schema " + ShellQuoted(LUMORA_SOURCE_DIR "/tools/catalogue-schema/version.json") +
      " --defs " + rules;
  const std::string demo = LUMORA_SOURCE_DIR "/tools/demo-catalogue/ver/";
  for (const char* reply : {"101", "1102", "1203"}) {
    EXPECT_EQ(RunProgram(LUMORA_JSON_TOOL, version + " " + ShellQuoted(demo + reply + ".json"))
                  .exit_status,
              0)
        << reply;
  }
  EXPECT_EQ(RunProgram(LUMORA_JSON_TOOL, list + " " + ShellQuoted(demo + "all.json")).exit_status,
            0);

  ProgramRun bad = Run(list, R"([{"Ver_Number":101,"Ver_Date":"2026-01-01"},
                                 {"Ver_Number":"101","Ver_Date":"soon"},{"Ver_Number":""}])");
  EXPECT_EQ(bad.exit_status, 4);
  // The uniqueness violation again comes after every element's own ones.
  EXPECT_EQ(bad.out,
            "7 \"[1].Ver_Date\"\n7 \"[2].Ver_Number\"\n3 \"[2].Ver_Date\"\n"
            "5 \"[1].Ver_Number\"\n");
  ProgramRun empty = Run(version, "[]");
  EXPECT_EQ(empty.exit_status, 4);
  // An empty list fails the version schema with a length violation at the root, whose path prints
  // as an empty string.
  EXPECT_EQ(empty.out, "7 \"\"\n");
}

}  // namespace
