// Win32 application object (the message loop and posted callbacks) and desktop services.
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/message_box.h"
#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// A private message number in the application range, so it cannot collide with system messages;
// each one runs at most one waiting callback.
constexpr UINT kRunPosted = WM_APP + 1;

// Runs posted callbacks from the message loop, one per message, in the order they came.
class PostedCallbacks {
 public:
  PostedCallbacks() {
    // HWND_MESSAGE makes an invisible message-only window. Subclass id 1 carries this as reference
    // data, and Proc reads it back as self. The constructor throws if either step fails.
    window_ = CreateWindowExW(0, OwnWindowClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr ||
        !SetWindowSubclass(window_, Proc, 1, reinterpret_cast<DWORD_PTR>(this))) {
      throw std::runtime_error("Could not create the message window: error " +
                               std::to_string(GetLastError()));
    }
  }
  ~PostedCallbacks() {
    // The subclass is removed before the window is destroyed, so Proc is never called with this
    // during teardown.
    RemoveWindowSubclass(window_, Proc, 1);
    DestroyWindow(window_);
  }

  void Post(std::function<void()> callback) {
    {
      // The lock covers only the queue. The callback is queued before its message is posted, so
      // the matching RunOne finds it.
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(std::move(callback));
    }
    PostMessageW(window_, kRunPosted, 0, 0);
  }
  // Wakes a loop that waits for a message.
  void Wake() { PostMessageW(window_, WM_NULL, 0, 0); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR self) {
    // Every message except kRunPosted, including the WM_NULL that Wake sends, goes to the default
    // handling.
    if (msg != kRunPosted) return DefSubclassProc(hwnd, msg, wParam, lParam);
    reinterpret_cast<PostedCallbacks*>(self)->RunOne();
    return 0;
  }

  void RunOne() {
    std::function<void()> callback;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // A message whose callback is missing does nothing.
      if (waiting_.empty()) return;
      callback = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The callback runs outside the lock, so it can call Post itself without deadlocking.
    callback();
  }

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
};

void Dispatch(const MSG& message) {
  // TranslateMessage turns key presses into WM_CHAR messages before the window procedure sees
  // them.
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

class Win32Application : public NativeApplication {
 public:
  Win32Application() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES |
                                                                          ICC_WIN95_CLASSES |
                                                                          ICC_PROGRESS_CLASS};
    // The common control classes are registered before any control window is created.
    InitCommonControlsEx(&controls);
    StartPictureCodecs();
    posted_ = std::make_unique<PostedCallbacks>();
  }

  void Run() override {
    // quit_ is reset so that Run can be entered again after Terminate.
    quit_ = false;
    MSG message;
    while (!quit_) {
      // GetMessageW returns 0 for WM_QUIT and -1 on failure.
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) break;  // WM_QUIT
      if (got < 0) {
        throw std::runtime_error("The message loop failed: error " +
                                 std::to_string(GetLastError()));
      }
      Dispatch(message);
    }
  }

  void ProcessMessages() override {
    MSG message;
    // The loop drains the queue without blocking.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Left for the loop that waits for it.
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      Dispatch(message);
    }
  }

  void HandleMessage() override {
    MSG message;
    // HandleMessage blocks only while the queue is empty, then handles everything waiting.
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
    ProcessMessages();
  }

  void Terminate() override {
    quit_ = true;
    // The WM_NULL wakes a GetMessageW that is waiting, so Run's loop sees quit_ and ends.
    posted_->Wake();
  }

  void Post(std::function<void()> callback) override { posted_->Post(std::move(callback)); }

 private:
  std::unique_ptr<PostedCallbacks> posted_;
  bool quit_ = false;
};

UINT IconFlag(backend::BoxIcon icon) {
  switch (icon) {
    case backend::BoxIcon::kError:
      return MB_ICONERROR;
    case backend::BoxIcon::kQuestion:
      return MB_ICONQUESTION;
    case backend::BoxIcon::kWarning:
      return MB_ICONWARNING;
    case backend::BoxIcon::kInformation:
      return MB_ICONINFORMATION;
    case backend::BoxIcon::kNone:
      break;
  }
  return 0;
}

// The system's box for a set of buttons; other sets have no system box.
UINT ButtonsFlag(const std::vector<int>& buttons) {
  // The order matters: {IDNO, IDYES} matches no set and throws.
  if (buttons == std::vector<int>{IDOK}) return MB_OK;
  if (buttons == std::vector<int>{IDOK, IDCANCEL}) return MB_OKCANCEL;
  if (buttons == std::vector<int>{IDYES, IDNO}) return MB_YESNO;
  if (buttons == std::vector<int>{IDYES, IDNO, IDCANCEL}) return MB_YESNOCANCEL;
  throw std::invalid_argument("A message box with this set of buttons is not supported");
}

}  // namespace

namespace backend {

std::unique_ptr<NativeApplication> CreateApplication(int&, char**) {
  return std::make_unique<Win32Application>();
}

std::optional<std::size_t> ShowMessageBox(const std::u16string& text, const std::u16string& caption,
                                          BoxIcon icon, const std::vector<int>& buttons,
                                          std::size_t defaultButton) {
  // The default-button flags step by 0x100, so the index is shifted left by 8 bits: 1 gives 0x100,
  // the second button. Indexes above 2 are capped to the third button.
  const UINT flags = ButtonsFlag(buttons) | IconFlag(icon) |
                     static_cast<UINT>(std::min<std::size_t>(defaultButton, 2) << 8);
  const int pressed =
      MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(caption).c_str(), flags);
  // MessageBoxW returns 0 only when it fails.
  if (pressed == 0) {
    throw std::runtime_error("Could not show a message box: error " +
                             std::to_string(GetLastError()));
  }
  // The pressed button's id is mapped back to its index in buttons. The result is none when that
  // id is not in the list.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] == pressed) return i;
  }
  return std::nullopt;
}

// The caller says itself what failed, so the shell shows no error box of its own.
bool OpenWithShell(const std::string& path) {
  std::wstring file = WideFromUtf8(path);
  for (wchar_t& c : file) {
    // The path is converted to backslashes before it is handed to the shell.
    if (c == L'/') c = L'\\';
  }
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof(open);
  open.fMask = SEE_MASK_FLAG_NO_UI;
  open.lpVerb = L"open";
  open.lpFile = file.c_str();
  open.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&open) != FALSE;
}

void ReleaseCapture() {
  ::ReleaseCapture();
}

bool ApplicationActive() {
  return GetActiveWindow() != nullptr;
}

bool LeftButtonDown() {
  // GetAsyncKeyState reports physical buttons, so when the buttons are swapped the primary button
  // is read as VK_RBUTTON. A negative value means the button is down now.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return GetAsyncKeyState(button) < 0;
}

Rect WorkArea() {
  RECT area{};
  // The result is an empty rectangle when the query fails.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return Rect{};
  return Rect{area.left, area.top, area.right, area.bottom};
}

std::uint32_t SystemColorRGB(int index) {
  // The table of colors.h follows the system's numbering up to its info background colour.
  constexpr int kLastKnown = COLOR_INFOBK;
  // Indexes outside the known range give 0, which is black.
  if (index < 0 || index > kLastKnown) return 0;
  return GetSysColor(index);
}

// The version the system really runs: the documented query answers with the version the
// program's manifest declares support for.
TOSVersion OSVersion() {
  using Query = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query =
      ntdll != nullptr
          ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
          : nullptr;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // The function is looked up at run time; a missing function or a nonzero status throws.
  if (query == nullptr || query(&version) != 0) {
    throw std::runtime_error("Could not read the system's version");
  }
  return TOSVersion{static_cast<int>(version.dwMajorVersion),
                    static_cast<int>(version.dwMinorVersion)};
}

}  // namespace backend

}  // namespace lumora::platform
