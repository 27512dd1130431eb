// The unattended command line: what each spelling asks for, and one clear error for each thing
// that cannot be followed.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/failures.h"
#include "app/unattended_install.h"

namespace lumora::app {
namespace {

struct AcceptedCase {
  const char* name;
  std::vector<std::string> arguments;
  CommandLine expected;
};

// Google Test uses PrintTo to name a parameter in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const AcceptedCase& c, std::ostream* out) {
  *out << c.name;
}

// The defaults match a bare version request: a window display, the setup program run, and no extra
// arguments.
CommandLine Line(std::string version, Display display = Display::kWindow, bool run = true,
                 std::string arguments = {}) {
  CommandLine line;
  line.version = std::move(version);
  line.display = display;
  line.run = run;
  line.setupArguments = std::move(arguments);
  return line;
}

class AcceptedCommandLineTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLineTest, ReadsWhatIsAsked) {
  const CommandLine line = ParseCommandLine(GetParam().arguments);
  const CommandLine& expected = GetParam().expected;
  EXPECT_EQ(line.help, expected.help);
  EXPECT_EQ(line.list, expected.list);
  EXPECT_EQ(line.version, expected.version);
  EXPECT_EQ(line.display, expected.display);
  EXPECT_EQ(line.run, expected.run);
  EXPECT_EQ(line.setupArguments, expected.setupArguments);
  // No accepted case passes --folder, so the folder stays empty here; how it is resolved is tested
  // below.
  EXPECT_TRUE(line.folder.empty());
}

CommandLine Help() {
  CommandLine line;
  line.help = true;
  return line;
}

CommandLine List() {
  CommandLine line;
  line.list = true;
  return line;
}

// Options take a "--" or "/" prefix. Slash spellings ignore case, and values may follow a space,
// '=' or, after a slash, ':'. "LATEST" becomes "latest". --help overrides everything, even
// combinations refused otherwise. /S means quiet and /NORUN means no-run, and the --args value is
// kept exactly, quotes and backslashes included. Case names become test names, hence the
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Spellings, AcceptedCommandLineTest,
    ::testing::Values(
        AcceptedCase{"help", {"--help"}, Help()}, AcceptedCase{"slash_question", {"/?"}, Help()},
        AcceptedCase{"help_wins_over_others", {"--list", "--help", "--version", "1"}, Help()},
        AcceptedCase{"list", {"--list"}, List()},
        AcceptedCase{"slash_list_any_case", {"/LiSt"}, List()},
        AcceptedCase{"version_separate", {"--version", "1203"}, Line("1203")},
        AcceptedCase{"version_equals", {"--version=1203"}, Line("1203")},
        AcceptedCase{"latest_any_case", {"--version", "LATEST"}, Line("latest")},
        AcceptedCase{"quiet", {"--version", "101", "--quiet"}, Line("101", Display::kQuiet)},
        AcceptedCase{"passive", {"--passive", "--version=101"}, Line("101", Display::kPassive)},
        AcceptedCase{
            "no_run", {"--version", "101", "--no-run"}, Line("101", Display::kWindow, false)},
        AcceptedCase{"args_taken_whole",
                     {"--version", "101", "--args", "--silent /D=\"C:\\A B\""},
                     Line("101", Display::kWindow, true, "--silent /D=\"C:\\A B\"")},
        AcceptedCase{"windows_silent",
                     {"/VERSION=101", "/S", "/NORUN"},
                     Line("101", Display::kQuiet, false)},
        AcceptedCase{"windows_colon_value",
                     {"/version:latest", "/PASSIVE", "/ARGS=/S"},
                     Line("latest", Display::kPassive, true, "/S")}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedCommandLineTest : public ::testing::TestWithParam<RefusedCase> {};

// Only ECommandLineError is caught; any other exception escapes and fails the test too, and the
// message must match exactly.
TEST_P(RefusedCommandLineTest, SaysWhyInOneMessage) {
  try {
    ParseCommandLine(GetParam().arguments);
    FAIL() << "accepted";
  } catch (const ECommandLineError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// An unknown option is named without its value, and the slash alias S is unknown after "--". A
// repeat counts across spellings and is reported under the later one. Combinations are refused
// under their long names, so /S is reported as --quiet. Control characters are refused in --args.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedCommandLineTest,
    ::testing::Values(
        RefusedCase{"unknown_long", {"--silent"}, "unknown option \"--silent\""},
        RefusedCase{"unknown_with_value", {"--colour=red"}, "unknown option \"--colour\""},
        RefusedCase{"unknown_slash", {"/VERYSILENT"}, "unknown option \"/VERYSILENT\""},
        RefusedCase{"single_dash", {"-q"}, "unknown option \"-q\""},
        RefusedCase{"slash_alias_not_long", {"--s"}, "unknown option \"--s\""},
        RefusedCase{
            "positional", {"1203"}, "unexpected argument \"1203\": every argument is an option"},
        RefusedCase{"missing_value", {"--version"}, "--version needs a value"},
        RefusedCase{"empty_value", {"--version="}, "--version needs a value"},
        RefusedCase{"empty_folder", {"--version", "1", "--folder", ""}, "--folder needs a value"},
        RefusedCase{"value_to_flag", {"--quiet=yes"}, "--quiet takes no value"},
        RefusedCase{"value_to_slash_flag", {"/S:1"}, "/S takes no value"},
        RefusedCase{
            "repeated", {"--version", "1", "/VERSION=2"}, "/VERSION is given more than once"},
        RefusedCase{"version_not_digits",
                    {"--version", "v1.01"},
                    "--version takes the version's digits (such as 1203) or latest, not \"v1.01\""},
        RefusedCase{"version_too_long",
                    {"--version", "12345678901234567"},
                    "--version takes the version's digits (such as 1203) or latest, not "
                    "\"12345678901234567\""},
        RefusedCase{"passive_and_quiet",
                    {"--version", "1", "--passive", "--quiet"},
                    "--passive and --quiet exclude each other"},
        RefusedCase{"list_and_version",
                    {"--list", "--version", "1"},
                    "--list cannot be combined with --version"},
        RefusedCase{"list_and_quiet", {"--list", "/S"}, "--list cannot be combined with --quiet"},
        RefusedCase{"quiet_alone", {"--quiet"}, "--quiet needs --version"},
        RefusedCase{"empty_args_alone", {"--args="}, "--args needs --version"},
        RefusedCase{"args_without_run",
                    {"--version", "1", "--no-run", "--args", "/S"},
                    "--args has no use with --no-run: the setup program is not started"},
        RefusedCase{"control_character",
                    {"--version", "1", "--args", "/S\n/D=x"},
                    "--folder and --args may not hold control characters"}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative folder is resolved against the working directory and gets a trailing '/' (setup run
// in /home/t becomes /home/t/setup/), and a folder already ending in '/' is kept as it is.
TEST(CommandLineTest, FolderBecomesAbsoluteWithSeparator) {
  const CommandLine relative = ParseCommandLine({"--version", "1", "--folder", "setup"});
  EXPECT_EQ(relative.folder, (std::filesystem::current_path() / "setup").string() + "/");
  const CommandLine withSeparator = ParseCommandLine({"--version", "1", "--folder=/opt/a/"});
  EXPECT_EQ(withSeparator.folder, "/opt/a/");
}

TEST(CommandLineTest, HelpListsEveryExitCode) {
  const std::string help = HelpText();
  // Every value from 0 to kCancelled must start a help line, indented by two spaces and followed
  // by two.
  for (int code = 0; code <= static_cast<int>(ExitCode::kCancelled); ++code) {
    EXPECT_NE(help.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
  }
}

// "latest" compares the numbers' values, not their text, so 1203 beats 0999 and 98. A specific
// request must match the published text exactly: "0999" is found, "999" is not, and a miss gives
// an empty string.
TEST(ChooseVersionTest, PicksTheAskedOrTheHighest) {
  const std::vector<std::u16string> published = {u"101", u"1203", u"0999", u"98", u"12b"};
  EXPECT_EQ(ChooseVersion(published, "latest"), u"1203");
  EXPECT_EQ(ChooseVersion(published, "98"), u"98");
  EXPECT_EQ(ChooseVersion(published, "0999"), u"0999");
  EXPECT_EQ(ChooseVersion(published, "999"), u"");
  EXPECT_EQ(ChooseVersion({}, "latest"), u"");
  // The values are wider than 64 bits and are still ordered correctly: the 21-digit number wins.
  EXPECT_EQ(ChooseVersion({u"99999999999999999999", u"100000000000000000000"}, "latest"),
            u"100000000000000000000");
}

TEST(ExitCodeForTest, EachFailureHasItsCode) {
  EXPECT_EQ(ExitCodeFor(EDownloadCancelled()), ExitCode::kCancelled);
  EXPECT_EQ(ExitCodeFor(EmptyDownload()), ExitCode::kChecksFailed);
  // One byte over kLargestSetupProgram counts as a failed check, like an empty download.
  EXPECT_EQ(ExitCodeFor(TooLargeDownload(kLargestSetupProgram + 1)), ExitCode::kChecksFailed);
  EXPECT_EQ(ExitCodeFor(UnsavableDownload("/x/")), ExitCode::kFolderUnwritable);
  EXPECT_EQ(ExitCodeFor(IncompleteDownload(10, 20)), ExitCode::kNetworkFailed);
  // A plain runtime_error carrying a socket error message is treated as a network failure.
  EXPECT_EQ(ExitCodeFor(std::runtime_error("Socket Error # 10061")), ExitCode::kNetworkFailed);
}

}  // namespace
}  // namespace lumora::app
