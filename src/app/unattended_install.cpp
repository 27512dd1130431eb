#include "app/unattended_install.h"

#include <memory>
#include <optional>
#include <regex>
#include <vector>

#include "app/automation.h"
#include "app/catalogue.h"
#include "app/console.h"
#include "app/failures.h"
#include "app/install_log.h"
#include "app/main_form.h"
#include "app/setup_launch.h"
#include "app/text.h"
#include "platform/application.h"
#include "rtl/conversions.h"

namespace lumora::app {

namespace {

struct PublishedVersion {
  std::u16string label;
  std::u16string digits;
  SetupIntegrity integrity;
};

class ECatalogueUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The log the window writes too; a run without a console leaves its story there.
const InstallLog& RunLog() {
  static const InstallLog kLog = InstallLog::ForCurrentUser();
  return kLog;
}

void PrintError(const std::string& text) {
  WriteError("Install: " + text + "\n");
}

// An error of the run itself, which the window's own lines in the log do not tell.
void ReportError(const std::string& text) {
  PrintError(text);
  RunLog().Write("command line: " + text);
}

std::vector<PublishedVersion> ReadCatalogue() {
  const TimeLimits limits = TimeLimits::FromEnvironment();
  std::vector<PublishedVersion> versions;
  try {
    const std::u16string reply = FetchLoggedText(CatalogueEndpoint(), "ver=all", limits, RunLog());
    ReadVersionNumbers(reply,
                       [&versions](const std::u16string& number, const SetupIntegrity& integrity) {
                         const std::u16string label = VersionLabel(number);
                         versions.push_back({label, VersionDigits(label), integrity});
                       });
  } catch (const std::exception& error) {
    throw ECatalogueUnreadable(
        Narrow(u"无法读取版本列表: " + FailureReason(error, u"版本列表", limits)));
  }
  return versions;
}

std::string ListLine(const PublishedVersion& version) {
  std::string line = Narrow(version.label) + " " + Narrow(version.digits);
  const SetupIntegrity& integrity = version.integrity;
  if (!integrity.problem.empty()) return line + " (" + integrity.problem + ")";
  if (integrity.size >= 0) line += " " + std::to_string(integrity.size);
  if (!integrity.sha256.empty()) line += " " + HexOf(integrity.sha256);
  return line;
}

ExitCode ListVersions() {
  for (const PublishedVersion& version : ReadCatalogue()) WriteOutput(ListLine(version) + "\n");
  return ExitCode::kDone;
}

// Answers the window's questions as a person who wants the install would, and passes on what
// the window would have told them (the window has logged it already). A cancel asked for in the
// small progress window is not asked again.
class UnattendedBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::u16string& text, const std::u16string&, unsigned flags) override {
    if ((flags & 0x0F) == platform::MB_YESNO) return platform::IDYES;
    PrintError(Narrow(text));
    return platform::IDOK;
  }
};

// Takes the setup program the window would hand to the shell, to start it as asked.
class SavedFileShell : public platform::Shell {
 public:
  bool Open(const std::string& path) override {
    saved = path;
    return true;
  }
  std::optional<std::string> saved;
};

// Whether the version list of the window holds label; selects it when it does.
bool ChooseInWindow(TfrmMain& form, const std::u16string& label) {
  const auto& items = form.cmbVer->Items();
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i] == label) {
      form.cmbVer->SetItemIndex(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

ExitCode StartSaved(const CommandLine& line, const std::string& path, platform::Shell& shell) {
  if (!line.run) {
    WriteOutput(path + "\n");
    return ExitCode::kDone;
  }
  // Without arguments the setup program starts as a click in the window starts it.
  const std::string failure =
      line.setupArguments.empty()
          ? (shell.Open(path) ? std::string() : std::string("nothing on this system opens it"))
          : StartSetupProgram(path, line.setupArguments);
  if (failure.empty()) return ExitCode::kDone;
  ReportError("the setup program " + path + " could not be started: " + failure);
  return ExitCode::kSetupNotStarted;
}

ExitCode InstallVersion(const CommandLine& line, const std::u16string& label, char* program) {
  int argc = 1;
  char* argv[] = {program, nullptr};
  platform::Application application(argc, argv);
  // The environment's test hooks (a printing shell) apply here as in the window.
  Automation automation(application);
  UnattendedBoxes boxes;
  SavedFileShell savedFile;
  platform::Shell& systemShell = application.CurrentShell();
  if (line.display != Display::kWindow) application.SetMessageBoxes(&boxes);
  application.SetShell(&savedFile);
  TfrmMain form;
  application.SetMainForm(&form);
  if (!line.folder.empty()) form.SetInstallFolder(line.folder);
  std::optional<ExitCode> failed;
  form.OnDownloadFailed = [&failed](const std::exception& error) { failed = ExitCodeFor(error); };
  if (line.display == Display::kWindow) {
    // The person takes over from the chosen version.
    application.SetShell(nullptr);
    form.OnCatalogueLoaded = [&form, &label] {
      if (ChooseInWindow(form, label)) form.cmbVerChange(*form.cmbVer);
    };
    application.Run(form);
    return ExitCode::kDone;
  }
  if (line.display == Display::kPassive) {
    form.ShowProgressOnly(label);
    automation.AttachProgressOnly(form);
  }
  // The system's message wait, until the catalogue is in or the small window is closed.
  form.OnCatalogueLoaded = [&application] { application.Terminate(); };
  application.RunUntilTerminated();
  form.OnCatalogueLoaded = nullptr;
  // The small window's cancel, pressed before the download began.
  if (form.IsClosed()) {
    ReportError("cancelled before the download began");
    return ExitCode::kCancelled;
  }
  if (!ChooseInWindow(form, label)) {
    ReportError("the catalogue changed or could not be read again while the install began");
    return ExitCode::kCatalogueUnreadable;
  }
  form.btnDownloadClick(*form.btnDownload);
  application.SetShell(nullptr);
  application.SetMessageBoxes(nullptr);
  if (failed) return *failed;
  if (!savedFile.saved) {
    ReportError("the download ended without a saved setup program");
    return ExitCode::kUnexpected;
  }
  return StartSaved(line, *savedFile.saved, systemShell);
}

// The help as a box shows it: a proportional font lines up no columns, so a description that
// goes on over an indented line is joined to its line, and follows its option after a colon.
std::string HelpForBox(const std::string& help) {
  static const std::regex kContinuation("\n {8,}");
  static const std::regex kColumn("\n  ([^ \n](?:[^ \n]| (?! ))*) {2,}");
  return std::regex_replace(std::regex_replace(help, kContinuation, " "), kColumn, "\n$1: ");
}

// The help goes where the starter reads; a program started without a console shows it in a box.
ExitCode ShowHelp(char* program, bool outputRead) {
  if (outputRead) {
    WriteOutput(HelpText());
    return ExitCode::kDone;
  }
  int argc = 1;
  char* argv[] = {program, nullptr};
  platform::Application application(argc, argv);
  Automation automation(application);
  application.MessageBox(Wide(HelpForBox(HelpText())), u"Install",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
  return ExitCode::kDone;
}

ExitCode Run(const CommandLine& line, char* program, bool outputRead) {
  if (line.help) return ShowHelp(program, outputRead);
  if (line.list) return ListVersions();
  const std::vector<PublishedVersion> versions = ReadCatalogue();
  std::vector<std::u16string> published;
  for (const PublishedVersion& version : versions) published.push_back(version.digits);
  const std::u16string digits = ChooseVersion(published, line.version);
  if (digits.empty()) {
    ReportError("the catalogue has no version " + line.version + " (see --list)");
    return ExitCode::kNoSuchVersion;
  }
  for (const PublishedVersion& version : versions) {
    if (version.digits == digits) return InstallVersion(line, version.label, program);
  }
  return ExitCode::kNoSuchVersion;
}

bool AllDigits(const std::u16string& text) {
  return !text.empty() && text.find_first_not_of(u"0123456789") == std::u16string::npos;
}

// Orders version digits by their value, however long.
bool Lower(const std::u16string& left, const std::u16string& right) {
  const auto significant = [](const std::u16string& digits) {
    const std::size_t first = digits.find_first_not_of(u'0');
    return first == std::u16string::npos ? std::u16string() : digits.substr(first);
  };
  const std::u16string a = significant(left);
  const std::u16string b = significant(right);
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The run as the log tells it. The setup program's arguments stay out: they may carry a licence
// key or a password for its own install.
std::string RunDescription(const CommandLine& line) {
  if (line.help) return "--help";
  if (line.list) return "--list";
  std::string text = "--version " + line.version;
  if (line.display == Display::kPassive) text += " --passive";
  if (line.display == Display::kQuiet) text += " --quiet";
  if (!line.folder.empty()) text += " --folder " + line.folder;
  if (!line.run) text += " --no-run";
  if (!line.setupArguments.empty()) text += " --args (not logged)";
  return text;
}

ExitCode RunLogged(const std::vector<std::string>& arguments, char* program, bool outputRead) {
  try {
    const CommandLine line = ParseCommandLine(arguments);
    RunLog().Write("command line: " + RunDescription(line));
    return Run(line, program, outputRead);
  } catch (const ECommandLineError& error) {
    ReportError(std::string(error.what()) + " (see --help)");
    return ExitCode::kBadCommandLine;
  } catch (const ECatalogueUnreadable& error) {
    ReportError(error.what());
    return ExitCode::kCatalogueUnreadable;
  } catch (const std::exception& error) {
    ReportError(error.what());
    return ExitCode::kUnexpected;
  }
}

}  // namespace

ExitCode ExitCodeFor(const std::exception& error) {
  switch (Classify(error).kind) {
    case FailureKind::kCancelled:
      return ExitCode::kCancelled;
    case FailureKind::kRefused:
      return ExitCode::kChecksFailed;
    case FailureKind::kFolderUnwritable:
      return ExitCode::kFolderUnwritable;
    default:
      return ExitCode::kNetworkFailed;
  }
}

std::u16string ChooseVersion(const std::vector<std::u16string>& published,
                             const std::string& asked) {
  std::u16string chosen;
  for (const std::u16string& digits : published) {
    if (asked != "latest") {
      if (digits == Wide(asked)) return digits;
    } else if (AllDigits(digits) && (chosen.empty() || Lower(chosen, digits))) {
      chosen = digits;
    }
  }
  return chosen;
}

int RunFromCommandLine(int argc, char** argv) {
  const bool outputRead = ConnectStandardOutput();
  const ExitCode code = RunLogged(ProgramArguments(argc, argv), argv[0], outputRead);
  RunLog().Write(rtl::Format("command line: ended with exit code %d", static_cast<int>(code)));
  return static_cast<int>(code);
}

}  // namespace lumora::app
