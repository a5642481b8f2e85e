// The rows of the export families: the numbers a settings file stores for
// the Bitmap dialog's and the converter's choice keep their formats, the
// dialogs' choices reach the rows' extensions, and each row's hand-written
// texts name its own format.
#include "exporters/format_families.h"

#include <gtest/gtest.h>

#include <string>

#include "exporters/export_dialogs.h"
#include "program/program_context.h"

namespace kv {
namespace {

TEST(FormatFamilies, StoredChoicesKeepTheirFormats) {
  // BmpExportFileType and ConverterExportFormat of existing settings files.
  const struct {
    char letter;
    int stored;
  } bitmaps[] = {{'b', 3}, {'g', 4}, {'m', 5}, {'r', 6}, {'q', 7}},
    converters[] = {{'w', 0}, {'s', 1}, {'k', 2}, {'v', 3}, {'x', 4}, {'l', 5}};
  for (const auto& b : bitmaps) {
    SCOPED_TRACE(std::string("/") + b.letter);
    ASSERT_EQ(RasterKindOf(b.letter), b.stored);
    const TRasterFormat& row = *FindRasterFormat(b.stored);
    EXPECT_EQ(row.dialog, rdBitmap);
    // The dialog shows the stored choice, and choosing it again stores it
    // with the row's extension.
    TProgramContext program;
    TExportSession session;
    TExportContext context;
    context.CurrentFileName = "/in/plan.hgl";
    program.settings.BmpExportFileType = uint8_t(b.stored);
    TRasterExportForm dialog(rdBitmap, program, session);
    dialog.InitSet(context);
    EXPECT_EQ(dialog.EditFileName, std::string("plan") + row.extension);
    const int item = dialog.FileTypeItem;
    program.settings.BmpExportFileType = 3;
    dialog.ComboBoxFileTypeChange(item);
    dialog.OKExec();
    EXPECT_EQ(program.settings.BmpExportFileType, b.stored);
    EXPECT_EQ(session.OutputFileName, std::string("plan") + row.extension);
  }
  ASSERT_EQ(size_t(kConverterFormatCount), std::size(converters));
  for (const auto& c : converters) EXPECT_EQ(kConverterFormats[c.stored].letter, c.letter);
}

TEST(FormatFamilies, EachRowsTextsNameItsOwnFormat) {
  for (const TRasterFormat& f : kRasterFormats) {
    SCOPED_TRACE(f.extension);
    const std::string filter = f.filter;
    EXPECT_EQ(filter.substr(filter.find('|')), std::string("|*") + f.extension);
    EXPECT_EQ(f.dialog == rdBitmap, f.fileTypeItem != nullptr);
    // Only the TIFF dialog gathers its pages into one file.
    EXPECT_EQ(f.dialog == rdTiff, f.write == nullptr);
    EXPECT_EQ(FindRasterFormat(f.kind), &f);
  }
  for (const TConverterFormat& f : kConverterFormats) {
    SCOPED_TRACE(f.extension);
    EXPECT_EQ(std::string(f.item).rfind(f.name, 0), 0u);
  }
}

}  // namespace
}  // namespace kv
