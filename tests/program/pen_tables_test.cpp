#include "program/pen_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace {

TEST(PenTables, WriteReadWriteGivesTheSameBytes) {
  kvtest::TTempHome home;
  const std::string a = kv::PenTablePath(home.root(), 7), b = home.root() + "/copy.par";
  EXPECT_EQ(a, home.root() + "/PenTable7.par");
  std::array<uint32_t, 256> colors{};
  std::array<uint16_t, 256> widths{};
  for (int i = 0; i < 256; ++i) {
    colors[i] = uint32_t(i * 65793);
    widths[i] = uint16_t(i * 3);
  }
  ASSERT_EQ(kv::WritePenTable(kv::TRunState{}, a, colors, widths, "Table seven"), 0);
  kv::TPenTables pens;
  ASSERT_TRUE(kv::LoadPenTable(pens, a));
  EXPECT_EQ(pens.PenColors, colors);
  EXPECT_EQ(pens.PenTableColors, colors);
  EXPECT_EQ(pens.PenTableName, "Table seven");
  ASSERT_EQ(kv::WritePenTable(kv::TRunState{}, b, pens.PenTableColors, pens.PenWidths, pens.PenTableName), 0);
  EXPECT_EQ(kvtest::ReadText(a), kvtest::ReadText(b));
  EXPECT_EQ(kvtest::ReadText(a).substr(0, 18), "0\r\n65793\r\n131586\r\n");

  const std::string r = kv::PenRemapTablePath(home.root(), 3);
  EXPECT_EQ(r, home.root() + "/PenPenTable3.par");
  std::array<uint8_t, 256> remap{};
  for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
  ASSERT_EQ(kv::WritePenRemapTable(kv::TRunState{}, r, remap, "reverse"), 0);
  kv::LoadPenRemapTable(pens, r);
  EXPECT_EQ(pens.PenRemap, remap);
  EXPECT_EQ(pens.PenRemapName, "reverse");
  ASSERT_EQ(kv::WritePenRemapTable(kv::TRunState{}, b, pens.PenRemap, pens.PenRemapName), 0);
  EXPECT_EQ(kvtest::ReadText(r), kvtest::ReadText(b));
}

TEST(PenTables, ShortAndDamagedFiles) {
  kvtest::TTempHome home;
  const std::string p = home.root() + "/PenTable1.par";
  std::string text;
  for (int i = 0; i < 256; ++i) text += "255\n";  // LF only
  for (int i = 0; i < 256; ++i) text += "50\r\n";
  kvtest::WriteText(p, text);  // 512 lines, no name
  kv::TPenTables pens;
  pens.PenTableName = "old";
  ASSERT_TRUE(kv::LoadPenTable(pens, p));
  EXPECT_EQ(pens.PenColors[200], 255u);
  EXPECT_EQ(pens.PenWidths[200], 50);
  EXPECT_EQ(pens.PenTableName, "");

  // Lines that cannot be read keep their values; out-of-range values too.
  kv::TPenTables q;
  kvtest::WriteText(p, "abc\r\n-1\r\n16777216\r\n\x01\x02\r\n");
  ASSERT_TRUE(kv::LoadPenTable(q, p));
  EXPECT_EQ(q.PenColors[0], kv::DefaultPenColor(0));
  EXPECT_EQ(q.PenColors[1], kv::DefaultPenColor(1));
  EXPECT_EQ(q.PenColors[2], kv::DefaultPenColor(2));
  EXPECT_EQ(q.PenWidths[0], 35);

  // A missing file changes nothing.
  kv::TPenTables r;
  r.PenColors[3] = 7;
  EXPECT_FALSE(kv::LoadPenTable(r, home.root() + "/PenTable9.par"));
  EXPECT_EQ(r.PenColors[3], 7u);
}

TEST(PenTables, RemapTable) {
  kvtest::TTempHome home;
  kv::TPenTables pens;
  pens.PenRemap[5] = 9;
  pens.PenRemapName = "kept";
  // No file PenPenTable3.par: the identity, name kept.
  kv::LoadPenRemapTable(pens, kv::PenRemapTablePath(home.root(), 3));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(pens.PenRemap[i], i);
  EXPECT_EQ(pens.PenRemapName, "kept");
  // 300 reads as 44; an unreadable line keeps its entry.
  kvtest::WriteText(home.root() + "/r.par", "300\r\nx\r\n-1\r\n");
  pens.PenRemap[1] = 77;
  kv::LoadPenRemapTable(pens, home.root() + "/r.par");
  EXPECT_EQ(pens.PenRemap[0], 44);
  EXPECT_EQ(pens.PenRemap[1], 77);
  EXPECT_EQ(pens.PenRemap[2], 255);
  EXPECT_EQ(pens.PenRemapName, "");
}

TEST(PenTables, PenNumberRule) {
  kv::TPenTables pens;
  const std::pair<int32_t, int> cases[] = {
      {0, 0},   {1, 1},  {255, 255}, {256, 1},          {510, 255},
      {511, 1}, {-5, 1}, {-1, 1},    {2147483647, 127}, {-2147483647 - 1, 1}};
  for (auto [in, out] : cases) EXPECT_EQ(kv::SelectPenNumber(in, pens), out) << in;
  pens.PenRemapOn = true;
  pens.PenRemap[1] = 40;
  EXPECT_EQ(kv::SelectPenNumber(256, pens), 40);
  EXPECT_EQ(kv::SelectPenNumber(2, pens), 2);
}

TEST(PenTables, DefaultColours) {
  EXPECT_EQ(kv::DefaultPenColor(9), 0x0000FFu);
  EXPECT_EQ(kv::DefaultPenColor(25), 0x0000FFu);
  EXPECT_EQ(kv::DefaultPenColor(14), 0xFFFF00u);
  EXPECT_EQ(kv::DefaultPenColor(8), 0x3F3F3Fu);
  kv::TPenTables pens;
  EXPECT_EQ(pens.PenTableColors[255], 0xFFFFFFu);
}

}  // namespace
