// The main window's side of the version catalogue: filling the version list and showing the
// release notes of the chosen version.
#include "app/catalogue.h"
#include "app/main_form.h"
#include "app/text.h"

namespace lumora::app {

void TfrmMain::LoadCatalogue() {
  try {
    const std::u16string reply = FetchText(CatalogueEndpoint(), "ver=all");
    ReadVersionNumbers(
        reply, [this](const std::u16string& number) { cmbVer->AddItem(VersionLabel(number)); });
    cmbVer->SetItemIndex(0);
  } catch (const std::exception&) {
    // The list keeps what was read before the failure and shows no selection; the user can
    // still close the window, so nothing is reported here.
  }
}

void TfrmMain::cmbVerChange(Control&) {
  meoVer->Clear();
  if (cmbVer->ItemIndex() == 0) return;
  try {
    const std::u16string digits = VersionDigits(cmbVer->Text());
    const std::u16string reply = FetchText(CatalogueEndpoint(), "ver=" + Narrow(digits));
    if (reply.empty()) throw ECatalogueError("没有收到服务器的回复");
    meoVer->SetText(ReadReleaseNotes(reply));
  } catch (const ECatalogueError& error) {
    InfoBox(u"无法读取版本说明: " + MessageOf(error));
  } catch (const std::exception& error) {
    InfoBox(MessageOf(error));
  }
}

}  // namespace lumora::app
