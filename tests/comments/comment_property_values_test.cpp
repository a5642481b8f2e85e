// Value rules of the comment property dialog.
#include "comments/comment_property_values.h"

#include <gtest/gtest.h>

namespace {

TEST(CommentPropertyValues, DashPresetsAreSharesOfThePeriod) {
  struct TCase {
    int entry;
    double gap, dash, shortDash;
    int longDash, gapPercent, shortPercent;
  } cases[] = {
      {7, 1, 4, 0, 80, 20, 0},    // dashed 1: gap 1 mm, dash 4 mm
      {6, 1, 1, 0, 0, 50, 50},    // dotted: the dot is the short dash
      {9, 1, 6, 1, 67, 11, 11},   // 1-point: 2 gaps + long + short = 9
      {11, 1, 5, 1, 50, 10, 10},  // 2-point: 3 gaps + long + 2 short = 10
      {13, 1, 4, 1, 37, 9, 9},    // 3-point: 4 gaps + long + 3 short = 11
      {7, 0, 4, 0, 99, 1, 0},     // no gap still leaves 1 percent
      {7, 4, 0, 0, 1, 100, 0},    // no dash: clamped to 1
      {13, 1, 0, 3, 1, 8, 23},    // the long dash never falls below 1
      {7, 0, 0, 0, 99, 1, 0},     // an empty table divides by nothing
  };
  for (const TCase& c : cases) {
    const kv::TDashPercents p = kv::DashPresetPercents(c.entry, c.gap, c.dash, c.shortDash);
    EXPECT_EQ(p.longDash, c.longDash) << c.entry << " " << c.gap << " " << c.dash;
    EXPECT_EQ(p.gap, c.gapPercent) << c.entry << " " << c.gap << " " << c.dash;
    EXPECT_EQ(p.shortDash, c.shortPercent) << c.entry << " " << c.gap << " " << c.dash;
  }
}

TEST(CommentPropertyValues, LineShapesAndControlPointsRoundTrip) {
  for (int entry = 0; entry <= 13; ++entry)
    EXPECT_EQ(kv::LineShapeEntryOf(kv::LineShapeFlagsOf(entry)), entry);
  // B-spline wins over cloud, cloud over arrows, arrows over the kind.
  kv::TLineShapeFlags f;
  f.lineKind = 8;
  f.endArrow = 1;
  EXPECT_EQ(kv::LineShapeEntryOf(f), 2);
  f.cloud = 1;
  EXPECT_EQ(kv::LineShapeEntryOf(f), 4);
  f.bspline = 1;
  EXPECT_EQ(kv::LineShapeEntryOf(f), 5);
  EXPECT_EQ(kv::ControlPointOfEntry(9), 11);
  EXPECT_EQ(kv::EntryOfControlPoint(11), 9);
  EXPECT_EQ(kv::ControlPointOfEntry(8), 9);
  EXPECT_EQ(kv::EntryOfControlPoint(19), 17);
  for (int e = 0; e < 18; ++e) EXPECT_EQ(kv::EntryOfControlPoint(kv::ControlPointOfEntry(e)), e);
}

TEST(CommentPropertyValues, TextSizeNeverZero) {
  EXPECT_DOUBLE_EQ(kv::TextSizeStep(0, 0.1), -0.1);  // stepping down from 0.1
  EXPECT_DOUBLE_EQ(kv::TextSizeStep(0, -0.1), 0.1);  // and back up
  EXPECT_DOUBLE_EQ(kv::TextSizeStep(0, 0), -0.1);
  EXPECT_DOUBLE_EQ(kv::TextSizeStep(2.5, -1), 2.5);
}

}  // namespace
