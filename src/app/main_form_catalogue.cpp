// The main window's side of the version catalogue: filling the version list and showing the
// release notes of the chosen version.
#include "app/catalogue.h"
#include "app/failures.h"
#include "app/main_form.h"
#include "app/text.h"
#include "rtl/conversions.h"
#include "rtl/scope_exit.h"

namespace lumora::app {

void TfrmMain::LoadCatalogue() {
  meoVer->SetText(u"正在读取版本列表...");
  bool failed = false;
  try {
    const std::u16string reply = FetchCatalogueText("ver=all");
    ReadVersionNumbers(reply,
                       [this](const std::u16string& number, const SetupIntegrity& integrity) {
                         const std::u16string label = VersionLabel(number);
                         cmbVer->AddItem(label);
                         integrity_.emplace(VersionDigits(label), integrity);
                       });
    cmbVer->SetItemIndex(0);
    meoVer->Clear();
  } catch (const ERequestAbandoned&) {
    // The window is gone.
  } catch (const std::exception& error) {
    // The list keeps what was read before the failure and shows no selection; the memo says
    // why, without a box in the user's way.
    failed = true;
    // A failed proxy login is for support to look into: the memo names the log.
    const bool login = proxyLogin_.FailureText(error).has_value();
    meoVer->SetText(u"无法读取版本列表: " + Reason(error, u"版本列表") +
                    (login ? LogMention() : u""));
  }
  catalogue_ = failed ? CatalogueState::kUnreadable : CatalogueState::kRead;
  if (OnCatalogueLoaded) OnCatalogueLoaded();
}

void TfrmMain::ReloadCatalogue() {
  integrity_.clear();
  cmbVer->Clear();
  cmbVer->AddItem(std::u16string(kVersionPlaceholder));
  LoadCatalogue();
}

void TfrmMain::cmbVerChange(Control&) {
  meoVer->Clear();
  // The last download's status stays until another version is picked; then the notes are
  // shown whole again.
  if (!Busy()) pnlDown->Hide();
  if (cmbVer->ItemIndex() == 0) return;
  const bool listFocused = cmbVer->Focused();
  try {
    const std::u16string digits = VersionDigits(cmbVer->Text());
    meoVer->SetText(u"正在读取版本说明...");
    meoVer->SetText(ReadReleaseNotes(FetchCatalogueText("ver=" + Narrow(digits))));
  } catch (const ERequestAbandoned&) {
    return;
  } catch (const std::exception& error) {
    meoVer->Clear();
    FailureBox(u"无法读取版本说明: " + Reason(error, u"这个版本的说明"));
  }
  // Disabling the list moved the focus away; the keyboard user keeps choosing.
  if (listFocused) cmbVer->SetFocus();
}

std::u16string TfrmMain::FetchCatalogueText(const std::string& query) {
  Happen(WindowEvent::kRequestBegins);
  SetChoiceEnabled(false);
  rtl::ScopeExit done([this] {
    Happen(WindowEvent::kRequestEnds);
    SetChoiceEnabled(true);
  });
  return FetchLoggedText(CatalogueEndpoint(), query, limits_, log_, &proxyLogin_);
}

void TfrmMain::SetChoiceEnabled(bool enabled) {
  cmbVer->SetEnabled(enabled);
  btnDownload->SetEnabled(enabled);
}

}  // namespace lumora::app
