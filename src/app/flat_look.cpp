#include "app/flat_look.h"

namespace lumora::app {

using namespace lumora::platform;

void SetUpFlatWindow(Form& form, const std::u16string& caption, int clientWidth, int clientHeight) {
  form.SetCaption(caption);
  form.SetBorderStyle(TFormBorderStyle::bsNone);
  form.SetClientSize(clientWidth, clientHeight);
  form.SetPosition(TPosition::poScreenCenter);
  form.SetColor(clBtnFace);
  form.SetFont(TFont{u"宋体", -12, GB2312_CHARSET, clWindowText});
}

std::unique_ptr<Panel> MakeTitleStrip(Form& form, const char* name, int width) {
  auto strip = Make<Panel>(form, name, Bounds(0, 0, width, 25));
  strip->SetAlign(TAlign::alTop);
  strip->SetBevelOuter(TBevelCut::bvNone);
  strip->SetColor(kTitleStripColor);
  return strip;
}

void StyleFlatButton(flat::THxButton& button, bool showFocus) {
  button.SetStyle(flat::bsFlat);
  button.SetShowFocus(showFocus);
  button.SetColorHot(kHotColor);
  button.SetColorBorder(clGray);
  button.SetColorActive(clGray);
  button.SetColor(clBtnFace);
}

}  // namespace lumora::app
