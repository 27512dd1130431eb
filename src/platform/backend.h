// The interface between the platform face and a toolkit backend.
//
// The face (platform/*.h and *.cpp) keeps every piece of state the program reads back (bounds,
// captions, items, the selected index, memo text, progress range and position, colours, fonts)
// and all logic that does not depend on a toolkit: child bookkeeping, alignment, tab-order
// sorting, clamping, line-break handling, message-box flag decoding, close queries, the window
// procedure, click detection of windowless controls, dialog-key routing and every pixel rule of
// the canvas. A backend is only what talks to its toolkit. To add one, create
// src/platform/<name>/ with a CMakeLists.txt that adds its sources to lumora_platform (selected
// with -DLUMORA_PLATFORM_BACKEND=<name>) and implement:
//
//   1. The free functions in namespace backend below (application object, one factory per kind
//      of native control, bitmaps, tab order, desktop queries and colours, message box, shell).
//   2. The Native* interfaces those factories return. Each native object shows one face object
//      and forwards what the user does to the ControlEvents it was created with.
//   3. PaintSurface for every place a canvas draws on: a control's paint, a memo's border, a
//      bitmap. Its four operations are all the canvas needs; lines, frames, polygons, 3D edges,
//      focus rectangles, text alignment and accelerator underlines are composed in the face.
//
// Rules a backend keeps:
//   - Programmatic changes (SetItemIndex, SetText, ...) raise no Native* notification back.
//   - Coordinates are pixels of the layout, at 96 dots per inch; a backend shows them at the
//     screen's density (bounds, client sizes, font heights, canvas drawing) and reports mouse
//     positions and sizes back in them. A control's client origin is its top-left corner (a
//     form's client area lies inside its frame). Mouse coordinates are client coordinates. A
//     form's place on the screen (MoveTo, OuterSize, WorkArea) is in the screen's own pixels.
//   - NativePaint of a control runs after the native paint, with a canvas on the client area.
//     Custom controls (CreateCustomControl) have no native paint: the face paints everything.
//   - A memo's NativeNonClientPaint runs after the native border paint, with a canvas whose
//     origin is the memo window's outer top-left corner; the native border is 2 pixels wide.
//   - Every mouse move in the client area is reported, and while a button is held every move
//     wherever the pointer is. NativeMouseEnter and NativeMouseLeave report the toolkit's own
//     word that the pointer came over the window or left it (not while a held button keeps the
//     mouse); a repeat is harmless. The face turns moves, presses and these into one enter and
//     one leave per transition.
//   - Keys reach NativeKeyDown / NativeKeyUp / NativeKeyPress of the focused control; a true
//     result means the key is consumed and the native control must not see it. A held key
//     repeats NativeKeyDown and ends with one NativeKeyUp; NativeKeyPress gets the typed
//     character, control characters such as Enter's CR included. Key codes are the VK_ values
//     of types.h; letters and digits are their upper-case ASCII codes. Every key-up reaches
//     NativeKeyUp, a key without a code in the face (Shift, an arrow, F5) with the code 0, so
//     that a control holding a press always learns that a key was let go.
//   - A form reports its client size whenever it changes, and asks NativeCloseRequested before
//     closing on the window manager's request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/create_params.h"
#include "platform/font.h"
#include "platform/types.h"

namespace lumora::platform {

class Canvas;

// The drawing primitives a canvas is built on. Colours are resolved 0x00BBGGRR values.
class PaintSurface {
 public:
  virtual ~PaintSurface() = default;
  // Fills the rectangle (Right and Bottom exclusive) inside the clip.
  virtual void FillRect(const Rect& rect, std::uint32_t rgb) = 0;
  // Draws the glyphs of one line of text, its character cell's top-left corner at (x, y),
  // leaving the background as it is.
  virtual void DrawText(int x, int y, std::u16string_view text, const TFont& font,
                        std::uint32_t rgb) = 0;
  // Width of the text and height of the font's character cell.
  virtual Size TextExtent(std::u16string_view text, const TFont& font) = 0;
  // Limits all later drawing to the rectangle; none lifts the limit.
  virtual void SetClip(const std::optional<Rect>& clip) = 0;
};

// What a native control reports to the face object it shows. Control implements it.
class ControlEvents {
 public:
  virtual void NativeMouseMove(TShiftState shift, int x, int y) = 0;
  virtual void NativeMouseDown(TMouseButton button, TShiftState shift, int x, int y) = 0;
  virtual void NativeMouseUp(TMouseButton button, TShiftState shift, int x, int y) = 0;
  virtual void NativeMouseEnter() = 0;
  virtual void NativeMouseLeave() = 0;
  virtual void NativeFocusIn() = 0;
  virtual void NativeFocusOut() = 0;
  virtual bool NativeKeyDown(int key, TShiftState shift) = 0;
  virtual bool NativeKeyUp(int key, TShiftState shift) = 0;
  virtual bool NativeKeyPress(char16_t character) = 0;
  virtual void NativePaint(Canvas& canvas) = 0;
  virtual void NativeNonClientPaint(Canvas& canvas) = 0;
  virtual void NativeResized(int clientWidth, int clientHeight) = 0;
  // A native push button was pressed.
  virtual void NativeClicked() = 0;
  // The user picked an item of a combo box.
  virtual void NativeSelected(int index) = 0;
  // The user accepted the selected item of a combo box: chose it in the list.
  virtual void NativeSelectionAccepted() = 0;
  // An owner-drawn combo box asks for an item (-1: none) to be drawn into the rectangle.
  virtual void NativeDrawItem(Canvas& canvas, int index, const Rect& rect,
                              TOwnerDrawState state) = 0;
  // A csOwnerDrawVariable combo box asks for the height of an item in its list.
  virtual int NativeMeasureItem(int index) = 0;
  // A combo box's list opened (true) or closed (false).
  virtual void NativeDroppedDown(bool droppedDown) = 0;
  // The user edited the text of a memo or an editable combo box (lines end with LF).
  virtual void NativeTextChanged(const std::u16string& text) = 0;
  // The window manager asks a form to close; true allows it.
  virtual bool NativeCloseRequested() = 0;
  // The system asks for the keyboard cues (focus marks) to be shown in the window, as once the
  // keyboard has been used in it.
  virtual void NativeFocusCuesShown() = 0;

 protected:
  ~ControlEvents() = default;
};

class NativeControl {
 public:
  virtual ~NativeControl() = default;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Whether the control and its parents are shown on screen.
  virtual bool Showing() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetFocus() = 0;
  virtual bool Focused() const = 0;
  // Whether Tab stops at the control (focusable controls only).
  virtual void SetTabStop(bool tabStop) = 0;
  virtual void SetHint(const std::u16string& hint) = 0;
  // The caption or window text.
  virtual void SetText(const std::u16string& text) = 0;
  virtual void SetColor(TColor color) = 0;
  // Marks the control for painting, or paints it at once (whole window, border included).
  virtual void Invalidate() = 0;
  virtual void Repaint() = 0;
};

class NativePanel : public NativeControl {
 public:
  enum class Bevel { kNone, kLowered, kRaised };
  virtual void SetBevel(Bevel bevel) = 0;
};

class NativeImage : public NativeControl {
 public:
  // Shows an encoded picture (PNG); false when it cannot be decoded.
  virtual bool SetPicture(std::span<const std::uint8_t> encoded) = 0;
  virtual void SetTransparent(bool transparent) = 0;
};

class NativeComboBox : public NativeControl {
 public:
  virtual void AddItem(const std::u16string& item) = 0;
  virtual void Clear() = 0;
  // -1 selects nothing.
  virtual void SetItemIndex(int index) = 0;
  // Shows the combo box in the style; in the owner-drawn styles the items (the selected one in the
  // closed box too) are drawn through NativeDrawItem, and csOwnerDrawVariable measures each
  // row of its list through NativeMeasureItem.
  virtual void SetStyle(TComboBoxStyle style) = 0;
  // The open list shows at most this many rows and scrolls the rest; it drops below the box.
  virtual void SetDropDownCount(int count) = 0;
  // The height of the list's rows; in csSimple style also of the edit field's text (the field is
  // 6 pixels taller, its border included), the list filling the rest of the bounds.
  virtual void SetItemHeight(int height) = 0;
};

class NativeMemo : public NativeControl {
 public:
  // Lines end with LF.
  virtual void SetLines(const std::u16string& text) = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual void SetScrollBars(bool vertical, bool horizontal) = 0;
  // Drops the cut and copy requests (keyboard and context menu) while false.
  virtual void SetCopyCutEnabled(bool enabled) = 0;
  // The size of the client area, inside the border and the scroll bars.
  virtual Size ClientSize() const = 0;
};

// A single-line text field; SetText replaces its text. The user's edits are reported through
// NativeTextChanged.
class NativeEdit : public NativeControl {
 public:
  // Shows every character as the same mark while set; the text cannot be copied or cut then.
  virtual void SetPassword(bool password) = 0;
};

class NativeProgressBar : public NativeControl {
 public:
  virtual void SetRange(int min, int max) = 0;
  // Shows the position; a backend may hold a value back briefly to limit repaints unless
  // immediately is set, but never leaves the bar behind the last value.
  virtual void SetPosition(int position, bool immediately) = 0;
  // A busy bar moves on its own to show activity, not an amount; the range and position come
  // back when it stops.
  virtual void SetBusy(bool busy) = 0;
};

class NativeForm : public NativeControl {
 public:
  // Creates the native window as the parameters ask; borderless forms draw their own frame.
  virtual void CreateWindow(const TCreateParams& params, bool borderless) = 0;
  virtual void SetClientSize(int width, int height) = 0;
  // The outer size of the window, frame included.
  virtual Size OuterSize() const = 0;
  virtual void MoveTo(int left, int top) = 0;
  virtual void SetFont(const TFont& font) = 0;
  // Icons in several sizes, each an encoded picture.
  virtual void SetIcon(const std::vector<std::span<const std::uint8_t>>& pictures) = 0;
  // Lets the window manager move the window with the held mouse button; false if it cannot.
  virtual bool StartSystemMove() = 0;
  virtual bool SaveScreenshot(const std::string& path) const = 0;
  // Shows the window in front of the others and makes it the active one (restored first when
  // minimised).
  virtual void BringToFront() = 0;
  // While modal, the program's other windows take no input from the user. Set before the window
  // is shown; clearing it may hide the window, which the face hides next anyway.
  virtual void SetModal(bool modal) = 0;
};

// A picture in memory that a canvas can draw on and whose pixels can be read back.
class NativeBitmap : public PaintSurface {
 public:
  virtual std::uint32_t Pixel(int x, int y) const = 0;
  virtual bool SavePng(const std::string& path) const = 0;
};

// The place of the one running copy of a program in a desktop session, held until destroyed.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

class NativeApplication {
 public:
  virtual ~NativeApplication() = default;
  // Runs the message loop until Terminate.
  virtual void Run() = 0;
  virtual void ProcessMessages() = 0;
  // Waits until a message arrives (a posted callback included), then handles every pending one.
  virtual void HandleMessage() = 0;
  virtual void Terminate() = 0;
  virtual void Post(std::function<void()> callback) = 0;
};

namespace backend {

std::unique_ptr<NativeApplication> CreateApplication(int& argc, char** argv);

// Controls are created under their parent's native control (its client area); a form has none.
// Windowless kinds (label, panel, image) keep the mouse events they get: they do not pass them
// on to their parent.
std::unique_ptr<NativeForm> CreateForm(ControlEvents& events);
std::unique_ptr<NativeControl> CreateLabel(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativePanel> CreatePanel(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeImage> CreateImage(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeComboBox> CreateComboBox(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeMemo> CreateMemo(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeEdit> CreateEdit(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeControl> CreateButton(ControlEvents& events, NativeControl& parent);
std::unique_ptr<NativeProgressBar> CreateProgressBar(ControlEvents& events, NativeControl& parent);
// A windowed control the face paints entirely (NativePaint on every paint), able to hold
// children; it keeps its mouse events. Focusable ones take the keyboard focus on Tab (when a
// tab stop) and when the face asks.
std::unique_ptr<NativeControl> CreateCustomControl(ControlEvents& events, NativeControl& parent,
                                                   bool focusable);
std::unique_ptr<NativeBitmap> CreateBitmap(int width, int height);

// Makes Tab visit the controls in this order.
void SetTabOrder(const std::vector<NativeControl*>& ordered);

// The message box with the texts, icon and buttons given (their identifiers are IDOK, IDYES,
// ...; the backend labels them), the default button by position. Returns the position of the
// pressed button, or none when the box was closed without one.
enum class BoxIcon { kNone, kError, kQuestion, kWarning, kInformation };
std::optional<std::size_t> ShowMessageBox(const std::u16string& text, const std::u16string& caption,
                                          BoxIcon icon, const std::vector<int>& buttons,
                                          std::size_t defaultButton);
// Hands a local file or folder to the desktop's default action; false when nothing on the
// system opens it.
bool OpenWithShell(const std::string& path);

// Claims the place of the one running copy of the program called name in this desktop session.
// None when another claim holds it: the holder's onLaterStart has then been asked to run from
// its message loop. A session with nothing to tell it apart (no display) is not claimed: the
// claim returned holds nothing.
std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name,
                                             std::function<void()> onLaterStart);

void ReleaseCapture();
bool ApplicationActive();
// True while the left mouse button is held down.
bool LeftButtonDown();
// The part of the primary screen windows may use.
Rect WorkArea();
// The colour the desktop gives a system colour (the index of colors.h), as 0x00BBGGRR; 0 for
// an index the desktop does not know.
std::uint32_t SystemColorRGB(int index);
// The width of the thumb box of a horizontal scroll bar.
int ScrollThumbWidth();
TOSVersion OSVersion();

}  // namespace backend

}  // namespace lumora::platform
