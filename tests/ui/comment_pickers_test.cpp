// The pickers of the comment property dialog: colour grid, text size
// table, layer switches and the thumbnail browser.
#include "ui/comments/comment_pickers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <filesystem>

#include "dialog_support.h"

namespace {

// Bit n of the mask and entry n of the array both stand for layer n + 1. The mask has bits 0, 2
// and 18 set, so 1, 3 and 19 are printed. The entries 0 and 19 print as 1 and 20.
TEST(CommentPickers, LayerLabelsMarkHiddenAndUnusedLayers) {
  std::array<uint8_t, kv::kCommentLayers> used{};
  used[0] = used[19] = 1;
  const auto [shown, exists] = kv::ShowDisLayText(0b1000000000000000101, used);
  EXPECT_EQ(shown, "Display layer:  1 __  3 __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ 19 __");
  EXPECT_EQ(exists, "Exists  layer:  1 __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ 20");
}

TEST(CommentPickers, ThumbnailNamesAndGrid) {
  struct TCase {
    const char* chosen;
    const char* expected;
  } cases[] = {
      {"site.tif", "/data/pics/site.tif"},     {"site.tif 3", "/data/pics/site.tif"},  // a page number goes
      {"site 2.tif", "/data/pics/site 2.tif"},  // digits inside the name stay
      {"site.tif12", "/data/pics/site.tif12"},  // digits without a blank stay
      {"plan 7", "/data/pics/plan"},
  };
  // A number is cut off only when a blank precedes it at the end of the name. The folder comes
  // from the edited file, whose own name is dropped.
  for (const TCase& c : cases)
    EXPECT_EQ(kv::ThumbPickedName("/data/pics/old.bmp", c.chosen), c.expected) << c.chosen;
  // Macro thumbnails live in a subfolder next to the macro, while bitmaps are browsed in their own
  // folder.
  EXPECT_EQ(kv::ThumbFolder("/data/macros/part.cmt", true), "/data/macros/KorvaneThumb");
  EXPECT_EQ(kv::ThumbFolder("/data/pics/old.bmp", false), "/data/pics");
  EXPECT_EQ(kv::ThumbGrid(600, 360), std::make_pair(4, 4));
  // An area too small for one thumbnail still gives one column and one row.
  EXPECT_EQ(kv::ThumbGrid(100, 50), std::make_pair(1, 1));
}

TEST(CommentPickers, ThumbFormListsTheFolderAndReturnsTheChosenFile) {
  kvtest::TDialogFixture f;
  const std::string pics = f.home.root() + "/pics", macros = f.home.root() + "/macros";
  std::filesystem::create_directories(pics);
  std::filesystem::create_directories(macros + "/KorvaneThumb");
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(pics + "/a.png")));
  ASSERT_TRUE(img.save(QString::fromStdString(pics + "/b.bmp")));
  kvtest::WriteText(pics + "/notes.txt", "x");
  // The format is named because the suffix "hgl 1" tells QImage nothing about it.
  ASSERT_TRUE(img.save(QString::fromStdString(macros + "/KorvaneThumb/part.hgl 1"), "PNG"));

  kv::TThumbForm form;
  // The filter keeps notes.txt out, which leaves two entries.
  form.Setup(pics + "/old.bmp", false, "*.png;*.bmp");
  form.FormShow();
  ASSERT_EQ(form.Thumbs->count(), 2);
  EXPECT_EQ(form.Thumbs->item(0)->text(), "a.png");
  EXPECT_FALSE(form.Thumbs->item(0)->icon().isNull());
  form.SelectFile(form.Thumbs->item(1)->text().toStdString());
  EXPECT_EQ(form.PickedFileName, pics + "/b.bmp");
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // The same form is used again, so the earlier choice must be gone after showing. The macro
  // thumbnail is listed although its name does not match "*.png".
  form.Setup(macros + "/old.cmt", true, "*.png");
  form.FormShow();
  EXPECT_TRUE(form.PickedFileName.empty());
  ASSERT_EQ(form.Thumbs->count(), 1);
  form.SelectFile(form.Thumbs->item(0)->text().toStdString());
  // The result points to the folder above KorvaneThumb and has lost its page number.
  EXPECT_EQ(form.PickedFileName, macros + "/part.hgl");
}

TEST(CommentPickers, LayerFormLoadsTogglesAndStores) {
  kvtest::TDialogFixture f;
  int32_t shown = 0b101;
  kv::TSetComLayForm form(shown);
  EXPECT_TRUE(form.Layer[0]->isChecked());
  EXPECT_FALSE(form.Layer[1]->isChecked());
  EXPECT_EQ(form.Layer[19]->text(), "20");
  form.AllOnOffClick();  // "01" is on: all go off
  for (QCheckBox* c : form.Layer) EXPECT_FALSE(c->isChecked());
  form.AllOnOffClick();
  // With the 20 layers on, the mask is 0xFFFFF. Switching off entry 4 removes bit 4, which is
  // 0x10.
  form.Layer[4]->setChecked(false);
  // OK writes into the variable handed to the constructor.
  form.OKClick();
  EXPECT_EQ(shown, 0xFFFFF & ~0x10);
}

TEST(CommentPickers, ColourGridSelectsByCell) {
  kvtest::TDialogFixture f;
  kv::TSetComColorForm form;
  // Cells are numbered row by row, 16 to a row, so 37 is row 2, column 5.
  form.PickedColorIndex = 37;
  form.FormShow();
  EXPECT_EQ(form.SelectedCell(), 37);
  const int cw = form.Grid->width() / 16, ch = form.Grid->height() / 16;
  // The two extra pixels put the point inside the cell and off its border.
  EXPECT_EQ(form.CellAt(QPoint(3 * cw + 2, 15 * ch + 2)), 15 * 16 + 3);
  EXPECT_EQ(form.CellAt(QPoint(-1, 5)), -1);
  form.SelectCell(form.CellAt(QPoint(cw + 1, 1)));
  EXPECT_EQ(form.PickedColorIndex, 1);
}

TEST(CommentPickers, TextSizeTableSelectStoresEveryRow) {
  kvtest::TDialogFixture f;
  kv::TSettings& s = f.program.settings;
  s.LengthUnitIndex = 1;             // cm
  s.TextSizeTable[2] = {20, 35, 5};  // tenths of a millimetre
  kv::TTxtSizTableForm form(s);
  EXPECT_DOUBLE_EQ(form.Height[2]->value(), 0.35);
  EXPECT_EQ(form.Height[2]->decimals(), 2);
  kv::TTextSize chosen{};
  form.RowChosen = [&](const kv::TTextSize& t) { chosen = t; };
  // 0.5 cm is 5 mm, or 50 tenths. This edit is in another row than the chosen one and must still
  // be stored.
  form.Width[0]->setValue(0.5);
  // Rows are counted from 1 here, so 3 chooses entry 2 of the table.
  form.SelectClick(3);
  EXPECT_EQ(chosen.Height, 35);
  EXPECT_EQ(chosen.Width, 20);
  EXPECT_EQ(chosen.Space, 5);
  EXPECT_EQ(s.TextSizeTable[0].Width, 50);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
