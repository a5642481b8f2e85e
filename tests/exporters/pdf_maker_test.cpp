// The PDF document writer: the empty document against its golden file, the
// cross-reference table, object numbering, fonts, images, patterns, the
// information dictionary, misuse, the stroke of an open path at a page's
// end, failed final writes and makers side by side.
#include "exporters/pdf/pdf_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/exporters/pdf_support.h"
#include "tests/file_size_limit.h"

namespace kv {
namespace {

using kvtest::TTempFolder;

// A maker on a fresh work folder with the fallback metrics and the fixed
// clock, its document begun.
struct TDoc {
  TTempFolder folder;
  TFallbackFontMetrics metrics;
  TPDFMaker maker{folder.path(), metrics, kvtest::FixedTime};
  std::string output = folder / "out.pdf";
  TDoc() {
    maker.Title = "plan.hgl";
    EXPECT_TRUE(maker.BeginDoc(output).ok());
    EXPECT_TRUE(maker.SetLayers("").ok());
  }
  std::string End() {
    const TPdfStatus s = maker.EndDoc();
    EXPECT_TRUE(s.ok()) << s.error;
    return kvtest::ReadText(output);
  }
  std::string Object(int32_t number) { return maker.Objects().Items(number - 1)->GetObjectText(); }
};

TEST(PdfMaker, EmptyDocumentMatchesItsGoldenFile) {
  TDoc doc;
  const std::string pdf = doc.End();
  EXPECT_EQ(kvtest::WalkCrossReferences(pdf), "");
  const std::string golden = kvtest::ReadText(KORVANE_FIXTURES "/pdf/empty_document.golden");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(kvtest::NormalForm(pdf), golden);
  // Nothing is left beside the output or in the work folder's "Temp".
  std::vector<std::string> names = doc.folder.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Temp", "out.pdf"}));
  EXPECT_TRUE(doc.folder.Names("Temp").empty());
}

TEST(PdfMaker, CrossReferencesPointAtEveryObjectOfARichDocument) {
  TDoc doc;
  doc.maker.FindOrCreateFont(0, "Arial", false);
  doc.maker.FindOrCreateFont(128, "ＭＳ ゴシック", true);
  kvtest::TOwnedBitmap b(9, 3, 24);
  EXPECT_EQ(doc.maker.AddImage(b.view, 0xCC0020, 0), 0);
  doc.maker.GetPattern(5);
  doc.maker.GetContents()->WriteOperator("0 0 m\r100 100 l\r", 'l');
  doc.maker.SetPageWidth(300);
  ASSERT_TRUE(doc.maker.NewPage().ok());
  const std::string pdf = doc.End();
  EXPECT_EQ(kvtest::WalkCrossReferences(pdf), "");
  EXPECT_NE(pdf.find("/Size 15\r\n"), std::string::npos);
  EXPECT_EQ(pdf.compare(0, 11, "%PDF-1.3 \r\n"), 0);
  EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
}

TEST(PdfMaker, ObjectsAreNumberedInCreationOrder) {
  TDoc doc;
  TPDFMaker& m = doc.maker;
  TPDFFont* simple = m.FindOrCreateFont(0, "Arial", false);
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->Number(), 6);
  EXPECT_EQ(simple->Descriptor->Number(), 7);
  // A second page made after a text takes the numbers after its font.
  ASSERT_TRUE(m.NewPage().ok());
  EXPECT_EQ(m.Objects().Count(), 9);
  TPDFFont* composite = m.FindOrCreateFont(129, "Gulim", false);
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->Number(), 10);
  EXPECT_EQ(composite->Descendant->Number(), 11);
  EXPECT_EQ(composite->Descendant->Descriptor->Number(), 12);
  EXPECT_EQ(composite->Descriptor, nullptr);
  // The composite font measures with its descendant's widths.
  EXPECT_EQ(composite->CharWidth(0), 1000);
  EXPECT_EQ(composite->CharWidth('A'), 479);
  EXPECT_EQ(simple->CharWidth('A'), 575);
  EXPECT_EQ(m.GetPattern(2)->Number(), 13);
  EXPECT_EQ(m.PageCount(), 2);

  EXPECT_NE(doc.Object(2).find("/Kids [4 0 R 8 0 R ]\r\n/Count 2\r\n"), std::string::npos);
  // Every page lists every font of the document.
  for (int page : {4, 8}) {
    const std::string body = doc.Object(page);
    EXPECT_NE(body.find("/Font <<\r\n/F0 6 0 R\r\n/F1 10 0 R\r\n>>\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("/Pattern <<\r\n/P2 13 0 R\r\n>>\r\n"), std::string::npos);
    EXPECT_NE(body.find("/ProcSet [ /PDF /Text ]\r\n"), std::string::npos);
  }
  EXPECT_NE(doc.Object(8).find("/Contents 9 0 R\r\n"), std::string::npos);
  // The descendant is not a font resource and names "/F0".
  EXPECT_NE(doc.Object(11).find("/Name /F0\r\n/Subtype /CIDFontType2"), std::string::npos);
  EXPECT_NE(doc.Object(10).find("/Name /F1\r\n/Subtype /Type0\r\n/BaseFont /#47#75#6C#69#6D\r\n"
                                "/Encoding /KSCms-UHC-HW-H\r\n/DescendantFonts [11 0 R]\r\n>>\r\n"),
            std::string::npos);
  EXPECT_EQ(doc.Object(7),
            "7 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /Arial\r\n/Flags 32\r\n"
            "/FontBBox [ 0 -305 575 1000 ]\r\n/StemV 78\r\n/Ascent 1000\r\n/CapHeight 1000\r\n"
            "/Descent -305\r\n/ItalicAngle 0\r\n>>\r\nendobj\r\n");
  doc.End();
}

TEST(PdfMaker, OneFontPerKeyAndThirtyTwoAtMost) {
  TDoc doc;
  TPDFMaker& m = doc.maker;
  TPDFFont* arial = m.FindOrCreateFont(0, "Arial", false);
  EXPECT_EQ(m.FindOrCreateFont(0, "Arial", false), arial);
  ASSERT_TRUE(m.NewPage().ok());
  EXPECT_EQ(m.FindOrCreateFont(0, "Arial", false), arial);  // the key holds across pages
  EXPECT_NE(m.FindOrCreateFont(0, "Arial", true), arial);   // bold makes another
  EXPECT_NE(m.FindOrCreateFont(0, "arial", false), arial);  // names compare with case
  EXPECT_NE(m.FindOrCreateFont(204, "Arial", false), arial);
  EXPECT_EQ(m.Fonts().Count(), 4);
  for (int i = 4; i < kPdfMaxFonts; ++i)
    ASSERT_NE(m.FindOrCreateFont(0, "Face" + std::to_string(i), false), nullptr);
  const int32_t objects = m.Objects().Count();
  TPdfStatus status;
  EXPECT_EQ(m.FindOrCreateFont(0, "One too many", false, &status), nullptr);
  EXPECT_EQ(status.error, "There are too many kinds of FONT!");
  EXPECT_EQ(m.Fonts().Count(), 32);
  EXPECT_EQ(m.Objects().Count(), objects);
  EXPECT_EQ(m.FindOrCreateFont(0, "Arial", false), arial);
  EXPECT_EQ(static_cast<TPDFFont*>(m.Fonts().Items(31))->ResourceNumber, 31);
  doc.End();
}

TEST(PdfMaker, PageSizesThatAreNotPositiveAreIgnored) {
  struct TCase {
    int32_t width, height;
    const char* mediaBox;
  };
  const TCase cases[] = {
      {0, 0, "[ 0 0 596 842 ]"},     {-1, -100, "[ 0 0 596 842 ]"}, {1191, 0, "[ 0 0 1191 842 ]"},
      {0, 1684, "[ 0 0 596 1684 ]"}, {1, 1, "[ 0 0 1 1 ]"},
  };
  for (const TCase& c : cases) {
    TTempFolder folder;
    TFallbackFontMetrics metrics;
    TPDFMaker m(folder.path(), metrics, kvtest::FixedTime);
    m.SetPageWidth(c.width);
    m.SetPageHeight(c.height);
    ASSERT_TRUE(m.BeginDoc(folder / "a.pdf").ok());
    EXPECT_NE(m.Objects().Items(3)->GetObjectText().find(std::string("/MediaBox ") + c.mediaBox),
              std::string::npos)
        << c.width << " x " << c.height;
    ASSERT_TRUE(m.EndDoc().ok());
  }
}

TEST(PdfMaker, ImagesAreNumberedFromZeroInTheOrderTheyAreAdded) {
  TDoc doc;
  TPDFMaker& m = doc.maker;
  m.FindOrCreateFont(0, "Arial", false);
  kvtest::TOwnedBitmap b(4, 4, 8);
  std::vector<int32_t> numbers;
  for (int i = 0; i < 3; ++i) numbers.push_back(m.AddImage(b.view, 0xCC0020, 0));
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(m.ImageCount(), 3);
  const std::string page = doc.Object(4);
  EXPECT_NE(page.find("/XObject <<\r\n/Im0 8 0 R\r\n/Im1 9 0 R\r\n/Im2 10 0 R\r\n>>\r\n"), std::string::npos);
  EXPECT_NE(page.find("/ProcSet [ /PDF /Text /ImageC]\r\n"), std::string::npos);

  // Bitmaps that cannot be images are refused and take no number.
  kvtest::TOwnedBitmap empty(0, 4, 8);
  kvtest::TOwnedBitmap odd(4, 4, 8);
  odd.view.bitsPerPixel = 2;
  kvtest::TOwnedBitmap shortRows(40, 4, 24);
  shortRows.view.stride = 100;
  for (const TPDFBitmap* bad : {&empty.view, &odd.view, &shortRows.view}) {
    TPdfStatus status;
    EXPECT_EQ(m.AddImage(*bad, 0xCC0020, 0, &status), -1);
    EXPECT_FALSE(status.ok());
  }
  EXPECT_EQ(m.ImageCount(), 3);
  EXPECT_EQ(m.Objects().Count(), 10);
  doc.End();
}

TEST(PdfMaker, ImageBodiesByDepthAndRasterOperation) {
  struct TCase {
    int32_t bpp;
    uint32_t rop;
    uint8_t code;
    const char* colourEntry;
  };
  const std::string gray16 = [] {
    std::string s = "[/Indexed /DeviceRGB 15 <";
    for (int i = 0; i < 16; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X%02X%02X ", i * 17, i * 17, i * 17);
      s += hex;
    }
    return s + ">]";
  }();
  const std::string gray16Entry = "/ColorSpace " + gray16 + "\r\n";
  const TCase cases[] = {
      {1, 0xE20746, 0, "/ImageMask true\r\n/Length"},
      {1, 0x8800C6, 136, "/ImageMask true\r\n/Length"},
      {1, 0x8800C6, 168, "/ImageMask true\r\n/Length"},
      {1, 0x8800C6, 252, "/ImageMask true\r\n/Length"},
      {1, 0x8800C6, 0, "/ImageMask true\r\n/Decode [1 0]\r\n/Length"},
      {1, 0xCC0020, 136, "/ColorSpace [/Indexed /DeviceRGB 1 <000000 FFFFFF >]\r\n/Length"},
      {4, 0xE20746, 0, gray16Entry.c_str()},
      {24, 0x8800C6, 0, "/ColorSpace /DeviceRGB\r\n/Length"},
  };
  for (const TCase& c : cases) {
    TDoc doc;
    kvtest::TOwnedBitmap b(10, 2, c.bpp);
    if (c.bpp == 1) b.SetPalette({0x000000, 0xFFFFFF});
    if (c.bpp == 4) {
      std::vector<uint32_t> p;
      for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 17 * 0x010101);
      b.SetPalette(p);
    }
    ASSERT_EQ(doc.maker.AddImage(b.view, c.rop, c.code), 0);
    const std::string body = doc.Object(6);
    const std::string head =
        "<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Width 10\r\n/Height 2\r\n/BitsPerComponent " +
        std::to_string(c.bpp == 24 ? 8 : c.bpp) + "\r\n" + c.colourEntry;
    EXPECT_NE(body.find(head), std::string::npos) << c.bpp << " " << std::hex << c.rop << "\n" << body;
    EXPECT_EQ(body.substr(body.size() - 20), "\nendstream\r\nendobj\r\n");
    doc.End();
  }
}

TEST(PdfMaker, ImageRowsGoTopDownWithoutPadding) {
  struct TCase {
    int32_t bpp;
    std::string expected;  // the inflated rows
  };
  // Two rows of 3 pixels; row 0 first.
  const TCase cases[] = {
      {1, std::string("\xA0\x40", 2)},
      {4, std::string("\x12\x30\x45\x60", 4)},
      {8, std::string("\x01\x02\x03\x04\x05\x06", 6)},
      {24, std::string("\x10\x20\x30\x11\x21\x31\x12\x22\x32\x13\x23\x33\x14\x24\x34\x15\x25\x35", 18)},
      // 5-5-5 words: pure red, green, blue; then white, black and a mid grey.
      {16, std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF\0\0\0\x84\x84\x84", 18)},
      {32, std::string("\x10\x20\x30\x11\x21\x31\x12\x22\x32\x13\x23\x33\x14\x24\x34\x15\x25\x35", 18)},
  };
  for (const TCase& c : cases) {
    TDoc doc;
    kvtest::TOwnedBitmap b(3, 2, c.bpp);
    switch (c.bpp) {
      case 1: b.Row(0)[0] = 0xA0, b.Row(1)[0] = 0x40; break;
      case 4: b.Row(0)[0] = 0x12, b.Row(0)[1] = 0x30, b.Row(1)[0] = 0x45, b.Row(1)[1] = 0x60; break;
      case 8:
        for (int i = 0; i < 3; ++i) b.Row(0)[i] = uint8_t(1 + i), b.Row(1)[i] = uint8_t(4 + i);
        break;
      case 24:
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) b.Row(y)[3 * x + k] = uint8_t(0x10 * (k + 1) + 3 * y + x);
        break;
      case 16: {
        const uint16_t words[6] = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210};
        for (int i = 0; i < 6; ++i)
          b.Row(i / 3)[2 * (i % 3)] = uint8_t(words[i]),
                                b.Row(i / 3)[2 * (i % 3) + 1] = uint8_t(words[i] >> 8);
        break;
      }
      case 32:
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) b.Row(y)[4 * x + 2 - k] = uint8_t(0x10 * (k + 1) + 3 * y + x);
        break;
    }
    ASSERT_EQ(doc.maker.AddImage(b.view, 0xCC0020, 0), 0);
    EXPECT_EQ(kvtest::InflatedStream(doc.Object(6)), c.expected) << c.bpp;
    doc.End();
  }
}

TEST(PdfMaker, PatternsOfTheEightHatchKinds) {
  TDoc doc;
  TPDFMaker& m = doc.maker;
  for (int kind : {0, 9, 100, -1}) EXPECT_EQ(m.GetPattern(kind), nullptr) << kind;
  EXPECT_EQ(m.Objects().Count(), 5);
  const char* operators[] = {
      "0 0.8 0.4 0.4 re f",
      "0 0.4 0.4 0.8 re f",
      "0 0.4 0.4 0.8 re f 0.4 0.8 0.4 0.4 re f",
      "0 0.4 0.8 0.8 re f",
      "0 0.4 0.8 0.8 re f 0 0 0.4 0.4 re f",
      "0 0.4 0.8 0.8 re f 0 0 0.4 0.4 re f 0.8 0.8 0.4 0.4 re f",
      "0 0 0.8 1.2 re f 0.8 0.8 0.4 0.4 re f",
      "0 0 0.8 1.2 re f 0.8 0.4 0.4 0.8 re f",
  };
  // Made on first use, in the order of use.
  for (int kind : {8, 3, 1, 2, 4, 5, 6, 7}) {
    TPDFPattern* p = m.GetPattern(kind);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.GetPattern(kind), p);
    const std::string ops = operators[kind - 1];
    EXPECT_EQ(p->GetObjectText(),
              std::to_string(p->Number()) +
                  " 0 obj\r\n<<\r\n/Type /Pattern\r\n/PatternType 1\r\n/PaintType 2\r\n/TilingType 3\r\n"
                  "/BBox [0 0 1.2 1.2]\r\n/XStep 1.2\r\n/YStep 1.2\r\n/Resources << /ProcSet [/PDF] "
                  ">>\r\n/Length " +
                  std::to_string(ops.size()) + "\r\n>>\r\nstream\r\n" + ops + "\r\nendstream\r\nendobj\r\n");
  }
  EXPECT_EQ(m.GetPattern(8)->Number(), 6);
  EXPECT_EQ(m.Patterns().Count(), 8);
  EXPECT_NE(doc.Object(4).find("/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >>\r\n/Pattern <<\r\n/P8 6 0 R\r\n"
                               "/P3 7 0 R\r\n/P1 8 0 R\r\n"),
            std::string::npos);
  doc.End();
}

TEST(PdfMaker, InformationTextsAreUtf16AfterTheJapanesePrefix) {
  struct TCase {
    const char* text;
    const char* hex;
  };
  const TCase cases[] = {
      {"", "FEFF001B6A61001B"},
      {"plan.hgl", "FEFF001B6A61001B0070006C0061006E002E00680067006C"},
      {"日本語.plt", "FEFF001B6A61001B65E5672C8A9E002E0070006C0074"},
      {"ｶﾅ", "FEFF001B6A61001BFF76FF85"},
      {"\xF0\x9D\x84\x9E", "FEFF001B6A61001BD834DD1E"},  // U+1D11E, a surrogate pair
      // A file name in Shift-JIS bytes reads as code page 932.
      {"\x93\xFA\x96\x7B\x8C\xEA.plt", "FEFF001B6A61001B65E5672C8A9E002E0070006C0074"},
      {"\xB6\xC5", "FEFF001B6A61001BFF76FF85"},
      // Neither UTF-8 nor code page 932: overlong, a surrogate, 0x80.
      {"\xC0\xAF\xED\xA0\x80", "FEFF001B6A61001BFFFDFFFDFFFDFFFDFFFD"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PdfInfoText(c.text), c.hex) << c.text;

  TDoc doc;
  doc.maker.Title = "日本語.plt";
  doc.maker.Author = "A";
  EXPECT_EQ(doc.Object(3),
            "3 0 obj\r\n<<\r\n/CreationDate (D:20261213010203)\r\n/Creator <FEFF001B6A61001B>\r\n"
            "/Producer (Korvane1.80)\r\n/Author <FEFF001B6A61001B0041>\r\n"
            "/Title <FEFF001B6A61001B65E5672C8A9E002E0070006C0074>\r\n/Subject <FEFF001B6A61001B>\r\n>>\r\n"
            "endobj\r\n");
  doc.End();
}

TEST(PdfMaker, MisuseAndLimitsAreResultsWithTheirTexts) {
  TTempFolder folder;
  TFallbackFontMetrics metrics;
  TPDFMaker m(folder.path(), metrics, kvtest::FixedTime);
  EXPECT_EQ(m.GetContents(), nullptr);
  EXPECT_EQ(m.SetLayers("").error, "BeginDocが呼び出されていません");
  EXPECT_EQ(m.EndDoc().error, "BeginDocが呼び出されていません");
  EXPECT_EQ(m.NewPage().error, "BeginDocが呼び出されていません");
  EXPECT_EQ(m.BeginDoc("").error, "Invarid Stream");
  EXPECT_EQ(m.BeginDoc(folder / "missing/out.pdf").error,
            folder / "missing/out.pdf" + ": Can not create file ! (No such file or directory)");
  EXPECT_FALSE(m.DocumentOpen());
  // The operator file needs the work folder.
  TPDFMaker homeless(folder / "no work folder", metrics, kvtest::FixedTime);
  EXPECT_EQ(homeless.BeginDoc(folder / "out.pdf").error,
            folder / "no work folder/Temp" + ": No such file or directory");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"Temp"});  // no output, no temporary sibling
  EXPECT_TRUE(folder.Names("Temp").empty());

  ASSERT_TRUE(m.BeginDoc(folder / "out.pdf").ok());
  EXPECT_NE(m.GetContents(), nullptr);
  EXPECT_EQ(m.SetLayers("Layer 1").error, "Layers are not available in this build.");
  TPdfStatus status;
  EXPECT_EQ(m.Objects().Items(5, &status), nullptr);
  EXPECT_EQ(status.error, "Internel Error Invalid Index 5");
  EXPECT_EQ(m.Objects().Items(-1, &status), nullptr);
  EXPECT_EQ(status.error, "Internel Error Invalid Index -1");
  TPDFObjectList list;
  EXPECT_EQ(list.Add(nullptr), -1);
  EXPECT_EQ(list.GetReferenceArray(), "[]");
  ASSERT_TRUE(m.EndDoc().ok());
  EXPECT_EQ(m.GetContents(), nullptr);
  EXPECT_EQ(m.EndDoc().error, "BeginDocが呼び出されていません");
}

TEST(PdfMaker, AnOpenLinePathIsStrokedBeforeOtherOperatorsAndAtThePageEnd) {
  struct TCase {
    std::vector<std::pair<const char*, char>> operators;
    const char* page;
  };
  const TCase cases[] = {
      {{{"10 20 m\r", 'm'}, {"30.5 40 l\r", 'l'}, {"0.5 w\r", 'w'}}, "10 20 m\r30.5 40 l\rS\r0.5 w\r"},
      {{{"10 20 m\r", 'm'}, {"30.5 40 l\r", 'l'}, {"S\r", 'S'}, {"0.5 w\r", 'w'}},
       "10 20 m\r30.5 40 l\rS\r0.5 w\r"},
      {{{"1 1 l\r", 'l'}, {"2 2 l\r", 'l'}, {"q\r", 'q'}, {"h\r", 'h'}}, "1 1 l\r2 2 l\rq\rh\r"},
      {{{"1 1 l\r", 'l'}, {"5 5 m\r", 'm'}}, "1 1 l\rS\r5 5 m\r"},
      {{{"0 0 m\r", 'm'}, {"7 7 l\r", 'l'}}, "0 0 m\r7 7 l\rS\r"},
  };
  for (const TCase& c : cases) {
    TDoc doc;
    TPDFContents* contents = doc.maker.GetContents();
    for (const auto& [text, mark] : c.operators) contents->WriteOperator(text, mark);
    ASSERT_TRUE(doc.maker.NewPage().ok());
    EXPECT_EQ(kvtest::InflatedStream(doc.Object(5)), c.page);
    EXPECT_EQ(kvtest::InflatedStream(doc.Object(5)), c.page);  // the spool is read, not consumed
    // The next page starts empty.
    doc.End();
    EXPECT_EQ(kvtest::InflatedStream(doc.Object(7)), "");
  }
}

TEST(PdfMaker, LargePagesStreamThroughTheOperatorFile) {
  TDoc doc;
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    const std::string op = std::to_string(i) + " " + std::to_string(i % 977) + " l\r";
    doc.maker.GetContents()->WriteOperator(op, 'l');
    expected += op;
  }
  const std::string pdf = doc.End();
  EXPECT_EQ(kvtest::InflatedStream(doc.Object(5)), expected + "S\r");
  EXPECT_EQ(kvtest::WalkCrossReferences(pdf), "");
}

using kvtest::TFileSizeLimit;

TEST(PdfMaker, AFailingFinalWriteIsReportedAndLeavesNoFile) {
  TDoc doc;
  // An image that does not compress: the file is larger than the limit.
  kvtest::TOwnedBitmap noise(256, 256, 24);
  uint32_t seed = 12345;
  for (uint8_t& byte : noise.bits) {
    seed = seed * 1103515245u + 12345u;
    byte = uint8_t(seed >> 16);
  }
  ASSERT_EQ(doc.maker.AddImage(noise.view, 0xCC0020, 0), 0);
  doc.maker.GetContents()->WriteOperator("q\r", 'q');
  TPdfStatus status;
  {
    TFileSizeLimit limit(64 * 1024);
    status = doc.maker.EndDoc();
  }
  EXPECT_EQ(status.error, doc.output + ": File too large");
  EXPECT_EQ(doc.folder.Names(), std::vector<std::string>{"Temp"});
  EXPECT_TRUE(doc.folder.Names("Temp").empty());

  // An earlier file of the same name stays as it was.
  kvtest::WriteText(doc.output, "old");
  ASSERT_TRUE(doc.maker.BeginDoc(doc.output).ok());
  ASSERT_EQ(doc.maker.AddImage(noise.view, 0xCC0020, 0), 0);
  {
    TFileSizeLimit limit(64 * 1024);
    EXPECT_FALSE(doc.maker.EndDoc().ok());
  }
  EXPECT_EQ(kvtest::ReadText(doc.output), "old");
  EXPECT_EQ(doc.folder.Names().size(), 2u);
}

TEST(PdfMaker, TwoMakersAtOnceKeepTheirOwnOperators) {
  TTempFolder folder;
  TFallbackFontMetrics metrics;
  TPDFMaker a(folder.path(), metrics, kvtest::FixedTime), b(folder.path(), metrics, kvtest::FixedTime);
  ASSERT_TRUE(a.BeginDoc(folder / "a.pdf").ok());
  ASSERT_TRUE(b.BeginDoc(folder / "b.pdf").ok());
  for (int i = 0; i < 3; ++i) {
    a.GetContents()->WriteOperator("1 0 0 RG\r", 'R');
    b.GetContents()->WriteOperator("0 0 1 RG\r", 'R');
    ASSERT_TRUE(a.NewPage().ok());
    ASSERT_TRUE(b.NewPage().ok());
  }
  EXPECT_EQ(kvtest::InflatedStream(a.Objects().Items(6)->GetObjectText()), "1 0 0 RG\r");
  EXPECT_EQ(kvtest::InflatedStream(b.Objects().Items(8)->GetObjectText()), "0 0 1 RG\r");
  ASSERT_TRUE(a.EndDoc().ok());
  ASSERT_TRUE(b.EndDoc().ok());
  EXPECT_EQ(kvtest::WalkCrossReferences(kvtest::ReadText(folder / "a.pdf")), "");
  EXPECT_EQ(kvtest::WalkCrossReferences(kvtest::ReadText(folder / "b.pdf")), "");
  EXPECT_TRUE(folder.Names("Temp").empty());
}

}  // namespace
}  // namespace kv
