// Small hostile PDF files: forms that draw the next form twice on every
// level stop at the page's element limit (the page keeps what was drawn,
// and its metafile says how much was left out, which the importer names),
// and page boxes beyond any integer are clamped before they are sized.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "converter/kit/kit_internal.h"
#include "converter/render_pages.h"
#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "platform/emf/emf_reader.h"
#include "platform/process.h"
#include "tests/converter/converter_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

struct TDocCloser {
  void operator()(kv::TKitDocument* d) const { kv::KitCloseDocument(d); }
};
using TDoc = std::unique_ptr<kv::TKitDocument, TDocCloser>;

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page whose form draws the next form twice, `levels` deep: 2^levels
// filled rectangles from a few kilobytes.
std::string NestedForms(int levels) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                   "/Resources << /XObject << /X 5 0 R >> >> >>",
                                   Stream("", "/X Do")};
  for (int k = 0; k < levels; ++k)
    objs.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /N " +
                              std::to_string(6 + k) + " 0 R >> >>",
                          "/N Do 1 0 0 1 1 1 cm /N Do"));
  objs.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 1 rg 10 10 20 20 re f"));
  return kvtest::PdfOfObjects(objs);
}

TEST(HostilePages, NestedFormsStopAtTheElementLimitAndSaySo) {
  const std::string pdf = NestedForms(20);
  ASSERT_LT(pdf.size(), 5000u);
  const kv::TKitLimits& limits = kv::KitLimits();
  ASSERT_EQ(uint64_t(limits.elementFloor), uint64_t(1) << 15);
  TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  testing::internal::CaptureStderr();
  ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf), 0) << "the page is kept";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("page 1: drawing stopped after 32768 elements"), std::string::npos) << said;

  // The fills drawn are those of the limit; a comment counts the rest.
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  ASSERT_TRUE(reader.IsEmf());
  kv::TEmfRecordView r;
  int fills = 0, notes = 0;
  while (reader.Next(r)) {
    fills += r.type == kv::emrFillPath;
    kv::TEmrGdiComment head;
    kv::TEmfLeftOutComment note;
    if (r.type == kv::emrGdiComment && r.Fixed(head) && r.bytes.size() >= sizeof head + sizeof note) {
      std::memcpy(&note, r.bytes.data() + sizeof head, sizeof note);
      if (std::memcmp(note.tag, kv::kEmfLeftOutTag, sizeof note.tag) == 0) {
        ++notes;
        EXPECT_GT(note.leftOut, 0u);
        EXPECT_EQ(note.limit, 32768u);
      }
    }
  }
  // The forms' clips count as elements too.
  EXPECT_GT(fills, 5000);
  EXPECT_LT(fills, 32768);
  EXPECT_EQ(notes, 1);

  // The importer of the page names what was left out.
  kvtest::TTempHome home;
  const std::string page = home.root() + "/page.emf", hgl = home.root() + "/page.hgl";
  kvtest::WriteBytes(page, std::string(emf.begin(), emf.end()));
  kv::TEmfConvertOptions options;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(page, hgl, false, options), 0);
  EXPECT_GT(options.LeftOutElements, 0u);
  EXPECT_EQ(options.ElementLimit, 32768u);
  EXPECT_EQ(kv::LeftOutNote(options),
            "Drawing stopped after 32768 elements, the most a page of a file of this size may draw: the rest "
            "of the page is not drawn.");
}

// A damaged object that a form fan reaches thousands of times gives the PDF
// library a message each time: the first hundred are shown, the rest are
// counted when the document closes (printing three million of them cost a
// 4 KB file twenty seconds).
TEST(HostilePages, ALibraryMessageRepeatedByAFanIsCounted) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                   "/Resources << /XObject << /X 5 0 R >> >> >>",
                                   Stream("", "/X Do")};
  const int levels = 12;
  for (int k = 0; k < levels; ++k)
    objs.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /N " +
                              std::to_string(6 + k) + " 0 R >> >>",
                          "/N Do 1 0 0 1 1 1 cm /N Do"));
  objs.push_back("<< /Type /XObject /Subtype /Form 7 8 /BBox [0 0 612 792] /Resources << /XObject << /N");
  const std::string pdf = kvtest::PdfOfObjects(objs);
  testing::internal::CaptureStderr();
  {
    TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
    ASSERT_TRUE(doc);
    kv::TByteBuffer emf;
    kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  int shown = 0;
  for (std::size_t at = said.find("tracemill: syntax error"); at != std::string::npos;
       at = said.find("tracemill: syntax error", at + 1))
    ++shown;
  EXPECT_GT(shown, 0) << said;
  EXPECT_LE(shown, 100) << said.substr(0, 2000);
  EXPECT_NE(said.find("more messages of the PDF library are not shown"), std::string::npos)
      << said.substr(0, 2000);
}

// A content stream of operators that draw nothing (states saved and
// restored, as a stream inflated a thousandfold gives them) is read as far
// as the page's operator limit: what came before is drawn, the rest is
// not, and the metafile says where the page was cut.
TEST(HostilePages, ContentPastTheOperatorLimitIsCutAndNamed) {
  kv::TKitLimits& limits = kv::KitLimits();
  const kv::TKitLimits saved = limits;
  limits.operatorsPerInputByte = 0;
  limits.operatorFloor = 20000;
  std::string content = "0 0 1 rg 10 10 20 20 re f\n";
  for (int i = 0; i < 50000; ++i) content += "q Q\n";
  content += "0 0 1 rg 100 100 20 20 re f\n";
  const std::string pdf =
      kvtest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                            "/Contents 4 0 R >>",
                            Stream("", content)});
  TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  testing::internal::CaptureStderr();
  const int code = kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf);
  const std::string said = testing::internal::GetCapturedStderr();
  limits = saved;
  ASSERT_EQ(code, 0) << "the page is kept";
  EXPECT_NE(said.find("page 1: its content is cut after 20000 operators"), std::string::npos) << said;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  int fills = 0, saves = 0;
  while (reader.Next(r)) {
    fills += r.type == kv::emrFillPath;
    saves += r.type == kv::emrSaveDc;
  }
  EXPECT_EQ(fills, 1);
  EXPECT_LT(saves, 12000);

  kvtest::TTempHome home;
  const std::string page = home.root() + "/page.emf", hgl = home.root() + "/page.hgl";
  kvtest::WriteBytes(page, std::string(emf.begin(), emf.end()));
  kv::TEmfConvertOptions options;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(page, hgl, false, options), 0);
  EXPECT_EQ(options.OperatorLimit, 20000u);
  EXPECT_EQ(
      kv::LeftOutNote(options),
      "A page's content is read as far as 20000 operators, the most for a file of this size: the rest of "
      "the page is not drawn.");
}

// A tiling pattern of cells a thousandth of a point wide over 200 square
// inches asks the library for a trillion cells with no abort check between
// them: the page fails at once with the count, and a pattern of a few
// hundred cells is drawn.
TEST(HostilePages, ATilingPatternOfMoreCellsThanAPageMayDrawFailsThePage) {
  const auto tiling = [](const std::string& step) {
    const std::string cell = "0 0 " + step + " " + step + " re f";
    return kvtest::PdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1100 1100] /Contents 4 0 R "
         "/Resources << /Pattern << /P 5 0 R >> >> >>",
         Stream("", "/Pattern cs /P scn 50 50 1000 1037 re f"),
         Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + step + " " + step + "] /XStep " +
                    step + " /YStep " + step + " /Resources << >>",
                cell)});
  };
  {
    const std::string pdf = tiling("0.001");
    TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
    ASSERT_TRUE(doc);
    kv::TByteBuffer emf;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const int code = kv::KitPageToEmfBytes(doc.get(), 1, 1100, 1100, emf);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0) << "the page fails";
    EXPECT_LT(seconds, 60.0);
    EXPECT_NE(
        said.find("page 1: a tiling pattern of 1037002037001 cells, more than the 1048576 a page may draw"),
        std::string::npos)
        << said;
  }
  {
    const std::string pdf = tiling("50");
    TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
    ASSERT_TRUE(doc);
    kv::TByteBuffer emf;
    ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 1100, 1100, emf), 0);
    kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
    kv::TEmfRecordView r;
    int records = 0;
    while (reader.Next(r)) ++records;
    // 20 x 21 cells, a path each.
    EXPECT_GT(records, 420) << "the cells are drawn";
  }
}

// The figures a page's metafile fills and the paths it strokes.
struct TPageCounts {
  int figures = 0, fillPaths = 0, strokes = 0;
};

TPageCounts CountPage(const kv::TByteBuffer& emf) {
  TPageCounts c;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    c.fillPaths += r.type == kv::emrFillPath;
    c.strokes += r.type == kv::emrStrokePath;
    c.figures += r.type == kv::emrMoveToEx;
  }
  return c;
}

// The metafile of a one-page PDF of `page`, made as tracemill makes it.
bool PageMetafile(const kvtest::TPdfPage& page, kv::TByteBuffer& emf) {
  const std::string pdf = kvtest::MakePdf({page});
  TDoc doc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
  return doc && kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf) == 0;
}

TEST(HostilePages, ARealPageOfManyElementsIsDrawnWhole) {
  // 20000 rectangles in half a megabyte: within the limit of a file of its
  // size.
  kvtest::TPdfPage page;
  for (int i = 0; i < 20000; ++i)
    page.content += "0 0 1 rg " + std::to_string(10 + i % 100 * 5) + " " + std::to_string(10 + i / 100 * 3) +
                    " 4 2 re f ";
  kv::TByteBuffer emf;
  ASSERT_TRUE(PageMetafile(page, emf));
  const TPageCounts c = CountPage(emf);
  EXPECT_EQ(c.figures, 20000);
  // Filled in shared paths of 64 figures.
  EXPECT_EQ(c.fillPaths, 20000 / 64 + 1);
}

// A stream that draws the same thing over and over (what a stream inflated
// a thousandfold holds) makes a metafile of one drawing of it: the same
// path again with the same pen or brush paints nothing new. A change of
// colour between repeats keeps both.
TEST(HostilePages, RepeatedDrawingsAreWrittenOnce) {
  kvtest::TPdfPage page;
  for (int i = 0; i < 5000; ++i) page.content += "0 0 m 100 100 l S ";
  page.content += "1 0 0 RG ";
  for (int i = 0; i < 5000; ++i) page.content += "0 0 m 100 100 l S ";
  for (int i = 0; i < 5000; ++i) page.content += "200 200 m 300 200 l 250 250 l 300 300 l 200 300 l f ";
  for (int i = 0; i < 5000; ++i) page.content += "10 400 30 20 re f ";
  kv::TByteBuffer emf;
  ASSERT_TRUE(PageMetafile(page, emf));
  const TPageCounts c = CountPage(emf);
  EXPECT_EQ(c.strokes, 2);
  EXPECT_EQ(c.fillPaths, 2);
  EXPECT_EQ(c.figures, 4);
  EXPECT_LT(emf.size(), 2000u);
}

TEST(HostilePages, PageSidesBeyondAnyIntegerAreClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double points;
    int dpi;
    int pixels;
  } cases[] = {
      {612, 72, 612},    {612, 144, 1224},      {1e20, 72, 100000},        {-5, 72, 0},
      {inf, 72, 100000}, {std::nan(""), 72, 0}, {1e20, 1 << 30, 13888888},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kv::PagePixels(c.points, c.dpi), c.pixels) << c.points << " " << c.dpi;

  // tracemill on a page box of width 1e20 writes its page (the sanitizers
  // of the test build would stop it at an undefined conversion).
  const std::string pdf =
      kvtest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 -99999999999999999999 300] "
                            "/Contents 4 0 R >>",
                            Stream("", "0 0 1 rg 10 10 20 20 re f")});
  kvtest::TTempHome home;
  const std::string in = home.root() + "/wide.pdf";
  kvtest::WriteBytes(in, pdf);
  EXPECT_EQ(kv::RunProgramHiddenAndWait({KORVANE_TRACEMILL, in, home.root() + "/wide.emf"}), 1);
  EXPECT_TRUE(fs::exists(home.root() + "/wide001.emf"));
}

}  // namespace
