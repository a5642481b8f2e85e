#include "app/open_drawing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "hpgl/rtl/raster_images.h"
#include "importers/importers.h"
#include "model/record_dump.h"
#include "platform/image_files.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/work_folder.h"
#include "tests/image_bombs.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using kv::TInputFileType;

// Each test gets its own folder and a program context of its own: a
// recording sink, an interactive run, empty importer and comment tables.
class Open : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.run.MessageSink = &sink_;
    program_.run.RunMode = ' ';
    program_.run.WorkFolder = home_.root() + "/work";
    log_.clear();
    dir_ = home_.root() + "/files";
    fs::create_directories(dir_);
  }

  std::string File(const std::string& name, const std::string& text) {
    const std::string p = dir_ + "/" + name;
    kvtest::WriteText(p, text);
    return p;
  }
  int OpenFile(const std::string& path) {
    opened_ = kv::OpenDrawingFile(program_, d_, path);
    return opened_.status;
  }
  std::string Records() {
    std::ostringstream out;
    kv::DumpRecords(d_, out);
    return out.str();
  }

  kvtest::TTempHome home_;
  kvtest::TRecordingSink sink_;
  kv::TProgramContext program_;
  kv::TSettings& settings_ = program_.settings;
  kv::TCommentLayerCalls& comments_ = program_.comments;
  kv::TDrawing d_;
  kv::TOpenResult opened_;
  std::string dir_;

 public:
  static inline std::vector<std::string> log_;
};

TEST(ExtensionLists, ItemsAndPositions) {
  std::size_t pos = 0;
  EXPECT_EQ(kv::NextListItem(pos, "hgl;plt;;x"), "hgl");
  EXPECT_EQ(kv::NextListItem(pos, "hgl;plt;;x"), "plt");
  EXPECT_EQ(kv::NextListItem(pos, "hgl;plt;;x"), "");
  EXPECT_EQ(kv::NextListItem(pos, "hgl;plt;;x"), "x");
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(kv::ListPositionOf("plt", "hgl;plt"), 5u);
  EXPECT_EQ(kv::ListPositionOf("pl", "hgl;plt"), 0u);

  struct Case {
    const char* ext;
    const char* list;
    bool in;
  };
  const Case cases[] = {
      {"hgl", "HGL;PLT", true}, {"plt", "hgl;plt", true}, {"", "hgl", false}, {"", "hgl;", true},
      {"", ";hgl", true},       {"", "a;;b", true},       {"", "", true},     {"x", "", false},
      {"HGL", "hgl", false},  // callers lower-case the extension
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv::ExtensionInList(c.ext, c.list), c.in) << c.ext << " in " << c.list;
}

TEST(ExtensionLists, TypeByExtension) {
  kv::TSettings s;
  struct Case {
    const char* path;
    TInputFileType type;
  };
  const Case defaults[] = {
      {"/a/x.HGL", kv::ftHpgl},
      {"/a/x.Tif", kv::ftRasterImage},
      {"/a/x.pdf", kv::ftPdf},
      {"/a/x.emf", kv::ftEmf},
      {"/a/x.DXF", kv::ftDxf},
      {"/a/x.dwg", kv::ftNotRegistered},  // the DWG list is empty
      {"/a/x.igs", kv::ftIges},
      {"/a/x.gbr", kv::ftGerber},
      {"/a/x.sfc", kv::ftSxf},
      {"/a/x.P21", kv::ftSxf},
      {"/a/x.CMT", kv::ftCommentFile},
      {"/a.hgl/x", kv::ftNotRegistered},
      {"/a/x.hgl.bak", kv::ftNotRegistered},
  };
  for (const Case& c : defaults) EXPECT_EQ(kv::FileTypeOfExtension(s, c.path), c.type) << c.path;

  s.ExtensionLists[0] = "hgl;";
  s.ExtensionLists[5] = "dwg";
  EXPECT_EQ(kv::FileTypeOfExtension(s, "/a/noext"), kv::ftHpgl);
  EXPECT_EQ(kv::FileTypeOfExtension(s, "/a/x.DWG"), kv::ftDwg);
}

TEST_F(Open, UpperCaseExtensionOpensAsHpgl) {
  ASSERT_EQ(OpenFile(File("PLAN.HGL", "IN;SP1;PU0,0;PD400,0,400,200;")), 0);
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_EQ(d_.CommandError, 0);
  EXPECT_NE(Records().find("point 400 200"), std::string::npos) << Records();
  EXPECT_EQ(d_.dl.DrawingExtents.xmax, 420);
  EXPECT_EQ(d_.dl.CurrentPage, 1);
  // The comment store's extent follows the drawing (25 micrometres a unit).
  EXPECT_EQ(comments_.DrawingExtent.width, 400 * 25);
  EXPECT_EQ(comments_.DrawingExtent.height, 200 * 25);
  EXPECT_EQ(comments_.DrawingExtent.originX, 0);
}

TEST_F(Open, UnregisteredTypeLeavesTheDrawing) {
  ASSERT_EQ(OpenFile(File("a.hgl", "IN;PU0,0;PD100,100;")), 0);
  const std::string before = Records();
  const std::string odd = File("b.xyz", "IN;PD5,5;");
  EXPECT_EQ(OpenFile(odd), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], odd +
                                   " : which is non-registered file type !\r\n"
                                   "Please register file extension with Set-InputFile menu.");
  EXPECT_EQ(d_.CommandError, 1);
  EXPECT_EQ(Records(), before);
}

TEST_F(Open, MissingFileIsReportedAndLeavesTheDrawing) {
  ASSERT_EQ(OpenFile(File("a.hgl", "IN;PU0,0;PD100,100;")), 0);
  const std::string before = Records();
  const std::string gone = dir_ + "/gone.hgl";
  EXPECT_EQ(OpenFile(gone), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], "File=" + gone + " open error ! code=" + std::to_string(ENOENT) + " (" +
                                   std::strerror(ENOENT) + ")");
  EXPECT_EQ(d_.CommandError, ENOENT);
  EXPECT_EQ(Records(), before);
}

TEST_F(Open, ErrorCountIsReportedOnceAfterTheCommentFile) {
  std::string text = "IN;PU0,0;";
  for (int i = 0; i < 10; ++i) text += "PA1,zz;";
  const std::string plot = File("bad.hgl", text + "PD10,10;");
  File("bad.cmt", "comments");
  comments_.ReadCommentFile = [](const std::string& p) {
    log_.push_back("read " + p);
    return 0;
  };
  struct LogSink : kv::TMessageSink {
    void ShowWarning(std::string_view m) override { log_.emplace_back(m); }
  } sink;
  program_.run.MessageSink = &sink;
  ASSERT_EQ(OpenFile(plot), 0);
  program_.run.MessageSink = &sink_;
  EXPECT_EQ(log_, (std::vector<std::string>{"read " + dir_ + "/bad.cmt", "HPGL Data Error Count=10"}));
  EXPECT_EQ(d_.CommandError, 0);

  // Silent runs neither read the comment file nor show the count.
  log_.clear();
  program_.run.RunMode = '*';
  ASSERT_EQ(OpenFile(plot), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(Open, PagesBecomeCommentLayers) {
  settings_.OpenAsCommentsMode = true;
  ASSERT_FALSE(settings_.MultiPageMode);
  comments_.HasDrawingWindow = [] { return true; };
  comments_.ConvertViewToComments = [](kv::TDrawing& d, int layer) {
    log_.push_back("page " + std::to_string(d.dl.CurrentPage) + " to layer " + std::to_string(layer));
  };
  comments_.ReadCommentFile = [](const std::string& p) {
    log_.push_back("read " + p);
    return 0;
  };
  const std::string plot = File("a.hgl", "IN;PU0,0;PD100,100;PG;PU0,0;PD300,50;");
  File("a.cmt", "");
  ASSERT_EQ(OpenFile(plot), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"page 1 to layer 1", "page 2 to layer 2"}));
  EXPECT_EQ(d_.dl.PageCount, 1);
  EXPECT_EQ(Records().find("point"), std::string::npos) << Records();
  // The page keeps the union of the pages' extents; the drawing's extents
  // are that union narrowed by the margin of 20.
  const kv::TExtents e = d_.dl.PageExtents(1);
  EXPECT_EQ((std::array<int32_t, 4>{e.xmin, e.ymin, e.xmax, e.ymax}),
            (std::array<int32_t, 4>{-20, -20, 320, 120}));
  EXPECT_EQ(comments_.DrawingExtent.width, 300 * 25);
  EXPECT_EQ(opened_.CommentSaveName, dir_ + "/a_hgl.cmt");

  // A member taken from an archive keeps its comments beside the archive,
  // and the run's file becomes that name.
  const std::string member = home_.root() + "/extracted/b.hgl";
  fs::create_directories(home_.root() + "/extracted");
  kvtest::WriteText(member, "IN;PU0,0;PD10,10;");
  program_.open.ArchiveMemberChosen = true;
  program_.open.ArchivePath = dir_ + "/set.zip";
  ASSERT_EQ(OpenFile(member), 0);
  EXPECT_EQ(opened_.CommentSaveName, dir_ + "/b_hgl.cmt");
  EXPECT_EQ(program_.run.CurrentFileName, dir_ + "/b.hgl");
}

TEST_F(Open, CommentFileOpenedDirectlyGivesTwentyPagesInMultiPageMode) {
  settings_.MultiPageMode = true;
  comments_.ReadCommentFile = [this](const std::string&) {
    comments_.DrawingExtent = {250000, 125000, 25000, 0};
    return 0;
  };
  ASSERT_EQ(OpenFile(File("notes.cmt", "")), 0);
  EXPECT_TRUE(sink_.messages.empty());
  ASSERT_EQ(d_.dl.PageCount, 20);
  for (int page : {1, 7, 20}) {
    const kv::TExtents e = d_.dl.PageExtents(page);
    EXPECT_EQ((std::array<int32_t, 4>{e.xmin, e.ymin, e.xmax, e.ymax}),
              (std::array<int32_t, 4>{-1020, -20, 9020, 5020}))
        << page;
  }
  const kv::TCommentExtent& c = comments_.DrawingExtent;
  EXPECT_EQ((std::array<int64_t, 4>{c.width, c.height, c.originX, c.originY}),
            (std::array<int64_t, 4>{250000, 125000, 25000, 0}));

  // A comment file that cannot be read is reported with its code.
  comments_.ReadCommentFile = [](const std::string&) { return 5; };
  const std::string bad = File("bad.cmt", "");
  ASSERT_EQ(OpenFile(bad), 0);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], "Comment File=" + bad + " open error !\r\nError code=5");
}

// ---- importers --------------------------------------------------------------------

// A DXF importer stand-in: writes a line as HPGL/2 beside its input.
int FakeDxf(const kv::TImportRequest& rq, kv::TImportResult& r) {
  Open::log_.push_back("dxf " + rq.input);
  std::ifstream in(rq.input);
  std::string first;
  std::getline(in, first);
  if (first == "fail") {
    r.hpglPath = rq.input + ".tmp.hgl";
    kvtest::WriteText(r.hpglPath, "half");
    return 7;
  }
  r.hpglPath = rq.input + ".import.hgl";
  kvtest::WriteText(r.hpglPath, "IN;PU0,0;PD250,125;");
  r.info = "<<DXF information>>\r\n";
  return 0;
}

// A type's row and the importers of the build agree: every type the open
// hands to an importer has one, and every importer is reached by a row.
TEST(InputTypes, EveryImporterRouteHasAnImporterAndEveryImporterARoute) {
  kv::TImporterTable importers{};
  kv::RegisterImporters(importers);
  std::vector<bool> reached(importers.size(), false);
  for (const kv::TInputTypeRow& row : kv::InputTypeRows()) {
    SCOPED_TRACE(int(row.type));
    using R = kv::TImportRoute;
    if (row.route == R::None || row.route == R::Image) {
      EXPECT_EQ(importers[row.type], nullptr) << "an importer no open reaches";
      continue;
    }
    const kv::TInputFileType reader = row.route == R::DwgConverter ? kv::ftDxf : row.type;
    EXPECT_NE(importers[reader], nullptr) << "the open would say no reader is available";
    reached[reader] = true;
  }
  for (size_t t = 0; t < importers.size(); ++t) {
    if (importers[t]) {
      EXPECT_TRUE(reached[t]) << "importer of type " << t << " is reached by no row";
    }
  }
}

TEST_F(Open, ImporterRunsFirstAndItsFileIsRemoved) {
  program_.importers[kv::ftDxf] = FakeDxf;
  const std::string dxf = File("part.dxf", "ok\n");
  ASSERT_EQ(OpenFile(dxf), 0);
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_NE(Records().find("point 250 125"), std::string::npos);
  EXPECT_FALSE(fs::exists(dxf + ".import.hgl"));
  EXPECT_EQ(program_.run.CurrentFileName, dxf);
  EXPECT_EQ(program_.open.FileInformationText, "<<DXF information>>\r\n");
}

TEST_F(Open, FailedOrMissingImporterLeavesTheDrawing) {
  ASSERT_EQ(OpenFile(File("a.hgl", "IN;PU0,0;PD100,100;")), 0);
  const std::string before = Records();
  program_.importers[kv::ftDxf] = FakeDxf;
  const std::string bad = File("bad.dxf", "fail\n");
  EXPECT_EQ(OpenFile(bad), 1);
  EXPECT_FALSE(fs::exists(bad + ".tmp.hgl"));
  const std::string igs = File("x.igs", "");
  EXPECT_EQ(OpenFile(igs), 1);
  ASSERT_EQ(sink_.messages.size(), 2u);
  EXPECT_EQ(sink_.messages[0], "File=" + bad + " : Can not open file ! code=7");
  EXPECT_EQ(sink_.messages[1].rfind("File=" + igs + " : Can not open file !\r\n", 0), 0u)
      << sink_.messages[1];
  EXPECT_EQ(d_.CommandError, 0);
  EXPECT_EQ(Records(), before);
}

// A Gerber import that refuses its input and says why.
int RefusingGerber(const kv::TImportRequest& rq, kv::TImportResult& r) {
  r.message = "GERB_COMPILE_ERROR:" + rq.input + ": Unknown file type.";
  return -1;
}

// The Gerber import's reason for refusing a file reaches the user after
// the dispatcher's own words.
TEST_F(Open, RefusedGerberFileSaysWhy) {
  program_.importers[kv::ftGerber] = RefusingGerber;
  const std::string gbr = File("empty.gbr", "M48\nT0\nM30\n");
  EXPECT_EQ(OpenFile(gbr), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0],
            "File=" + gbr + " : Can not open file !\n\rGERB_COMPILE_ERROR:" + gbr + ": Unknown file type.");
}

int pdfCalls = 0;
int FakePdf(const kv::TImportRequest&, kv::TImportResult& r) {
  ++pdfCalls;
  kvtest::WriteText(r.hpglPath, "IN;PU0,0;PD80,40;");
  return 0;
}

TEST_F(Open, PdfCacheConvertsOnceUntilThePdfChanges) {
  settings_.PdfHpglCache = true;
  program_.importers[kv::ftPdf] = FakePdf;
  pdfCalls = 0;
  const std::string pdf = File("sheet.pdf", "%PDF-1.4");
  ASSERT_TRUE(kv::SetFileDateOf(pdf, 1700000000));
  ASSERT_EQ(OpenFile(pdf), 0);
  ASSERT_EQ(OpenFile(pdf), 0);
  EXPECT_EQ(pdfCalls, 1);
  const std::string cached = dir_ + "/ConvHPGL/sheet.hgl";
  ASSERT_TRUE(fs::exists(cached));  // the cached file stays
  struct stat st;
  ASSERT_EQ(stat(cached.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  ASSERT_TRUE(kv::SetFileDateOf(pdf, 1700000100));
  ASSERT_EQ(OpenFile(pdf), 0);
  EXPECT_EQ(pdfCalls, 2);
  EXPECT_TRUE(d_.ConvertedFromPdfOrEmf);
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_FALSE(kv::SetFileDateOf(dir_ + "/none", 1));
  // A PDF replaced within the same second as its entry is another PDF: the
  // time is compared to the nanosecond.
  auto stamp = [](const std::string& path, long nanoseconds) {
    const struct timespec times[2] = {{1700000100, nanoseconds}, {1700000100, nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  };
  auto stampPdf = [&](long nanoseconds) { return stamp(pdf, nanoseconds); };
  ASSERT_TRUE(stampPdf(250000000));
  ASSERT_EQ(OpenFile(pdf), 0);
  EXPECT_EQ(pdfCalls, 3);
  ASSERT_EQ(OpenFile(pdf), 0);
  EXPECT_EQ(pdfCalls, 3);
  // An entry is replaced whole, never through a link at its name: a user's
  // file linked there keeps its bytes, and a link is never taken as the
  // entry.
  const std::string users = dir_ + "/users.hgl";
  kvtest::WriteText(users, "the user's");
  fs::remove(cached);
  fs::create_symlink(users, cached);
  ASSERT_TRUE(stampPdf(500000000));
  ASSERT_TRUE(stamp(users, 500000000));  // the link's target has the PDF's time
  ASSERT_EQ(OpenFile(pdf), 0);
  EXPECT_EQ(pdfCalls, 4);
  EXPECT_EQ(kvtest::ReadText(users), "the user's");
  EXPECT_FALSE(fs::is_symlink(cached));
  EXPECT_EQ(kvtest::ReadText(cached), "IN;PU0,0;PD80,40;");
}

// ---- the DWG road -------------------------------------------------------------------

class Dwg : public Open {
 protected:
  void SetUp() override {
    Open::SetUp();
    settings_.ExtensionLists[5] = "dwg";
    program_.importers[kv::ftDxf] = FakeDxf;
    args_ = home_.root() + "/args.txt";
  }
  // A converter that writes its arguments one per line and, when asked,
  // the DXF it was told to make (folder $2, name $7 with ".dxf").
  std::string Converter(bool writes) {
    const std::string p = home_.root() + "/conv dir/dwg2dxf";
    fs::create_directories(home_.root() + "/conv dir");
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_ + "'\n";
    script += writes ? "echo ok > \"$2/${7%.*}.dxf\"\n" : "exit 3\n";
    kvtest::WriteText(p, script);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // The arguments the converter got, one a line.
  std::vector<std::string> ConverterArguments() const {
    std::ifstream in(args_);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    return got;
  }
  std::string args_;
};

TEST_F(Dwg, ConverterGetsItsArgumentsUnaltered) {
  settings_.DwgConverterPath = Converter(true);
  fs::create_directories(dir_ + "/my \"odd\" dir");
  const std::string dwg = File("my \"odd\" dir/it's a \"plan\" $HOME.dwg", "dwg");
  EXPECT_EQ(OpenFile(dwg), 0);
  for (const std::string& m : sink_.messages) ADD_FAILURE() << m;
  const std::vector<std::string> got = ConverterArguments();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], dir_ + "/my \"odd\" dir");
  const std::string out = got[1];
  EXPECT_EQ(out.rfind(kv::TemporaryFolder(program_.run.WorkFolder) + "/dwg-", 0), 0u) << out;
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            (std::vector<std::string>{"ACAD2000", "DXF", "0", "1", "it's a \"plan\" $HOME.dwg"}));
  // The DXF reader read the converter's output, which is gone with its folder.
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "dxf " + out + "/it's a \"plan\" $HOME.dxf");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(program_.run.CurrentFileName, dwg);
  EXPECT_NE(Records().find("point 250 125"), std::string::npos);
}

// A name that begins with "-" reaches the converter as "./name", never as
// an option, and its output is read all the same.
TEST_F(Dwg, ANameLikeAnOptionIsPassedAsAPath) {
  settings_.DwgConverterPath = Converter(true);
  const std::string dwg = File("-o plan.dwg", "dwg");
  EXPECT_EQ(OpenFile(dwg), 0);
  for (const std::string& m : sink_.messages) ADD_FAILURE() << m;
  const std::vector<std::string> got = ConverterArguments();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[6], "./-o plan.dwg");
  EXPECT_NE(Records().find("point 250 125"), std::string::npos);
}

TEST_F(Dwg, MissingOrFailingConverterIsReported) {
  ASSERT_EQ(OpenFile(File("a.hgl", "IN;PU0,0;PD100,100;")), 0);
  const std::string before = Records();
  const std::string dwg = File("plan.dwg", "dwg");
  settings_.DwgConverterPath = home_.root() + "/no such converter";
  EXPECT_EQ(OpenFile(dwg), 1);
  settings_.DwgConverterPath = Converter(false);
  EXPECT_EQ(OpenFile(dwg), 1);
  ASSERT_EQ(sink_.messages.size(), 2u);
  EXPECT_EQ(sink_.messages[0],
            "DWG-DXF converter exe file not found !\r\n" + home_.root() + "/no such converter");
  EXPECT_EQ(sink_.messages[1], "DWG-DXF converter error !\r\n" + dwg);
  EXPECT_TRUE(fs::exists(args_));  // the converter did run
  EXPECT_EQ(Records(), before);
  // No folder of a failed run is left behind.
  EXPECT_TRUE(kvtest::ScratchLeft(program_.run.WorkFolder + "/Temp").empty());
}

// ---- raster image files --------------------------------------------------------------

// Writes a TIFF with one page per entry: width, height, dpi, compression.
struct TiffPageSpec {
  uint32_t width, height;
  float dpi;
  uint16_t compression;
};
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffPageSpec& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    if (p.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, p.dpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, p.dpi);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    if (pages.size() > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint8_t> row((p.width + 7) / 8);
    for (uint32_t y = 0; y < p.height; ++y) {
      std::fill(row.begin(), row.end(), uint8_t(y % 2 ? 0xFF : 0x00));  // black and white stripes
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

TEST_F(Open, ThreePageTiffGivesThreePagesAndItsInformation) {
  const std::string tif = dir_ + "/scan.tif";
  WriteTiff(tif, {{800, 400, 200, COMPRESSION_CCITTFAX4},
                  {400, 400, 0, COMPRESSION_CCITTFAX4},
                  {100, 50, 100, COMPRESSION_CCITTFAX4}});
  ASSERT_FALSE(settings_.MultiPageMode);
  ASSERT_EQ(OpenFile(tif), 0);
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_EQ(d_.dl.PageCount, 3);
  EXPECT_EQ(program_.open.FileInformationText,
            "<<Image file information>>\r\n"
            "  Bit count:Color count = 1:2 colors\r\n"
            "  X resolution = 200dpi\r\n"
            "  Y resolution = 200dpi\r\n"
            "  Width  = 800dot\r\n"
            "  Height = 400dot\r\n"
            "  Width  = 101.60mm\r\n"
            "  Height = 50.80mm\r\n"
            "  File type = TIFF(GROUP4)\r\n"
            "  Max page = 3\r\n");
  // One raster node per page: 200 dpi gives 4,064 x 2,032 plotter units,
  // no resolution counts as 400 dpi.
  struct Want {
    int32_t w, h, page;
  };
  const Want want[] = {{4064, 2032, 1}, {1016, 1016, 2}, {1016, 508, 3}};
  uint32_t cursor = 0;
  kv::TRasterImage node;
  for (const Want& w : want) {
    ASSERT_TRUE(kv::NextRasterImage(d_, cursor, node));
    EXPECT_EQ(node.right, w.w);
    EXPECT_EQ(node.bottom, w.h);
    EXPECT_EQ(node.yExtent, -w.h);
    EXPECT_EQ(node.page, w.page);
    EXPECT_EQ(node.rop, kv::kRopSrcCopy);
    EXPECT_EQ(node.rtlRop, 204);
  }
  EXPECT_FALSE(kv::NextRasterImage(d_, cursor, node));
  EXPECT_EQ(d_.dl.PageExtents(1).xmax, 4064 + 20);
  EXPECT_EQ(d_.dl.PageExtents(3).ymax, 508 + 20);
  // The node's DIB starts at its `bottom` edge, the upper one (y = h), so
  // the file's first row (white) comes first; black is the first colour
  // (0 bits draw black). Rows of 100 pixels take 16 bytes.
  ASSERT_EQ(node.header.colors.size(), 2u);
  EXPECT_EQ(node.header.colors[0] & 0xFFFFFF, 0u);
  EXPECT_EQ(node.bits[0], 0xFF);
  EXPECT_EQ(node.bits[16], 0x00);
  EXPECT_EQ(node.header.h.biHeight, 50);
}

TEST_F(Open, ImageBombsAreOpenErrorsThatNameEveryRefusedPage) {
  // Sub-kilobyte files declaring gigabytes: no page is loaded, so the file
  // could not be read; the open error names each page, its declared size
  // and why it was refused.
  settings_.ExtensionLists[1] = "tif;gif;jpg;png;j2k;jp2";
  for (const kvtest::TImageBomb& c : kvtest::ImageBombs()) {
    SCOPED_TRACE(c.name);
    sink_.messages.clear();
    const std::string path = File(c.name, c.bytes);
    ASSERT_EQ(OpenFile(path), 2);
    ASSERT_EQ(sink_.messages.size(), 1u);
    const std::string& m = sink_.messages[0];
    EXPECT_EQ(m.rfind("File=" + path + " : Can not open file !\r\nPage", 0), 0u) << m;
    // Every page is named, alone or in a run of pages refused alike, and
    // the runs follow each other.
    const std::regex named("Pages? ([0-9]+)(?: to ([0-9]+))? of " + std::string(c.name) +
                           " (?:is not loaded: it|are not loaded: each) declares ");
    int32_t next = 1;
    for (std::sregex_iterator i(m.begin(), m.end(), named), end; i != end; ++i) {
      EXPECT_EQ(std::stoi((*i)[1]), next) << m;
      next = (*i)[2].matched ? std::stoi((*i)[2]) + 1 : next + 1;
    }
    EXPECT_EQ(next, c.pages + 1) << m;
    EXPECT_EQ(d_.rasters.Count(), 0u);
    EXPECT_EQ(d_.rasters.Budget().Used(), 0u);
  }
}

TEST_F(Open, ADamagedPageIsDrawnAsFarAsItIsReadAndNamed) {
  const std::string tif = dir_ + "/scan.tif";
  WriteTiff(tif, {{800, 400, 200, COMPRESSION_CCITTFAX4}});
  std::string bytes = kvtest::ReadText(tif);
  for (std::size_t k = 12; k < 40; k += 3) bytes[k] = char(bytes[k] ^ 0x5A);  // the strip follows the header
  kvtest::WriteText(tif, bytes);
  ASSERT_EQ(OpenFile(tif), 0);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].rfind("Page 1 of scan.tif is damaged: ", 0), 0u) << sink_.messages[0];
  EXPECT_TRUE(sink_.messages[0].ends_with("; what could be read is drawn.")) << sink_.messages[0];
  EXPECT_EQ(d_.rasters.Count(), 1u);
}

TEST_F(Open, ImagePagesBeyondTheDrawingsBudgetAreDroppedAndCounted) {
  const std::string tif = dir_ + "/scan.tif";
  WriteTiff(tif, {{800, 400, 200, COMPRESSION_CCITTFAX4},
                  {400, 400, 0, COMPRESSION_CCITTFAX4},
                  {100, 50, 100, COMPRESSION_CCITTFAX4}});
  // With 60 KB left, the first page (40 KB, decoded through a strip of
  // as much) does not fit; the two smaller ones do.
  kv::TMemoryBudget& budget = d_.rasters.Budget();
  budget.Charge(budget.Limit() - 60000);
  ASSERT_EQ(OpenFile(tif), 0);
  EXPECT_EQ(sink_.messages,
            std::vector<std::string>{
                "HPGL Data Error Count=1\r\nPage 2 of scan.tif is not loaded: it declares 400 x "
                "400 pixels, which with the decoder's memory does not fit the 4096 MiB raster "
                "budget of a drawing (19856 bytes left)."});
  uint32_t cursor = 0;
  kv::TRasterImage node;
  std::vector<int32_t> heights;
  while (kv::NextRasterImage(d_, cursor, node)) heights.push_back(node.header.h.biHeight);
  EXPECT_EQ(heights, (std::vector<int32_t>{400, 50}));
  // The nodes are charged to the budget, and given back with the drawing.
  EXPECT_GT(budget.Used(), budget.Limit() - 60000 + 20800);
  kv::ResetDisplayList(d_, true);
  EXPECT_EQ(budget.Used(), budget.Limit() - 60000);
}

// An HP RTL raster larger than the drawing may hold keeps the rows it
// made before it passed the budget, and the open names it beside the
// command error it counts.
TEST_F(Open, AnRtlRasterBeyondTheDrawingsBudgetIsNamed) {
  // 8192 pixels of one bit a row, one row sent and repeated 2,000 times by
  // empty delta rows: 2 MB of rows in a drawing that may hold 1 MiB.
  std::string rows = "\x1b*b" + std::to_string(1024 / 128 * 2) + "W";
  for (int i = 0; i < 1024 / 128; ++i) rows += std::string("\x81\xff", 2);
  rows += "\x1b*b3M";
  for (int i = 0; i < 2000; ++i) rows += "\x1b*b0W";
  const std::string plot =
      "\x1b"
      "E\x1b%0BIN;SP1;PA0,0;\x1b%0A\x1b*t300R\x1b*r8192S\x1b*r1A\x1b*b2M" +
      rows + "\x1b*rC\x1b%0BPU;";
  d_.rasters.Budget().SetLimit(uint64_t(1) << 20);
  ASSERT_EQ(OpenFile(File("seed.hgl", plot)), 0);
  EXPECT_EQ(sink_.messages, std::vector<std::string>{
                                "HPGL Data Error Count=1\r\n1 HP RTL raster is not drawn, or drawn only in "
                                "part: it would take more than the 1 MiB this drawing may hold."});
  ASSERT_EQ(d_.rasters.Count(), 1u);
  {
    // The rows before the budget ran out, 8192 pixels wide, every pixel set.
    uint32_t cursor = 0;
    kv::TRasterImage node;
    ASSERT_TRUE(kv::NextRasterImage(d_, cursor, node));
    const kv::TDibHeader& h = node.header.h;
    const int32_t rows = std::min(h.biWidth, h.biHeight), columns = std::max(h.biWidth, h.biHeight);
    EXPECT_EQ(columns, 8192);
    EXPECT_GT(rows, 200);
    EXPECT_LT(rows, 2001);
    EXPECT_LE(d_.rasters.Budget().Used(), d_.rasters.Budget().Limit());
  }
  // Within the budget the same raster is drawn without a word.
  sink_.messages.clear();
  d_.rasters.Budget().SetLimit(uint64_t(64) << 20);
  ASSERT_EQ(OpenFile(File("seed.hgl", plot)), 0);
  EXPECT_TRUE(sink_.messages.empty()) << sink_.messages[0];
  EXPECT_EQ(d_.rasters.Count(), 1u);
}

// Polygons past the drawing's memory stop the drawing where they pass it:
// what came before is drawn, the rest of the file is not read, and the
// open says so. Within the budget the same file is drawn whole.
TEST_F(Open, PolygonsPastTheDrawingsMemoryStopItWithAWord) {
  std::string plot = "IN;SP1;";
  for (int i = 0; i < 20000; ++i) {
    const int x = i % 100 * 40, y = i / 100 * 40;
    plot += "PU" + std::to_string(x + 10) + "," + std::to_string(y) + ";PM0;PD" + std::to_string(x + 20) +
            "," + std::to_string(y + 10) + "," + std::to_string(x + 10) + "," + std::to_string(y + 20) + "," +
            std::to_string(x) + "," + std::to_string(y + 10) + ";PM2;FP;";
  }
  plot += "PU0,0;PD100000,0;";  // a line after the polygons
  const std::string path = File("squares.hgl", plot);
  const auto filled = [this] {
    const std::string records = Records();
    std::size_t n = 0;
    for (std::size_t at = records.find("filled-polygon"); at != std::string::npos;
         at = records.find("filled-polygon", at + 1))
      ++n;
    return n;
  };

  d_.rasters.Budget().SetLimit(uint64_t(2) << 20);
  ASSERT_EQ(OpenFile(path), 0);
  EXPECT_TRUE(d_.StoresOverBudget);
  EXPECT_EQ(sink_.messages,
            std::vector<std::string>{
                "The drawing is drawn only in part: its polygons, chains and rasters would take more "
                "than the 2 MiB this drawing may hold, and the rest of the file is not read."});
  const std::size_t cut = filled();
  EXPECT_GT(cut, 1000u);
  EXPECT_LT(cut, 20000u);
  EXPECT_LT(d_.dl.DrawingExtents.xmax, 100000);
  // Past the limit by at most the last block a store took.
  EXPECT_LT(d_.rasters.Budget().Used(), d_.rasters.Budget().Limit() + (uint64_t(2) << 20));

  sink_.messages.clear();
  d_.rasters.Budget().SetLimit(uint64_t(64) << 20);
  ASSERT_EQ(OpenFile(path), 0);
  EXPECT_FALSE(d_.StoresOverBudget);
  EXPECT_TRUE(sink_.messages.empty()) << sink_.messages[0];
  EXPECT_EQ(filled(), 20000u);
  EXPECT_GE(d_.dl.DrawingExtents.xmax, 100000);
}

TEST_F(Open, UnreadableImagesAreReported) {
  settings_.ExtensionLists[1] = "tif;fpx;wmf";
  ASSERT_EQ(OpenFile(File("a.hgl", "IN;PU0,0;PD100,100;")), 0);
  const std::string before = Records();
  // FPX has no reader here; a WMF is no image; a damaged TIFF does not open.
  const std::string fpx =
      File("a.fpx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  const std::string wmf = File("a.wmf", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(60, '\0'));
  const std::string tif = File("a.tif", "II*\0garbage");
  // Each refusal says the library's reason where there is one.
  const std::pair<std::string, std::string> cases[] = {
      {fpx, " (no reader of this image kind)"},
      {wmf, ""},
      {tif, " (no image of a kind read here)"},
  };
  for (const auto& [p, reason] : cases) {
    sink_.messages.clear();
    EXPECT_EQ(OpenFile(p), 1) << p;
    ASSERT_EQ(sink_.messages.size(), 1u);
    EXPECT_EQ(sink_.messages[0], "File=" + p + " : Can not open file !" + reason);
  }
  EXPECT_EQ(Records(), before);
}

TEST(ImageKinds, TiffCompressionsHaveTheirTexts) {
  kvtest::TTempHome home;
  struct Case {
    uint16_t compression;
    const char* text;
  };
  const Case cases[] = {
      {COMPRESSION_NONE, "TIFF(Non compression)"},
      {COMPRESSION_CCITTRLE, "TIFF(CCITTRLE)"},
      {COMPRESSION_CCITTFAX3, "TIFF(GROUP3-2D)"},
      {COMPRESSION_CCITTFAX4, "TIFF(GROUP4)"},
      {COMPRESSION_PACKBITS, "TIFF(PACKBITS)"},
      {COMPRESSION_LZW, "TIFF(LZW)"},
      {COMPRESSION_ADOBE_DEFLATE, ""},
  };
  for (const Case& c : cases) {
    const std::string p = home.root() + "/k.tif";
    WriteTiff(p, {{64, 16, 300, c.compression}});
    kv::TImageFileInfo info;
    ASSERT_TRUE(kv::ReadImageFileInfo(p, info)) << c.text;
    EXPECT_STREQ(kv::ImageKindText(info.kind), c.text);
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(kv::CheckImageFile(p), 1);
    int32_t pages = 0;
    kv::LoadImageFilePages(p, [&](int32_t, kv::TImagePage* page) {
      ASSERT_NE(page, nullptr) << c.text;
      EXPECT_EQ(page->bitsPerPixel, 1);
      ++pages;
    });
    EXPECT_EQ(pages, 1);
  }
}

}  // namespace

namespace {

// One name for the drawing's comment file, for reading and saving alike.
TEST_F(Open, OneCommentFileNamePerOpen) {
  std::vector<std::string> read;
  comments_.ReadCommentFile = [&read](const std::string& p) {
    read.push_back(p);
    return 0;
  };
  const std::string plot = File("a.hgl", "IN;PU0,0;PD100,100;");
  File("a.cmt", "");
  ASSERT_EQ(OpenFile(plot), 0);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/a.cmt");
  EXPECT_EQ(read, std::vector<std::string>{dir_ + "/a.cmt"});

  // An archive member: beside the archive, where it was read.
  read.clear();
  File("set.cmt", "");
  const std::string member = home_.root() + "/extracted/a.hgl";
  fs::create_directories(home_.root() + "/extracted");
  kvtest::WriteText(member, "IN;PU0,0;PD10,10;");
  program_.open.ArchiveMemberChosen = true;
  program_.open.ArchivePath = dir_ + "/set.zip";
  ASSERT_EQ(OpenFile(member), 0);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/set.cmt");
  EXPECT_EQ(read, std::vector<std::string>{dir_ + "/set.cmt"});
  program_.open.ArchiveMemberChosen = false;

  // A comment file is its own; an open as comments saves under its own
  // name, never over the drawing's comments.
  ASSERT_EQ(OpenFile(dir_ + "/a.cmt"), 0);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/a.cmt");
  settings_.OpenAsCommentsMode = true;
  ASSERT_EQ(OpenFile(plot), 0);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/a_hgl.cmt");
  settings_.OpenAsCommentsMode = false;

  // An open that keeps the comments (a thumbnail's) keeps the name; a
  // failed open leaves it too.
  const std::string other = File("b.hgl", "IN;PU0,0;PD10,10;");
  kv::TDrawing thumb;
  ASSERT_EQ(kv::OpenDrawingFile(program_, thumb, other, false).status, 0);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/a_hgl.cmt");
  EXPECT_EQ(OpenFile(dir_ + "/missing.xyz"), 1);
  EXPECT_EQ(program_.open.CommentFileName, dir_ + "/a_hgl.cmt");
}

}  // namespace
