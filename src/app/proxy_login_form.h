// The small box a proxy's login request opens: the proxy's address, the user name, the password
// (masked) and 确定/取消, in the flat look of the main window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/proxy_login.h"
#include "controls/button.h"
#include "controls/edit.h"
#include "platform/controls.h"
#include "platform/form.h"

namespace lumora::app {

class TfrmProxyLogin : public platform::Form {
 public:
  // refused: the proxy has just turned down the credentials given, which the box says.
  TfrmProxyLogin(const std::string& proxy, const std::string& username, bool refused);
  ~TfrmProxyLogin() override;

  // Shows the box until it is answered: the credentials given, or none when cancelled.
  std::optional<ProxyCredentials> Ask();

  std::unique_ptr<platform::Panel> pnlTitle;
  std::unique_ptr<platform::Label> lblTitle;
  std::unique_ptr<platform::Label> lblPrompt;
  std::unique_ptr<platform::Label> lblRefused;
  std::unique_ptr<platform::Label> lblUser;
  std::unique_ptr<flat::THxEdit> edtUser;
  std::unique_ptr<platform::Label> lblPassword;
  std::unique_ptr<flat::THxEdit> edtPassword;
  std::unique_ptr<flat::THxButton> btnOK;
  std::unique_ptr<flat::THxButton> btnCancel;

 protected:
  void CreateParams(platform::TCreateParams& params) override;
};

}  // namespace lumora::app
