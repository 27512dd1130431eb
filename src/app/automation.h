// Hooks that let scripts drive the installer without a person, chosen by environment variables:
//
//   LUMORA_AUTO_ANSWERS=yes,no,...  answers the next message boxes in order (yes, no or ok) and
//                                    prints each box's text to standard error
//   LUMORA_SHELL_OPEN=print          prints the file the shell would open instead of opening it
//   LUMORA_AUTO_DOWNLOAD=<index>     once the catalogue is loaded, picks that item of the
//                                    version list and presses the download button
//   LUMORA_SCREENSHOT=<file.png>     once the catalogue is loaded, saves a picture of the window
//   LUMORA_QUIT_WHEN_SHOWN=1         once the catalogue is loaded (and the above are done),
//                                    closes the window
//   LUMORA_REPORT_TIMES=1            prints to standard error how long start-up, the catalogue
//                                    and each body read of the download took
//   LUMORA_AUTO_PROXY_LOGIN=user:password,cancel,...
//                                    answers the next proxy login boxes in order: fills in the
//                                    user name and password (up to the first colon) and presses
//                                    确定, or presses 取消; prints each box's prompt and the
//                                    user name (never the password) to standard error
//   LUMORA_PROXY_LOGIN_SCREENSHOT=<file.png>
//                                    saves a picture of each proxy login box, as answered
//
// In the small progress window the screenshot and the quit wait instead until a quarter of the
// bar is full, and the quit presses the window's cancel button.
//
// Without these variables nothing changes.
#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/shell.h"

namespace lumora::app {

class TfrmMain;
class TfrmProxyLogin;

class Automation {
 public:
  explicit Automation(platform::Application& application);
  ~Automation();
  // Schedules what is to happen once the window is shown and its catalogue loaded.
  void Attach(TfrmMain& form);
  // Schedules what is to happen once a quarter of the small progress window's bar is full.
  void AttachProgressOnly(TfrmMain& form);

 private:
  void WhenReady(TfrmMain& form);
  void SaveScreenshot(TfrmMain& form);
  void AnswerProxyLogin(TfrmProxyLogin& box);
  // Prints how long each body read of the download component takes.
  void ReportBodyTimes(TfrmMain& form);
  double MillisecondsSinceStart() const;

  platform::Application& application_;
  std::chrono::steady_clock::time_point started_;
  double bodyStarted_ = 0;
  double inWorkHandler_ = 0;
  double cpuInWorkHandler_ = 0;
  std::clock_t bodyCpuStarted_ = 0;
  int workEvents_ = 0;
  std::unique_ptr<platform::MessageBoxes> answers_;
  std::unique_ptr<platform::Shell> shell_;
  // "user:password" or "cancel", for the next proxy login boxes.
  std::deque<std::string> proxyLogins_;
};

}  // namespace lumora::app
