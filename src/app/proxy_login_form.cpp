/*
 * Builds the modal box that asks for a proxy's login and reads its answer. The constructor lays
 * out a title strip, a prompt naming the proxy, a notice that shows only after a refusal, a
 * pre-filled user field, a masked password field and two buttons that end the modal loop. Ask then
 * shows the box and turns its outcome into credentials, or none.
 */
#include "app/proxy_login_form.h"

#include "app/flat_look.h"
#include "app/text.h"
#include "platform/message_box.h"

namespace lumora::app {

using namespace lumora::platform;

namespace {

// Gives each input field the same hot colour, grey border and place in the tab order.
std::unique_ptr<flat::THxEdit> MakeField(Control& parent, const char* name, Rect bounds,
                                         int tabOrder) {
  auto field = Make<flat::THxEdit>(parent, name, bounds);
  field->SetColorHot(kHotColor);
  field->SetColorBorder(clGray);
  field->SetTabOrder(tabOrder);
  return field;
}

// The modal result set here is what ShowModal returns when this button is pressed, so Ask can tell
// which button closed the box.
std::unique_ptr<flat::THxButton> MakeButton(Control& parent, const char* name, Rect bounds,
                                            const char16_t* caption, int modalResult,
                                            int tabOrder) {
  auto button = Make<flat::THxButton>(parent, name, bounds);
  button->SetCaption(caption);
  StyleFlatButton(*button, true);
  button->SetTabStop(true);
  button->SetModalResult(modalResult);
  button->SetTabOrder(tabOrder);
  return button;
}

}  // namespace

TfrmProxyLogin::TfrmProxyLogin(const std::string& proxy, const std::string& username, bool refused)
    : Form("frmProxyLogin", "TfrmProxyLogin") {
  SetUpFlatWindow(*this, u"代理服务器登录", 300, 156);

  pnlTitle = MakeTitleStrip(*this, "pnlTitle", 300);
  lblTitle = Make<Label>(*pnlTitle, "lblTitle", Bounds(10, 7, 200, 12));
  lblTitle->SetCaption(u"代理服务器登录");

  lblPrompt = Make<Label>(*this, "lblPrompt", Bounds(16, 36, 268, 12));
  lblPrompt->SetCaption(u"代理服务器 " + Wide(proxy) + u" 要求登录:");
  lblRefused = Make<Label>(*this, "lblRefused", Bounds(16, 52, 268, 12));
  lblRefused->SetCaption(u"用户名或密码不对, 请重新输入.");
  // The label is always created, but it shows only when the proxy has just refused the earlier
  // answer.
  lblRefused->SetVisible(refused);

  lblUser = Make<Label>(*this, "lblUser", Bounds(16, 75, 48, 12));
  lblUser->SetCaption(u"用户名:");
  // Tab orders 0 to 3 move focus from user to password, then to OK and Cancel.
  edtUser = MakeField(*this, "edtUser", Bounds(72, 70, 212, 21), 0);
  edtUser->SetText(Wide(username));
  lblPassword = Make<Label>(*this, "lblPassword", Bounds(16, 102, 48, 12));
  lblPassword->SetCaption(u"密码:");
  edtPassword = MakeField(*this, "edtPassword", Bounds(72, 97, 212, 21), 1);
  edtPassword->SetPassword(true);

  btnOK = MakeButton(*this, "btnOK", Bounds(128, 126, 75, 22), u"确定", IDOK, 2);
  btnOK->SetDefault(true);
  btnCancel = MakeButton(*this, "btnCancel", Bounds(209, 126, 75, 22), u"取消", IDCANCEL, 3);
  btnCancel->SetCancel(true);
}

TfrmProxyLogin::~TfrmProxyLogin() = default;

// Adds a border to the window style and a drop shadow to the window class of the borderless flat
// window.
void TfrmProxyLogin::CreateParams(TCreateParams& params) {
  Form::CreateParams(params);
  params.Style |= WS_BORDER;
  params.WindowClassStyle |= CS_DROPSHADOW;
}

std::optional<ProxyCredentials> TfrmProxyLogin::Ask() {
  // The user name is typed once a run: a box that offers one waits for the password.
  const TNotifyEvent shown = OnShown;
  // Keeps any earlier OnShown handler and calls it after setting focus: the user field when it is
  // empty, otherwise the password.
  OnShown = [this, shown](Control& sender) {
    (edtUser->Text().empty() ? *edtUser : *edtPassword).SetFocus();
    if (shown) shown(sender);
  };
  // Any close other than OK, including Cancel, yields no credentials.
  if (ShowModal() != IDOK) return std::nullopt;
  return ProxyCredentials{Narrow(edtUser->Text()), Narrow(edtPassword->Text())};
}

}  // namespace lumora::app
