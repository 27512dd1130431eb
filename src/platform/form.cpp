/*
 * Implements a top-level window whose native side is created lazily. CreateHandle asks the
 * overridable CreateParams once, records the result and creates the window; ShowForm, ShowModal
 * and BringToFront rely on that handle. Closing runs through CloseQuery and then MarkClosed, which
 * hides the form and ends the application's loop for the main form. Keyboard routing walks the
 * control tree depth first, offering dialog keys and characters to the children before the form.
 * The Tab sequence is rebuilt from the tree on every SelectNext.
 */
#include "platform/form.h"

#include <algorithm>
#include <climits>

#include "platform/application.h"
#include "platform/resources.h"

namespace lumora::platform {

namespace {

// Repaints a control and all its descendants, depth first.
void InvalidateAll(Control& control) {
  control.Invalidate();
  for (Control* child : control.Controls()) InvalidateAll(*child);
}

// Depth first in Controls() order; the first control that reports handling the key stops the walk.
bool OfferDialogKey(Control& control, int key, TShiftState shift) {
  if (control.DialogKey(key, shift)) return true;
  for (Control* child : control.Controls()) {
    if (OfferDialogKey(*child, key, shift)) return true;
  }
  return false;
}

bool OfferDialogChar(Control& control, char16_t character) {
  if (control.DialogChar(character)) return true;
  for (Control* child : control.Controls()) {
    if (OfferDialogChar(*child, character)) return true;
  }
  return false;
}

// The controls Tab stops at, in the order it visits them: each parent's children by tab order,
// and within a container its own children.
void CollectTabStops(const Control& parent, std::vector<Control*>& stops) {
  std::vector<Control*> ordered = parent.Controls();
  std::stable_sort(ordered.begin(), ordered.end(), [](Control* a, Control* b) {
    // A negative tab order ranks after all others; stable_sort keeps creation order among equal
    // ranks.
    const auto rank = [](Control* c) { return c->TabOrder() < 0 ? INT_MAX : c->TabOrder(); };
    return rank(a) < rank(b);
  });
  for (Control* child : ordered) {
    // A control that cannot take focus is skipped with its whole subtree. One that can take focus
    // but has no tab stop is passed over, while its children are still visited.
    if (!child->CanFocus()) continue;
    if (child->TabStop()) stops.push_back(child);
    CollectTabStops(*child, stops);
  }
}

}  // namespace

Form::Form(std::string name, std::string className)
    : Control(nullptr, std::move(name), std::move(className)),
      window_(Adopt(backend::CreateForm(Events()))) {
  // Starts hidden; ShowForm or ShowModal makes it visible.
  Control::SetVisible(false);
  // WindowProc starts as the form's own handling, so Perform reaches DefaultWindowProc until a
  // caller replaces it.
  WindowProc = [this](TMessage& message) { DefaultWindowProc(message); };
}

Form::~Form() = default;

void Form::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  window_.SetClientSize(width, height);
}

void Form::Resized(int clientWidth, int clientHeight) {
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  // The stored client size is updated before the children realign, so they align against the new
  // size.
  RealignChildren();
}

void Form::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
}

void Form::SetFont(const TFont& font) {
  StoreFont(font);
  window_.SetFont(font);
}

void Form::SetIcon(const std::string& resourceFolder) {
  std::vector<std::span<const std::uint8_t>> pictures;
  for (const TResource& resource : ResourcesIn(resourceFolder)) pictures.push_back(resource.Bytes);
  window_.SetIcon(pictures);
}

void Form::CreateParams(TCreateParams& params) {
  switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
      params.Style = WS_POPUP | WS_SYSMENU;
      break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsSizeable:
      params.Style = WS_SYSMENU;
      break;
  }
}

void Form::CreateHandle() {
  // The handle is created once; later calls keep the parameters first applied.
  if (handleAllocated_) return;
  TCreateParams params;
  CreateParams(params);
  applied_ = params;
  // Set before the native window is created, so a call made during creation returns at the check
  // above.
  handleAllocated_ = true;
  window_.CreateWindow(params, borderStyle_ == TFormBorderStyle::bsNone);
  // Pushes the client size stored so far to the freshly created window.
  SetClientSize(clientWidth_, clientHeight_);
}

void Form::ShowForm() {
  // Centring happens only on the first show, so a form shown again keeps its current place.
  const bool firstShow = !handleAllocated_;
  CreateHandle();
  if (firstShow && position_ == TPosition::poScreenCenter) {
    const Rect area = backend::WorkArea();
    const Size outer = window_.OuterSize();
    // Centres the outer size in the work area: for an area at 0,0 of 1920x1040 and an outer size
    // of 400x300, the window goes to 760,370.
    window_.MoveTo(area.Left + (area.Width() - outer.Width) / 2,
                   area.Top + (area.Height() - outer.Height) / 2);
  }
  closed_ = false;
  Control::SetVisible(true);
}

void Form::Close() {
  // A form that is already closed is not asked again; a refusal from OnCloseQuery leaves it open.
  if (closed_ || !CloseQuery()) return;
  MarkClosed();
}

bool Form::CloseQuery() {
  // canClose starts true, so with no handler the form always closes.
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  return canClose;
}

bool Form::CloseRequested() {
  // A form that is already closed reports itself closable without asking again.
  if (closed_) return true;
  if (!CloseQuery()) return false;
  MarkClosed();
  return true;
}

void Form::MarkClosed() {
  closed_ = true;
  Control::SetVisible(false);
  if (Application::Exists() && Application::Instance().MainForm() == this) {
    Application::Instance().Terminate();
  }
}

int Form::ShowModal() {
  Application& application = Application::Instance();
  // Reset so that a result left from an earlier modal run does not end this one at once.
  modalResult_ = 0;
  CreateHandle();
  window_.SetModal(true);
  ShowForm();
  BringToFront();
  // Lets the window appear on screen before OnShown runs.
  application.ProcessMessages();
  if (OnShown) OnShown(*this);
  while (modalResult_ == 0 && !closed_) application.HandleMessage();
  // The wait above ends when a result is set or the form is closed; the modal state is lifted in
  // either case.
  window_.SetModal(false);
  // A form ended by a modal result is still open here. It is hidden and marked closed, which also
  // ends the application if it is the main form.
  if (!closed_) MarkClosed();
  // Closing without a result, for example through the system close command, yields IDCANCEL.
  return modalResult_ != 0 ? modalResult_ : IDCANCEL;
}

bool Form::BroadcastDialogKey(int key, TShiftState shift) {
  for (Control* child : Controls()) {
    if (OfferDialogKey(*child, key, shift)) return true;
  }
  // Then the form itself, for keys that concern the whole window.
  return DialogKey(key, shift);
}

bool Form::BroadcastDialogChar(char16_t character) {
  for (Control* child : Controls()) {
    if (OfferDialogChar(*child, character)) return true;
  }
  return false;
}

void Form::SelectNext(const Control& from) {
  std::vector<Control*> stops;
  CollectTabStops(*this, stops);
  const auto at = std::find(stops.begin(), stops.end(), &from);
  // With no tab stops there is nothing to focus.
  if (stops.empty()) return;
  // Wraps around: from the last stop, or from a control that is not a stop, the focus goes to the
  // first stop.
  const auto next = at == stops.end() || at + 1 == stops.end() ? stops.begin() : at + 1;
  (*next)->SetFocus();
}

std::intptr_t Form::Perform(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  // Result starts at 0, which is what a message the procedure ignores returns.
  TMessage message{msg, wParam, lParam, 0};
  WindowProc(message);
  return message.Result;
}

void Form::DefaultWindowProc(TMessage& message) {
  if (message.Msg != WM_SYSCOMMAND) return;
  // The low four bits of the command are masked off before matching.
  switch (message.WParam & 0xFFF0) {
    case SC_MOVE:
      // The window manager moves the window while the left button that started the move is
      // held; a move started without it would leave the window following the pointer.
      message.Result = backend::LeftButtonDown() && window_.StartSystemMove() ? 1 : 0;
      break;
    case SC_CLOSE:
      // Goes through Close, so OnCloseQuery can still refuse the system's close command.
      Close();
      break;
  }
}

void Form::ShowFocusCues() {
  // Once on, the cues stay on, and a second call repaints nothing.
  if (focusCuesShown_) return;
  focusCuesShown_ = true;
  InvalidateAll(*this);
}

void Form::BringToFront() {
  if (handleAllocated_ && !closed_) window_.BringToFront();
}

bool Form::SaveScreenshot(const std::string& path) const {
  return window_.SaveScreenshot(path);
}

}  // namespace lumora::platform
