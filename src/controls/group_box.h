// A container painted as a flat one-pixel frame with the caption cut into its top edge
// (GroupBox, optionally with round corners) or as a heading: the caption followed by a
// two-line rule (GroupHead).
#pragma once

#include <cstdint>
#include <string>

#include "controls/graphics.h"
#include "platform/controls.h"

namespace lumora::flat {

enum TGroupStyle : std::uint8_t { GroupBox = 0, GroupHead = 1 };

enum class TBiDiMode { bdLeftToRight, bdRightToLeft };

class THxCustomGroupBox : public platform::GroupBox {
 public:
  THxCustomGroupBox(platform::Control& parent, std::string name,
                    std::string className = "THxCustomGroupBox");

  TColor ColorBorder() const { return colorBorder_; }
  void SetColorBorder(TColor color);
  bool RoundEdge() const { return roundEdge_; }
  void SetRoundEdge(bool roundEdge);
  TGroupStyle Style() const { return style_; }
  void SetStyle(TGroupStyle style);
  int BevelSpace() const { return bevelSpace_; }
  void SetBevelSpace(int space);
  TBiDiMode BiDiMode() const { return biDiMode_; }
  void SetBiDiMode(TBiDiMode mode);

 protected:
  void Paint(Canvas& canvas) override;

 private:
  bool RightToLeft() const { return biDiMode_ == TBiDiMode::bdRightToLeft; }

  TColor colorBorder_ = platform::clGray;
  bool roundEdge_ = false;
  TGroupStyle style_ = TGroupStyle::GroupBox;
  int bevelSpace_ = 20;
  TBiDiMode biDiMode_ = TBiDiMode::bdLeftToRight;
};

class THxGroupBox : public THxCustomGroupBox {
 public:
  THxGroupBox(platform::Control& parent, std::string name);
};

}  // namespace lumora::flat
