// hp2xx's test plots converted into comments and drawn by the comment
// painters look like the drawing itself beside hp2xx's render of the plot:
// the share of each render's ink within 2 pixels of the other's stays
// within 0.01 of the shares of the drawing's own render. The plots are
// those where hp2xx is a trustworthy peer (RealPlots in
// real_plots_test.cpp) but two whose comments differ from the drawing by
// design: arcs.hp draws its arcs with coarse chord angles, which comments
// do not keep (an arc becomes a true arc), and thick.hp draws an adaptive
// line type, which a comment's line kind keeps as a fixed pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "peer_fit.h"
#include "render/comment_device.h"
#include "tests/test_support.h"

namespace kv::test {
namespace {

const std::string kPlots = "/usr/share/doc/hp2xx/hp-tests/";
// The plotutils plots of the comment-conversion fixtures.
constexpr const char* kGraphCurves =
    KORVANE_SOURCE_DIR "/tests/fixtures/comment-conversion/graph-curves.hpgl";
constexpr const char* kGraphPoints =
    KORVANE_SOURCE_DIR "/tests/fixtures/comment-conversion/graph-points.hpgl";

struct TPeerCase {
  const char* file;
  const char* dpi = "75";
};

void PrintTo(const TPeerCase& c, std::ostream* os) { *os << c.file; }

class ConvertedPlots : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(ConvertedPlots, LookLikeTheDrawingBesideHp2xx) {
  const TPeerCase& c = GetParam();
  const std::string src = c.file[0] == '/' ? std::string(c.file) : kPlots + c.file;
  ASSERT_EQ(access(src.c_str(), R_OK), 0) << "hp2xx's test plots are missing: run scripts/install-deps";
  char dir[] = "/tmp/kv-converted-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pbm = std::string(dir) + "/peer.pbm";
  std::ifstream in(src, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", c.dpi, "-f", pbm, src}), 0);
  TBitImage peer;
  ASSERT_TRUE(ReadPbm(pbm, peer));
  std::remove(pbm.c_str());
  rmdir(dir);

  // The drawing's own render.
  TRenderFixture f;
  f.settings.LineEndShape = 1;
  f.Load("", peer.w, peer.h, {0, 0, 1, 1});
  TMemorySource s(text);
  InterpretDrawing(*f.drawing, s);
  ASSERT_TRUE(RenderFittedToPeer(f, peer));
  const TBitImage drawing = InkBits(f);
  SaveImageDeviceContext(*f.dc, std::string(KORVANE_BINARY_DIR) + "/plots/" +
                                    std::filesystem::path(c.file).stem().string() + "_drawing.png");

  // Comments alone, in the same view of an empty drawing.
  const std::string outDir = std::string(KORVANE_BINARY_DIR) + "/plots";
  std::filesystem::create_directories(outDir);
  auto render = [&](TCommentStore& store, const std::string& suffix) {
    TRenderFixture g;
    g.settings.LineEndShape = 1;
    g.Load("IN;", peer.w, peer.h, {0, 0, 1, 1});
    g.form->view = f.form->view;
    g.form->SetCommentStore(&store);
    g.Render();
    SaveImageDeviceContext(*g.dc, outDir + "/" + std::filesystem::path(c.file).stem().string() + suffix);
    return InkBits(g);
  };
  TCommentStore store;
  store.InitCommentStore();
  const TExtents& e = f.drawing->dl.DrawingExtents;
  ASSERT_TRUE(ConvertViewToComments(*f.form, store, f.settings, e.xmin, e.ymin, e.xmax, e.ymax));
  const TBitImage comments = render(store, "_comments.png");

  const double a0 = Covered(drawing, peer, 2), b0 = Covered(peer, drawing, 2);
  const double a1 = Covered(comments, peer, 2), b1 = Covered(peer, comments, 2);
  RecordProperty("drawing_covered", std::to_string(a0));
  RecordProperty("comments_covered", std::to_string(a1));
  RecordProperty("peer_by_drawing", std::to_string(b0));
  RecordProperty("peer_by_comments", std::to_string(b1));
  EXPECT_NEAR(a1, a0, 0.01);
  EXPECT_NEAR(b1, b0, 0.01);

#ifdef KORVANE_PROGRAM
  // The same through the program's "/!" run and the comment file it
  // writes, read back by the file reader.
  kvtest::TTempHome home;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string plot = home.root() + "/" + std::filesystem::path(c.file).stem().string() + ".hgl";
  std::filesystem::copy_file(src, plot);
  const std::string cmt = home.root() + "/converted.cmt";
  ASSERT_EQ(RunProgram({KORVANE_PROGRAM, "/!", plot, cmt}), 0);
  TCommentStore read;
  read.InitCommentStore();
  ASSERT_EQ(ReadCommentFile(read, nullptr, cmt), 0);
  const TBitImage run = render(read, "_run.png");
  EXPECT_NEAR(Covered(run, peer, 2), a0, 0.01);
  EXPECT_NEAR(Covered(peer, run, 2), b0, 0.01);
#endif
}

INSTANTIATE_TEST_SUITE_P(Hp2xx, ConvertedPlots,
                         ::testing::Values(TPeerCase{"ew.hpg"}, TPeerCase{"la.hp"},
                                           TPeerCase{"miter.hp", "300"}, TPeerCase{"pw.hpg"},
                                           TPeerCase{kGraphCurves}, TPeerCase{kGraphPoints}),
                         [](const auto& info) {
                           std::string n = std::filesystem::path(info.param.file).filename().string();
                           for (char& ch : n)
                             if (ch == '.' || ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace kv::test
