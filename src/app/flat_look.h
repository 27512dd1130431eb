// The flat look the installer's windows share: a borderless window in the desktop's face colour
// with a light blue title strip, and flat controls that light up orange under the pointer.
#pragma once

#include <memory>
#include <string>

#include "controls/button.h"
#include "platform/controls.h"
#include "platform/form.h"

namespace lumora::app {

inline constexpr platform::TColor kTitleStripColor = 16039554;  // red 130, green 190, blue 244
inline constexpr platform::TColor kHotColor = 8703999;          // red 255, green 207, blue 132

// A control of parent at bounds.
template <typename T>
std::unique_ptr<T> Make(platform::Control& parent, const char* name, platform::Rect bounds) {
  auto control = std::make_unique<T>(parent, name);
  control->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
  return control;
}

// The window itself: no border of the system's, centred on the screen, the installer's font.
void SetUpFlatWindow(platform::Form& form, const std::u16string& caption, int clientWidth,
                     int clientHeight);
// The strip along the top of a window, in which its title stands.
std::unique_ptr<platform::Panel> MakeTitleStrip(platform::Form& form, const char* name, int width);
// A flat button with the shared colours; showFocus draws the focus rectangle on it.
void StyleFlatButton(flat::THxButton& button, bool showFocus);

}  // namespace lumora::app
