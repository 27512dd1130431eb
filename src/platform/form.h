// A top-level window holding controls.
#pragma once

#include <functional>
#include <string>

#include "platform/controls.h"
#include "platform/create_params.h"

namespace lumora::platform {

struct TFont {
  std::u16string Name = u"Tahoma";
  // Negative: character height in pixels without internal leading.
  int Height = -11;
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TPosition { poDesigned, poScreenCenter };

class Form : public Control {
 public:
  using TCloseQueryEvent = std::function<void(Form& sender, bool& canClose)>;
  using TWindowProc = std::function<void(TMessage& message)>;

  explicit Form(std::string name, std::string className = "TForm");
  ~Form() override;

  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientSize(int width, int height);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  // Sets the window icon from pictures compiled into the program.
  void SetIcon(const std::string& resourceName);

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

  // Writes the window as it is on screen to a PNG file; false on failure.
  bool SaveScreenshot(const std::string& path) const;

  TCloseQueryEvent OnCloseQuery;

  // Called by the backend when the window is asked to close by any means.
  bool CloseQuery();
  void MarkClosed();

 protected:
  // Fills the window-creation parameters; forms override it to adjust them.
  virtual void CreateParams(TCreateParams& params);
  void ApplyCaption() override;
  void ApplyColor() override;

 private:
  void CreateHandle();

  int clientWidth_ = 0;
  int clientHeight_ = 0;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TPosition position_ = TPosition::poDesigned;
  TFont font_;
  TCreateParams applied_;
  bool handleAllocated_ = false;
  bool closed_ = false;
};

}  // namespace lumora::platform
