// The main window's side of the version catalogue: filling the version list and showing the
// release notes of the chosen version.
#include "app/catalogue.h"
#include "app/failures.h"
#include "app/main_form.h"
#include "app/text.h"

namespace lumora::app {

namespace {

// Marks a request of the window as running, with the version list and the button disabled,
// for as long as it lives.
class RequestScope {
 public:
  RequestScope(bool& running, std::function<void(bool)> setChoiceEnabled)
      : running_(running), setChoiceEnabled_(std::move(setChoiceEnabled)) {
    running_ = true;
    setChoiceEnabled_(false);
  }
  ~RequestScope() {
    running_ = false;
    setChoiceEnabled_(true);
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  bool& running_;
  std::function<void(bool)> setChoiceEnabled_;
};

}  // namespace

void TfrmMain::LoadCatalogue() {
  {
    RequestScope request(requestRunning_, [this](bool enabled) { SetChoiceEnabled(enabled); });
    meoVer->SetText(u"正在读取版本列表...");
    try {
      const std::u16string reply = FetchText(CatalogueEndpoint(), "ver=all", limits_);
      ReadVersionNumbers(
          reply, [this](const std::u16string& number) { cmbVer->AddItem(VersionLabel(number)); });
      cmbVer->SetItemIndex(0);
      meoVer->Clear();
    } catch (const ERequestAbandoned&) {
      // The window is gone.
    } catch (const std::exception& error) {
      // The list keeps what was read before the failure and shows no selection; the memo says
      // why, without a box in the user's way.
      meoVer->SetText(u"无法读取版本列表: " + FailureReason(error, u"版本列表", limits_));
    }
  }
  catalogueLoaded_ = true;
  if (OnCatalogueLoaded) OnCatalogueLoaded();
}

void TfrmMain::cmbVerChange(Control&) {
  meoVer->Clear();
  if (cmbVer->ItemIndex() == 0) return;
  const bool listFocused = cmbVer->Focused();
  try {
    RequestScope request(requestRunning_, [this](bool enabled) { SetChoiceEnabled(enabled); });
    const std::u16string digits = VersionDigits(cmbVer->Text());
    const std::u16string reply = FetchText(CatalogueEndpoint(), "ver=" + Narrow(digits), limits_);
    meoVer->SetText(ReadReleaseNotes(reply));
  } catch (const ERequestAbandoned&) {
    return;
  } catch (const std::exception& error) {
    InfoBox(u"无法读取版本说明: " + FailureReason(error, u"这个版本的说明", limits_));
  }
  // Disabling the list moved the focus away; the keyboard user keeps choosing.
  if (listFocused) cmbVer->SetFocus();
}

void TfrmMain::SetChoiceEnabled(bool enabled) {
  cmbVer->SetEnabled(enabled);
  btnDownload->SetEnabled(enabled);
}

}  // namespace lumora::app
