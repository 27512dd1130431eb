// A top-level window holding controls.
#pragma once

#include <functional>
#include <string>

#include "platform/controls.h"
#include "platform/create_params.h"
#include "platform/font.h"

namespace lumora::platform {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TPosition { poDesigned, poScreenCenter };

class Form : public Control {
 public:
  using TCloseQueryEvent = std::function<void(Form& sender, bool& canClose)>;
  using TWindowProc = std::function<void(TMessage& message)>;

  explicit Form(std::string name, std::string className = "TForm");
  ~Form() override;

  Rect ClientRect() const override { return Rect{0, 0, clientWidth_, clientHeight_}; }
  void SetClientSize(int width, int height);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // Sets the font of the window and of every control that has none of its own.
  void SetFont(const TFont& font);
  // Sets the window icon from the pictures compiled into the program under the given folder
  // (resources.h), one per size.
  void SetIcon(const std::string& resourceFolder);

  // The parameters the native window was created with (empty before the first Show).
  const TCreateParams& AppliedCreateParams() const { return applied_; }
  bool HandleAllocated() const { return handleAllocated_; }

  // Creates the native window on first use (asking CreateParams), places it and shows it.
  void ShowForm();
  // Asks OnCloseQuery; when allowed, hides the window and ends the message loop if this is the
  // application's main form.
  void Close();
  bool IsClosed() const { return closed_; }

  // Delivers a message synchronously to WindowProc and returns its result.
  std::intptr_t Perform(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
  // The window procedure; replaceable, like subclassing a window. DefaultWindowProc is the
  // form's own handling.
  TWindowProc WindowProc;
  void DefaultWindowProc(TMessage& message);

  // Whether the keyboard cues (focus marks) are shown; off until the keyboard is used in the
  // window or the system asks for them, then on for the window's life.
  bool FocusCuesShownInWindow() const { return focusCuesShown_; }
  // Turns the keyboard cues on and repaints the controls that show them.
  void ShowFocusCues();

  // Shows the window in front of the others and activates it; nothing before the first show.
  void BringToFront();

  // Writes the window as it is on screen to a PNG file; false on failure.
  bool SaveScreenshot(const std::string& path) const;

  TCloseQueryEvent OnCloseQuery;

  // Asks OnCloseQuery whether the window may close.
  bool CloseQuery();

  // Offers a dialog key or an accelerator character to every control on the form, in creation
  // order, until one acts on it.
  bool BroadcastDialogKey(int key, TShiftState shift);
  bool BroadcastDialogChar(char16_t character);

  // Moves the focus to the control after the given one in tab order, as Tab does.
  void SelectNext(const Control& from);

  // Shows the window in front of the others, which take no input until it ends, and handles
  // messages until a modal result is set (a button, SetModalResult) or the window is closed,
  // then hides it. Returns the modal result; IDCANCEL when the window was closed without one.
  // OnShown runs once the window is on screen, before the first wait.
  int ShowModal();
  TNotifyEvent OnShown;

  // The result a modal dialog ends with; buttons set it when clicked.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }

 protected:
  // Fills the window-creation parameters; forms override it to adjust them.
  virtual void CreateParams(TCreateParams& params);
  void Resized(int clientWidth, int clientHeight) override;
  bool CloseRequested() override;
  // The mouse reaches a form in its client area, inside the frame.
  Rect PointerArea() const override { return Rect{0, 0, ClientWidth(), ClientHeight()}; }

 private:
  void CreateHandle();
  void MarkClosed();

  int clientWidth_ = 0;
  int clientHeight_ = 0;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TPosition position_ = TPosition::poDesigned;
  TCreateParams applied_;
  bool handleAllocated_ = false;
  bool closed_ = false;
  bool focusCuesShown_ = false;
  int modalResult_ = 0;
  NativeForm& window_;
};

}  // namespace lumora::platform
