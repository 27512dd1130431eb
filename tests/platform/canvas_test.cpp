/*
 * Tests the canvas drawing rules on small bitmaps by reading back each pixel. It covers which end
 * points of lines, which edges of rectangles and polygons and which corners of 3D edges get
 * painted, and how text is measured, placed and clipped. It also checks how registered resources
 * are found by name and by folder. Painted turns an area into rows of # and . so each case can
 * spell out the expected picture.
 */
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_application.h"
#include "platform/bitmap.h"
#include "platform/resources.h"

namespace lumora::platform {
namespace {

// Untouched pixels of a new bitmap read as this white, which is why Painted counts any other value
// as painted.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The area as rows of '#' (painted) and '.' (still white), for readable expectations.
std::vector<std::string> Painted(const Bitmap& bitmap, const Rect& area) {
  std::vector<std::string> rows;
  // Rows run from Top to Bottom - 1 and columns from Left to Right - 1, the area being exclusive
  // on the right and bottom.
  for (int y = area.Top; y < area.Bottom; ++y) {
    std::string row;
    for (int x = area.Left; x < area.Right; ++x) row += bitmap.Pixel(x, y) == kWhite ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

class CanvasTest : public testing::WithGuiApplication, public ::testing::Test {
 protected:
  // Each fixture test draws on a bitmap 12 wide and 8 high.
  Bitmap bitmap_{12, 8};
  Canvas& canvas_ = bitmap_.GetCanvas();
};

// Lines paint their start point but not their end point, in either direction: from (5,1) to (1,1)
// paints x from 5 down to 2. A line from a point to itself paints nothing, and the pen always ends
// at the target.
TEST_F(CanvasTest, LinesCoverTheStartAndStopShortOfTheEnd) {
  struct Case {
    const char* name;
    Point from;
    Point to;
    std::vector<std::string> rows;  // of the area (0, 0, 6, 4)
  };
  const Case cases[] = {
      {"right", {1, 1}, {5, 1}, {"......", ".####.", "......", "......"}},
      {"left", {5, 1}, {1, 1}, {"......", "..####", "......", "......"}},
      {"down", {1, 0}, {1, 3}, {".#....", ".#....", ".#....", "......"}},
      {"diagonal", {0, 0}, {3, 3}, {"#.....", ".#....", "..#...", "......"}},
      {"single point", {2, 2}, {2, 2}, {"......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(6, 4);
    Canvas& canvas = bitmap.GetCanvas();
    canvas.Pen.Color = clBlack;
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(Painted(bitmap, Rect{0, 0, 6, 4}), c.rows);
    EXPECT_EQ(canvas.PenPos(), c.to);
  }
}

TEST_F(CanvasTest, ClearPenMovesWithoutDrawing) {
  canvas_.Pen.Style = TPenStyle::psClear;
  canvas_.MoveTo(0, 0);
  canvas_.LineTo(5, 0);
  EXPECT_EQ(Painted(bitmap_, Rect{0, 0, 6, 1}), std::vector<std::string>{"......"});
  EXPECT_EQ(canvas_.PenPos(), (Point{5, 0}));
}

// FrameRect and FillRect draw with the brush colour and treat Right and Bottom as exclusive.
// {1,1,6,5} frames columns 1 to 5 and rows 1 to 4, and {8,1,10,3} fills a 2 by 2 block.
TEST_F(CanvasTest, RectanglesLeaveRightAndBottomOut) {
  canvas_.Brush.Color = clBlack;
  canvas_.FrameRect(Rect{1, 1, 6, 5});
  canvas_.FillRect(Rect{8, 1, 10, 3});
  canvas_.Brush.Style = TBrushStyle::bsClear;
  canvas_.FillRect(Rect{8, 4, 10, 6});
  EXPECT_EQ(Painted(bitmap_, Rect{0, 0, 11, 6}), (std::vector<std::string>{
                                                     "...........",
                                                     ".#####..##.",
                                                     ".#...#..##.",
                                                     ".#...#.....",
                                                     ".#####.....",
                                                     "...........",
                                                 }))
      << "a clear brush fills nothing";
}

TEST_F(CanvasTest, PolygonFillsLeftAndTopEdgesButNotRightAndBottom) {
  // The drop-down arrow: a triangle of rows 7, 5, 3 and 1 pixels wide.
  canvas_.Pen.Style = TPenStyle::psClear;
  canvas_.Brush.Color = clBlack;
  const Point down[] = {{2, 1}, {9, 1}, {5, 5}};
  // With vertices (2,1), (9,1) and (5,5) and no pen, row 1 fills x 2 to 8, while the apex row 5
  // and the column x = 9 get nothing.
  canvas_.Polygon(down);
  EXPECT_EQ(Painted(bitmap_, Rect{0, 0, 11, 6}), (std::vector<std::string>{
                                                     "...........",
                                                     "..#######..",
                                                     "...#####...",
                                                     "....###....",
                                                     ".....#.....",
                                                     "...........",
                                                 }));
}

TEST_F(CanvasTest, EdgesGiveTheFarCornersToTheDarkSide) {
  Rect r{0, 0, 4, 4};
  // One raised ring paints the top and left with the highlight and the bottom and right with the
  // shadow. BF_MIDDLE fills the inside with the face colour, and BF_ADJUST moves r in by the ring.
  canvas_.DrawEdge(r, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE | BF_ADJUST);
  const std::uint32_t light = Canvas::Resolve(clBtnHighlight);
  const std::uint32_t dark = Canvas::Resolve(clBtnShadow);
  EXPECT_EQ(bitmap_.Pixel(0, 0), light);
  EXPECT_EQ(bitmap_.Pixel(3, 0), dark) << "top-right corner";
  EXPECT_EQ(bitmap_.Pixel(0, 3), dark) << "bottom-left corner";
  EXPECT_EQ(bitmap_.Pixel(1, 1), Canvas::Resolve(clBtnFace)) << "the middle is filled";
  EXPECT_EQ(r, (Rect{1, 1, 3, 3})) << "the rectangle shrinks by the one ring";

  Rect sunken{5, 0, 11, 6};
  // A sunken edge has two rings. Along the top and left, shadow lies outside and dark shadow
  // inside, and the outer highlight reaches (10,5), the last pixel inside the rectangle.
  canvas_.DrawEdge(sunken, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(bitmap_.Pixel(5, 0), Canvas::Resolve(clBtnShadow));
  EXPECT_EQ(bitmap_.Pixel(6, 1), Canvas::Resolve(cl3DDkShadow));
  EXPECT_EQ(bitmap_.Pixel(10, 5), Canvas::Resolve(clBtnHighlight));
  EXPECT_EQ(bitmap_.Pixel(7, 2), kWhite) << "no middle asked for";
  EXPECT_EQ(sunken, (Rect{5, 0, 11, 6})) << "no adjustment asked for";
}

TEST_F(CanvasTest, TextIsLaidOutByItsExtentAndClippedToItsRectangle) {
  Bitmap bitmap(120, 30);
  Canvas& canvas = bitmap.GetCanvas();
  canvas.Font = TFont{u"宋体", -12, GB2312_CHARSET, clBlack};
  // The extent is the measure that the layout and clipping checks below are made against.
  const Size extent = canvas.TextExtent(u"版本号");
  ASSERT_GT(extent.Width, 0);

  Rect measured{10, 5, 0, 0};
  // DT_CALCRECT keeps Left and Top and sets Right and Bottom from the measured text, with & taken
  // as a prefix marker.
  canvas.DrawText(u"&版本号", measured, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(measured, Bounds(10, 5, extent.Width, extent.Height))
      << "the ampersand is not shown and takes no room";
  EXPECT_EQ(Painted(bitmap, Rect{0, 0, 120, 30}),
            std::vector<std::string>(30, std::string(120, '.')))
      << "measuring draws nothing";

  // A solid brush fills the text's cell; centring and the clip keep it inside the rectangle.
  canvas.Brush.Color = clSilver;
  Rect narrow{40, 0, 40 + extent.Width / 2, 30};
  canvas.DrawText(u"版本号", narrow, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  // Vertical centring puts the text's top at half the spare height: an extent 16 high would give
  // (30 - 16) / 2 = 7.
  const int top = (30 - extent.Height) / 2;
  // The centred text is wider than the half-width rectangle, so the brush-filled cell reaches its
  // left edge. One pixel outside on the left, the column at Right, and the row above the top all
  // stay white.
  EXPECT_NE(bitmap.Pixel(narrow.Left, top + extent.Height - 1), kWhite);
  EXPECT_EQ(bitmap.Pixel(narrow.Left - 1, top + extent.Height / 2), kWhite);
  EXPECT_EQ(bitmap.Pixel(narrow.Right, top + extent.Height / 2), kWhite);
  EXPECT_EQ(bitmap.Pixel(narrow.Left, top - 1), kWhite);
}

TEST(ResourcesTest, PicturesAreFoundByNameAndByFolder) {
  static constexpr std::uint8_t kSmall[] = {1, 2};
  static constexpr std::uint8_t kLarge[] = {3};
  static constexpr std::uint8_t kOther[] = {4};
  static constexpr TResource kTable[] = {
      {"test-icons/app/16", kSmall},
      {"test-icons/app/32", kLarge},
      {"test-icons/application", kOther},
  };
  // FindResource looks up one exact name and tests false for a name never registered; ResourcesIn
  // lists the entries below a folder path.
  RegisterResources(kTable);
  ASSERT_TRUE(FindResource("test-icons/app/32"));
  EXPECT_EQ(FindResource("test-icons/app/32")->size(), 1u);
  EXPECT_FALSE(FindResource("test-icons/app/64"));
  const std::vector<TResource> folder = ResourcesIn("test-icons/app");
  ASSERT_EQ(folder.size(), 2u) << "a name that merely starts alike is not in the folder";
  EXPECT_EQ(folder[0].Name, "test-icons/app/16");
  EXPECT_EQ(folder[1].Name, "test-icons/app/32");
}

}  // namespace
}  // namespace lumora::platform
