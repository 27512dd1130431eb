// A combo box over the items "zero" to "three" that writes down, in order, what the face hears of
// the user: picks, accepted picks, and the list opening and closing. The backends' combo box
// tests work the native box and read what was heard.
#pragma once

#include <string>
#include <vector>

#include "platform/controls.h"

namespace lumora::platform {

class ComboLog : public ComboBox {
 public:
  ComboLog(Control& parent, TComboBoxStyle style, const Rect& bounds) : ComboBox(parent, "combo") {
    SetStyle(style);
    SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    for (const char16_t* item : {u"zero", u"one", u"two", u"three"}) AddItem(item);
  }

  std::vector<std::string> heard;

 protected:
  void Selected(int index) override {
    ComboBox::Selected(index);
    heard.push_back("selected " + std::to_string(index));
  }
  void SelectionAccepted() override {
    ComboBox::SelectionAccepted();
    heard.push_back("accepted");
  }
  void DroppedDownChanged(bool droppedDown) override {
    ComboBox::DroppedDownChanged(droppedDown);
    heard.push_back(droppedDown ? "dropped" : "closed");
  }
};

}  // namespace lumora::platform
