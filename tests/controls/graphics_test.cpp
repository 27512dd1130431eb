/*
 * Tests the colour helpers, which split a TColor into hue, saturation and lightness on a 0 to 240
 * scale, join them back and shade by lightness steps, and the painters for gradients, side
 * strokes, bevels, border frames and arrow glyphs, each drawn onto a small bitmap and read back
 * pixel by pixel. Colours are compared as dollar-prefixed hex strings so a failure prints readable
 * values, and an untouched pixel of a new bitmap reads white. The drawing tests use a fixture that
 * also derives from WithGuiApplication.
 */
#include "controls/graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../platform/gui_application.h"
#include "platform/bitmap.h"

namespace lumora::flat {
namespace {

using platform::Bitmap;
using platform::clBtnFace;
using platform::clNone;

// Prints all 32 bits, at least six digits, so a colour with anything in its top byte prints with
// more digits and fails to match.
std::string Hex(std::uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", color);
  return text;
}

TEST(ColorTest, SplitsIntoHueSaturationAndLightnessOn240) {
  struct Case {
    TColor color;
    THsl hsl;
  };
  // Greys and black have hue and saturation 0 and differ only in lightness, 0x808080 sitting at
  // the midpoint 120.
  for (const Case c :
       {Case{0x808080, {0, 0, 120}}, Case{0x0000FF, {0, 240, 120}}, Case{0xFFFFFF, {0, 0, 240}},
        Case{0x84CFFF, {24, 240, 182}}, Case{0x000000, {0, 0, 0}}}) {
    EXPECT_EQ(SplitToHsl(c.color), c.hsl) << Hex(c.color);
    EXPECT_EQ(HueOfColor(c.color), c.hsl.Hue) << Hex(c.color);
  }
  // A system colour is resolved first, to the value the desktop gives button face.
  const auto buttonFace = static_cast<TColor>(platform::ColorToRGB(clBtnFace));
  // Guards the check below: were clBtnFace already a plain RGB value, the two splits would match
  // trivially.
  ASSERT_NE(static_cast<std::uint32_t>(buttonFace), static_cast<std::uint32_t>(clBtnFace));
  EXPECT_EQ(SplitToHsl(clBtnFace), SplitToHsl(buttonFace));
}

TEST(ColorTest, JoinsWithTheHueDividedBy239) {
  struct Case {
    THsl hsl;
    TColor color;
  };
  // Hues 0 and 239 give the same red, and 240 runs one step past it into a little green, 0x0006FF.
  for (const Case c :
       {Case{{0, 240, 120}, 0x0000FF}, Case{{160, 240, 120}, 0xFF0004}, Case{{0, 0, 0}, 0x000000},
        Case{{239, 240, 120}, 0x0000FF}, Case{{240, 240, 120}, 0x0006FF}}) {
    EXPECT_EQ(Hex(JoinHsl(c.hsl.Hue, c.hsl.Saturation, c.hsl.Lightness)), Hex(c.color))
        << int(c.hsl.Hue) << "," << int(c.hsl.Saturation) << "," << int(c.hsl.Lightness);
  }
  const THsl orange = SplitToHsl(0x84CFFF);
  EXPECT_EQ(Hex(JoinHsl(orange.Hue, orange.Saturation, orange.Lightness)), Hex(0x84CEFF))
      << "the round trip loses a step of green";
}

TEST(ColorTest, ShadesMoveTheLightnessByScaleUnits) {
  struct Case {
    bool lighter;
    TColor color;
    std::uint8_t amount;
    TColor expected;
  };
  // The 50 and 30 steps of 0x808080 are the hover and pressed fills the flat button tests expect;
  // amount 255 darkens anything to black, and lightening white by 50 stays white.
  const Case cases[] = {
      {true, 0x808080, 50, 0xB5B5B5},
      {true, 0x808080, 30, 0x9F9F9F},
      {false, 0x808080, 30, 0x606060},
      {true, 0x84CFFF, 30, 0xC3E7FF},
      {false, 0x84CFFF, 30, 0x44B5FF},
      {true, 0xFFFFFF, 50, 0xFFFFFF},
      {false, 0x84CFFF, 255, 0x000000},
      {false, 0xFFFFFF, 255, 0x000000},
      // Lightness 240 + 15 = 255, above the scale: the channels are clamped, not wrapped.
      {true, 0xFFFFFF, 15, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    const TColor shade =
        c.lighter ? ShadeLighter(c.color, c.amount) : ShadeDarker(c.color, c.amount);
    EXPECT_EQ(Hex(shade), Hex(c.expected))
        << (c.lighter ? "lighter " : "darker ") << Hex(c.color) << " by " << int(c.amount);
  }
}

class DrawingTest : public testing::WithGuiApplication, public ::testing::Test {
 protected:
  // The colour of each row (or column) of the bitmap at the given column (or row).
  static std::vector<std::string> Column(const Bitmap& bitmap, int x, int from, int to) {
    std::vector<std::string> colors;
    // from is included and to excluded.
    for (int y = from; y < to; ++y) colors.push_back(Hex(bitmap.Pixel(x, y)));
    return colors;
  }
};

TEST_F(DrawingTest, GradientBandsFollowTheExtentAndTheColourCount) {
  // 17 rows and 100 colours: one row per band, from the begin colour to the end colour.
  Bitmap tall(4, 17);
  FillGradientBands(tall.GetCanvas(), Rect{0, 0, 4, 17}, 0x000000, 0x000010, gdTopToBottom, 100);
  const std::vector<std::string> rows = Column(tall, 1, 0, 17);
  EXPECT_EQ(rows.front(), Hex(0x000000));
  // Row 8 of 17 is halfway, 8 / 16 of the way from 0 to 0x10, giving 0x08.
  EXPECT_EQ(rows[8], Hex(0x000008));
  EXPECT_EQ(rows.back(), Hex(0x000010));

  // 7 rows and 3 colours: bands of 2 rows, and the last row in the end colour.
  Bitmap sevenRows(4, 7);
  FillGradientBands(sevenRows.GetCanvas(), Rect{0, 0, 4, 7}, 0x000000, 0x0000C8, gdTopToBottom, 3);
  EXPECT_EQ(Column(sevenRows, 0, 0, 7),
            (std::vector<std::string>{Hex(0), Hex(0), Hex(0x64), Hex(0x64), Hex(0xC8), Hex(0xC8),
                                      Hex(0xC8)}));

  // Bottom to top: the end colour at the top; the rounding goes half away from zero.
  Bitmap up(4, 3);
  FillGradientBands(up.GetCanvas(), Rect{0, 0, 4, 3}, 0x000000, 0x000005, gdBottomToTop, 3);
  EXPECT_EQ(Column(up, 0, 0, 3), (std::vector<std::string>{Hex(5), Hex(2), Hex(0)}))
      << "5 + 1 x (-5) / 2 = 5 - 2.5, rounded to 5 - 3";
}

TEST_F(DrawingTest, GradientEdgeCases) {
  struct Case {
    const char* name;
    Rect rect;
    std::uint8_t colors;
    std::vector<std::string> column;  // x = 0, y = 0..3
  };
  const std::string white = Hex(0xFFFFFF);
  // Begin colour 0x10 and end 0x20: an empty rectangle paints nothing, leaving the new bitmap
  // white, and zero or one colour fill with the begin colour alone.
  const Case cases[] = {
      {"empty rectangle", Rect{0, 0, 4, 0}, 100, {white, white, white, white}},
      {"no colours", Rect{0, 0, 4, 4}, 0, {Hex(0x10), Hex(0x10), Hex(0x10), Hex(0x10)}},
      {"one colour", Rect{0, 0, 4, 4}, 1, {Hex(0x10), Hex(0x10), Hex(0x10), Hex(0x10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(4, 4);
    // A brush colour set beforehand shows whether the painter leaves the canvas brush as it found
    // it.
    bitmap.GetCanvas().Brush.Color = 0x00FF00;
    FillGradient(bitmap.GetCanvas(), c.rect, 0x000010, 0x000020, gdTopToBottom, c.colors);
    EXPECT_EQ(Column(bitmap, 0, 0, 4), c.column);
    EXPECT_EQ(bitmap.GetCanvas().Brush.Color, 0x00FF00) << "the canvas brush is left alone";
  }
}

TEST_F(DrawingTest, CentreGradientsMeetInTheMiddle) {
  Bitmap bitmap(4, 8);
  // Centre gradients run from the begin colour at both edges to the end colour in the middle, rows
  // 3 and 4 of 8.
  FillGradient(bitmap.GetCanvas(), Rect{0, 0, 4, 8}, 0x000000, 0x0000FF, gdVerticalCentre, 100);
  const std::vector<std::string> rows = Column(bitmap, 0, 0, 8);
  EXPECT_EQ(rows.front(), Hex(0));
  EXPECT_EQ(rows.back(), Hex(0));
  EXPECT_EQ(rows[3], Hex(0xFF));
  EXPECT_EQ(rows[4], Hex(0xFF));

  Bitmap wide(5, 1);
  FillGradient(wide.GetCanvas(), Rect{0, 0, 5, 1}, 0x000000, 0x0000FF, gdHorizontalCentre, 100);
  EXPECT_EQ(Hex(wide.Pixel(0, 0)), Hex(0));
  EXPECT_EQ(Hex(wide.Pixel(4, 0)), Hex(0));
  EXPECT_EQ(Hex(wide.Pixel(2, 0)), Hex(0xFF)) << "the right part starts at 5 div 2";
}

TEST_F(DrawingTest, StrokesShrinkTheRectangleByTheSidesChosen) {
  Bitmap bitmap(6, 6);
  auto& canvas = bitmap.GetCanvas();
  // Even with clNone drawing nothing, each chosen side shrinks the rectangle by one pixel.
  EXPECT_EQ(StrokeSides(canvas, Rect{0, 0, 6, 6}, clNone, clNone, kAllSides), (Rect{1, 1, 5, 5}));
  EXPECT_EQ(Hex(bitmap.Pixel(0, 0)), Hex(0xFFFFFF)) << "no colour draws nothing";

  // Only the left and bottom sides chosen: left 0 becomes 1 and bottom 6 becomes 5, top and right
  // unchanged.
  EXPECT_EQ(StrokeSides(canvas, Rect{0, 0, 6, 6}, 0x0000FF, 0xFF0000, kLeftSide | kBottomSide),
            (Rect{1, 0, 6, 5}));
  EXPECT_EQ(Hex(bitmap.Pixel(0, 0)), Hex(0x0000FF));
  EXPECT_EQ(Hex(bitmap.Pixel(0, 5)), Hex(0xFF0000)) << "the bottom line is drawn last";
  EXPECT_EQ(Hex(bitmap.Pixel(5, 0)), Hex(0xFFFFFF)) << "right side not chosen";

  Bitmap bevel(6, 6);
  // A bevel of width 2 shrinks each chosen side by 2; (1, 1) takes the first colour and (4, 4) the
  // second, and (2, 2), inside, stays white.
  EXPECT_EQ(StrokeBevel(bevel.GetCanvas(), Rect{0, 0, 6, 6}, 0x0000FF, 0xFF0000, 2, kAllSides),
            (Rect{2, 2, 4, 4}));
  EXPECT_EQ(Hex(bevel.Pixel(1, 1)), Hex(0x0000FF));
  EXPECT_EQ(Hex(bevel.Pixel(4, 4)), Hex(0xFF0000));
  EXPECT_EQ(Hex(bevel.Pixel(2, 2)), Hex(0xFFFFFF));
  // Width 0 returns the rectangle unchanged.
  EXPECT_EQ(StrokeBevel(bevel.GetCanvas(), Rect{0, 0, 6, 6}, 0, 0, 0, kAllSides),
            (Rect{0, 0, 6, 6}));
}

TEST_F(DrawingTest, BorderFrameRings) {
  struct Case {
    std::uint8_t kind;
    bool skipInner;
    std::vector<std::string> diagonal;  // pixels (0,0), (1,1), (2,2)
  };
  const std::string inner = Hex(0x00FF00), outer = Hex(0x0000FF), white = Hex(0xFFFFFF);
  // The outer colour is 0x0000FF and the inner 0x00FF00: kSingleFrame draws both rings,
  // kDoubleFrame both in the outer colour, skipInner drops the inner one and kind 7 draws only the
  // inner ring; (2, 2) is never touched.
  for (const Case& c :
       {Case{kSingleFrame, false, {outer, inner, white}},
        Case{kDoubleFrame, false, {outer, outer, white}},
        Case{kSingleFrame, true, {outer, white, white}}, Case{7, false, {white, inner, white}}}) {
    Bitmap bitmap(6, 6);
    PaintBorderFrame(bitmap.GetCanvas(), Rect{0, 0, 6, 6}, c.kind, 0x00FF00, 0x0000FF, kAllSides,
                     c.skipInner);
    EXPECT_EQ((std::vector<std::string>{Hex(bitmap.Pixel(0, 0)), Hex(bitmap.Pixel(1, 1)),
                                        Hex(bitmap.Pixel(2, 2))}),
              c.diagonal)
        << "kind " << int(c.kind) << (c.skipInner ? ", inner skipped" : "");
  }
}

TEST_F(DrawingTest, ArrowGlyphsPointDownAndUp) {
  Bitmap bitmap(20, 8);
  auto& canvas = bitmap.GetCanvas();
  // The glyph is read back as pixels equal to this black brush colour; everything else prints as a
  // dot.
  canvas.Brush.Color = 0;
  // Direction 0 at (1, 1) draws a 7-wide arrow pointing down, its top row at y 1; direction 1 at
  // (11, 2) one pointing up, its tip at (14, 2); direction 2 draws nothing.
  DrawArrowGlyph(canvas, 1, 1, 0);
  DrawArrowGlyph(canvas, 11, 2, 1);
  DrawArrowGlyph(canvas, 1, 7, 2);
  std::vector<std::string> rows;
  for (int y = 0; y < 8; ++y) {
    std::string row;
    for (int x = 0; x < 20; ++x) row += bitmap.Pixel(x, y) == 0 ? '#' : '.';
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "....................",
                      ".#######............",
                      "..#####.......#.....",
                      "...###.......###....",
                      "....#.......#####...",
                      "...........#######..",
                      "....................",
                      "....................",
                  }))
      << "other directions draw nothing";
  EXPECT_EQ(canvas.Pen.Style, platform::TPenStyle::psSolid) << "the pen style is restored";
}

}  // namespace
}  // namespace lumora::flat
