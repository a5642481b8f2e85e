// A font width is the width of an average character of text: a label
// whose width is its own text's average advance keeps the face's letters
// at their natural width, whatever average the face's tables state (Nimbus
// Roman states 0.63 em, over every glyph it holds, where text averages
// 0.40 em: stretched to that figure its letters were squeezed to two
// thirds and the label spaced out to its length).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/device_context.h"

namespace kv {
namespace {

constexpr int kW = 1600, kH = 160;
const std::u32string kText = U"Roman text runs across the page in full lines";

// The columns between the first and the last ink of the surface.
int InkWidth(const TDeviceContext& dc) {
  int left = kW, right = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((dc.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right - left + 1;
}

int DrawnWidth(const std::string& face, int width, int* averageAdvance) {
  auto dc = CreateImageDeviceContext(kW, kH);
  TDcFont f;
  f.face = face;
  f.height = 40;
  f.width = width;
  dc->SetFont(f);
  dc->SetTextColor(0x000000);
  if (averageAdvance) {
    std::vector<int> advances(kText.size());
    dc->CharAdvances(kText, advances.data());
    int sum = 0;
    for (int a : advances) sum += a;
    *averageAdvance = (sum + int(kText.size()) / 2) / int(kText.size());
  }
  dc->TextOut(10, 40, kText, nullptr, false);
  return InkWidth(*dc);
}

TEST(FontWidth, TextAsWideAsItsOwnAverageKeepsItsLetters) {
  for (const char* face : {"Nimbus Roman", "DejaVu Sans", "DejaVu Serif"}) {
    SCOPED_TRACE(face);
    int average = 0;
    const int natural = DrawnWidth(face, 0, &average);
    ASSERT_GT(average, 0);
    const int asked = DrawnWidth(face, average, nullptr);
    EXPECT_NEAR(double(asked) / natural, 1.0, 0.06) << natural << " " << asked;
  }
}

}  // namespace
}  // namespace kv
