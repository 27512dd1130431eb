/*
 * Reads environment variables and, for each one set, replaces the message boxes or the shell of
 * the application, or hooks events of the main window and its download component. The constructor
 * installs the replacements, which this object owns, and the destructor removes them, so the
 * application never keeps a pointer to freed replacements. Attach wires the window's events, and
 * the work that waits for the catalogue runs later from the message loop in WhenReady. The timing
 * fields are shared by the wrappers that ReportBodyTimes installs: the begin event resets them,
 * each work event adds to them and the end event prints them.
 */
#include "app/automation.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "app/main_form.h"
#include "app/proxy_login_form.h"
#include "app/text.h"
#include "http/http_client.h"
#include "rtl/conversions.h"

namespace lumora::app {

namespace {

// A variable that is unset and one that is set to empty text both count as absent, so "NAME="
// turns a hook off.
std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Answers message boxes from a list; once the list is used up, the real boxes take over.
class ScriptedAnswers : public platform::MessageBoxes {
 public:
  // Splits the list at commas and trims each word; anything other than yes or no, in any case, is
  // taken as OK: "Yes, no ,x" gives IDYES, IDNO, IDOK.
  ScriptedAnswers(const std::string& list, platform::MessageBoxes& real) : real_(real) {
    std::istringstream words(list);
    std::string word;
    while (std::getline(words, word, ',')) answers_.push_back(AnswerFor(rtl::Trim(word)));
  }

  // Each box takes the answer at the front; once none are left, every later box goes to the
  // replaced boxes given at construction.
  int Show(const std::u16string& text, const std::u16string& caption, unsigned flags) override {
    if (answers_.empty()) return real_.Show(text, caption, flags);
    const int answer = answers_.front();
    answers_.pop_front();
    std::fprintf(stderr, "message box \"%s\": %s\n", Narrow(text).c_str(),
                 answer == platform::IDYES  ? "yes"
                 : answer == platform::IDNO ? "no"
                                            : "ok");
    return answer;
  }

 private:
  static int AnswerFor(const std::string& word) {
    const std::string lower = rtl::LowerCase(word);
    if (lower == "yes") return platform::IDYES;
    if (lower == "no") return platform::IDNO;
    return platform::IDOK;
  }

  platform::MessageBoxes& real_;
  std::deque<int> answers_;
};

// Reports success without opening anything, and flushes so the line comes out before any later
// output.
class PrintingShell : public platform::Shell {
 public:
  bool Open(const std::string& path) override {
    std::printf("shell open: %s\n", path.c_str());
    std::fflush(stdout);
    return true;
  }
};

}  // namespace

// The start time taken here is the origin of every time this object reports.
Automation::Automation(platform::Application& application)
    : application_(application), started_(std::chrono::steady_clock::now()) {
  if (auto answers = Setting("LUMORA_AUTO_ANSWERS")) {
    answers_ = std::make_unique<ScriptedAnswers>(*answers, application_.CurrentMessageBoxes());
    application_.SetMessageBoxes(answers_.get());
  }
  // Comparing the optional with "print" is false when the variable is unset.
  if (Setting("LUMORA_SHELL_OPEN") == "print") {
    shell_ = std::make_unique<PrintingShell>();
    application_.SetShell(shell_.get());
  }
}

// Unhooks only what the constructor installed.
Automation::~Automation() {
  if (answers_) application_.SetMessageBoxes(nullptr);
  if (shell_) application_.SetShell(nullptr);
}

void Automation::Attach(TfrmMain& form) {
  if (Setting("LUMORA_REPORT_TIMES")) {
    std::fprintf(stderr, "window created after %.1f ms\n", MillisecondsSinceStart());
    // The body events are wrapped here, before any download can start.
    ReportBodyTimes(form);
  }
  if (Setting("LUMORA_REPORT_TIMES")) {
    // Posted, so the line is printed from the message loop only after this call and its caller
    // have returned.
    application_.Post(
        [this] { std::fprintf(stderr, "window shown after %.1f ms\n", MillisecondsSinceStart()); });
  }
  const std::optional<std::string> logins = Setting("LUMORA_AUTO_PROXY_LOGIN");
  // The login handler is installed when either variable is set; an unset answer list splits into
  // no words at all.
  if (logins || Setting("LUMORA_PROXY_LOGIN_SCREENSHOT")) {
    std::istringstream words(logins.value_or(""));
    std::string word;
    while (std::getline(words, word, ',')) proxyLogins_.push_back(word);
    form.OnProxyLoginShown = [this](TfrmProxyLogin& box) { AnswerProxyLogin(box); };
  }
  // The rest runs from the message loop once the catalogue is in.
  form.OnCatalogueLoaded = [this, &form] { application_.Post([this, &form] { WhenReady(form); }); };
}

// Chains the OnWork handler already set; the flag in the lambda lets the screenshot and the quit
// happen once. With Max 200 it fires at Position 50 (4 * 50 = 200) but not at 49 (196); the 64-bit
// product keeps 4 * Position from overflowing.
void Automation::AttachProgressOnly(TfrmMain& form) {
  if (!Setting("LUMORA_SCREENSHOT") && !Setting("LUMORA_QUIT_WHEN_SHOWN")) return;
  auto work = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [this, work, &form, done = false](net::TNetComponent* sender,
                                                           net::TWorkMode mode,
                                                           std::int32_t count) mutable {
    work(sender, mode, count);
    const platform::ProgressBar& bar = *form.ProgressBar1;
    if (done || mode != net::wmRead || 4 * std::int64_t{bar.Position()} < bar.Max()) return;
    done = true;
    SaveScreenshot(form);
    // Quitting goes through the cancel button's own click handler.
    if (Setting("LUMORA_QUIT_WHEN_SHOWN")) form.btnCancel->OnClick(*form.btnCancel);
  };
}

// Standard output is flushed so the saved line comes out in order with the other output.
void Automation::SaveScreenshot(TfrmMain& form) {
  const std::optional<std::string> path = Setting("LUMORA_SCREENSHOT");
  if (!path) return;
  if (form.SaveScreenshot(*path)) {
    std::printf("screenshot saved to %s\n", path->c_str());
  } else {
    std::fprintf(stderr, "could not save the screenshot to %s\n", path->c_str());
  }
  std::fflush(stdout);
}

void Automation::WhenReady(TfrmMain& form) {
  if (Setting("LUMORA_REPORT_TIMES")) {
    std::fprintf(stderr, "catalogue loaded after %.1f ms (%zu versions listed)\n",
                 MillisecondsSinceStart(), form.cmbVer->Items().size() - 1);
  }
  SaveScreenshot(form);
  if (auto index = Setting("LUMORA_AUTO_DOWNLOAD")) {
    // A value that is not a number becomes -1.
    form.cmbVer->SetItemIndex(rtl::StrToIntDef(*index, -1));
    form.btnDownloadClick(*form.btnDownload);
    if (Setting("LUMORA_REPORT_TIMES")) {
      // The handler is called directly, so this time includes all the handler does before it
      // returns.
      std::fprintf(stderr, "download handler finished after %.1f ms\n", MillisecondsSinceStart());
    }
  }
  // Closing comes last, after the screenshot and the download have run.
  if (Setting("LUMORA_QUIT_WHEN_SHOWN")) form.Close();
}

// Takes one answer per box. "cancel" leaves the fields as they are; any other answer is split at
// its first colon, so "ann:pa:ss" gives user "ann" and password "pa:ss", and "ann" alone gives an
// empty password.
void Automation::AnswerProxyLogin(TfrmProxyLogin& box) {
  if (proxyLogins_.empty()) return;  // the person at the screen answers
  const std::string answer = proxyLogins_.front();
  proxyLogins_.pop_front();
  const bool cancel = answer == "cancel";
  const size_t colon = answer.find(':');
  const std::string user = answer.substr(0, colon);
  if (!cancel) {
    box.edtUser->SetText(Wide(user));
    box.edtPassword->SetText(Wide(colon == std::string::npos ? "" : answer.substr(colon + 1)));
  }
  if (auto path = Setting("LUMORA_PROXY_LOGIN_SCREENSHOT")) {
    // Processing the pending messages lets the filled-in fields be painted before the picture is
    // taken.
    application_.ProcessMessages();
    if (box.SaveScreenshot(*path)) {
      std::fprintf(stderr, "proxy login screenshot saved to %s\n", path->c_str());
    } else {
      std::fprintf(stderr, "could not save the proxy login screenshot to %s\n", path->c_str());
    }
  }
  // Only the user name is printed; the password is never written out.
  std::fprintf(stderr, "proxy login box \"%s%s\": %s\n", Narrow(box.lblPrompt->Caption()).c_str(),
               box.lblRefused->Visible() ? " refused" : "",
               cancel ? "cancel" : ("user " + user).c_str());
  if (cancel) {
    // The box is closed through the button's dialog key, as a key press would close it.
    box.btnCancel->DialogKey(platform::VK_ESCAPE, {});
  } else {
    box.btnOK->DialogKey(platform::VK_RETURN, {});
  }
}

// Chains the OnWorkBegin and OnWork handlers already set, but replaces OnWorkEnd, whose earlier
// handler is no longer called. Each body's begin resets the totals, so every report covers a
// single body.
void Automation::ReportBodyTimes(TfrmMain& form) {
  auto workBegin = form.NetHTTP->OnWorkBegin;
  form.NetHTTP->OnWorkBegin = [this, workBegin](net::TNetComponent* sender, net::TWorkMode mode,
                                                std::int32_t maximum) {
    bodyStarted_ = MillisecondsSinceStart();
    inWorkHandler_ = 0;
    cpuInWorkHandler_ = 0;
    workEvents_ = 0;
    bodyCpuStarted_ = std::clock();
    workBegin(sender, mode, maximum);
  };
  auto work = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [this, work](net::TNetComponent* sender, net::TWorkMode mode,
                                      std::int32_t count) {
    const double before = MillisecondsSinceStart();
    const std::clock_t cpuBefore = std::clock();
    work(sender, mode, count);
    inWorkHandler_ += MillisecondsSinceStart() - before;
    // Processor time is counted in clock ticks: 5000 ticks at 1,000,000 ticks per second add 5.0
    // ms.
    cpuInWorkHandler_ += 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    ++workEvents_;
  };
  form.NetHTTP->OnWorkEnd = [this](net::TNetComponent*, net::TWorkMode) {
    const double bodyCpu =
        1000.0 * static_cast<double>(std::clock() - bodyCpuStarted_) / CLOCKS_PER_SEC;
    std::fprintf(stderr,
                 "body received in %.1f ms (%.1f ms of it in %d work events); "
                 "processor time %.1f ms (%.1f ms of it in work events)\n",
                 MillisecondsSinceStart() - bodyStarted_, inWorkHandler_, workEvents_, bodyCpu,
                 cpuInWorkHandler_);
  };
}

// The steady clock is used so that changes of the wall clock do not change the times reported.
double Automation::MillisecondsSinceStart() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
      .count();
}

}  // namespace lumora::app
