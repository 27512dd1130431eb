// A borderless form of 416 x 360 centred on the screen, whose creation parameters add the given
// window and class styles: the backends' form tests build their windows from it.
#pragma once

#include <cstdint>

#include "platform/form.h"

namespace lumora::platform {

class StyledForm : public Form {
 public:
  explicit StyledForm(std::uint32_t extraStyle, std::uint32_t classStyle = 0)
      : Form("styled"), extraStyle_(extraStyle), classStyle_(classStyle) {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetPosition(TPosition::poScreenCenter);
    SetClientSize(416, 360);
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    Form::CreateParams(params);
    params.Style |= extraStyle_;
    params.WindowClassStyle |= classStyle_;
  }

 private:
  std::uint32_t extraStyle_;
  std::uint32_t classStyle_;
};

}  // namespace lumora::platform
