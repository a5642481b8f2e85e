// Metafile text from other programs, measured with the installed faces:
// pstoedit's metafile of a groff man page opens as labels that hold the
// page's words (as pdftotext reads them from the same PostScript) where
// emf2svg-conv draws them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "platform/process.h"
#include "tests/importers/hpgl_labels.h"
#include "tests/platform/emf_test_support.h"
#include "tests/test_support.h"
#include "text/text_fonts.h"

namespace {

using TLabel = kvtest::THpglLabel;

// The <text> elements of emf2svg-conv's SVG: position and CDATA text.
std::vector<TLabel> SvgTexts(const std::string& svg) {
  std::vector<TLabel> texts;
  for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    TLabel t;
    const std::size_t x = svg.find(" x=\"", at), y = svg.find(" y=\"", at);
    t.x = std::strtod(svg.c_str() + x + 4, nullptr);
    t.y = std::strtod(svg.c_str() + y + 4, nullptr);
    const std::size_t open = svg.find("<![CDATA[", at), close = svg.find("]]>", open);
    t.text = svg.substr(open + 9, close - open - 9);
    texts.push_back(t);
  }
  return texts;
}

// The text without blanks, with the characters pstoedit writes in place of
// typographic ones (the minus sign, the closing quote).
std::string Letters(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "\u2212") == 0) {
      out += '-';
      i += 2;
    } else if (s.compare(i, 3, "\u2019") == 0) {
      out += '\'';
      i += 2;
    } else if (!std::isspace(uint8_t(s[i]))) {
      out += s[i];
    }
  }
  return out;
}

// The ASCII letters alone (emf2svg-conv leaves out a "©" of the page).
std::string AsciiLetters(const std::string& s) {
  std::string out = Letters(s);
  std::erase_if(out, [](char c) { return uint8_t(c) >= 0x80; });
  return out;
}

std::string Fixture(const std::string& name) { return kvtest::EmfFixture(name); }

std::vector<uint8_t> Bytes(const std::string& path) {
  const std::string s = kvtest::ReadText(path);
  return {s.begin(), s.end()};
}

TEST(EmfTextFixtures, AManPageOpensAsLabelsOfItsWordsWhereEmf2svgDrawsThem) {
  const std::vector<uint8_t> emf = Bytes(Fixture("pstoedit-true.emf"));
  kv::TEmfConvertOptions options;
  std::string hpgl;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, options), 0);
  const std::vector<TLabel> labels = kvtest::HpglLabels(hpgl);
  ASSERT_GT(labels.size(), 50u);

  // The words, in order, as pdftotext reads them from the PostScript.
  const std::string dir = testing::TempDir();
  const std::string pdf = dir + "/true.pdf", txt = dir + "/true.txt";
  ASSERT_EQ(kv::RunProgramHiddenAndWait({"ps2pdf", Fixture("true.1.ps"), pdf}), 0);
  ASSERT_EQ(kv::RunProgramHiddenAndWait({"pdftotext", pdf, txt}), 0);
  std::string ours;
  for (const TLabel& l : labels) ours += l.text;
  EXPECT_EQ(Letters(ours), Letters(kvtest::ReadText(txt)));
  // The faces of groff's fonts: headings bold, arguments italic.
  auto fontBefore = [&hpgl](const std::string& label) {
    const std::size_t at = hpgl.find("LB" + label + "\x03");
    const std::size_t co = hpgl.rfind("CO\"", at), sd = hpgl.rfind("SD1,277,", at);
    return hpgl.substr(co, hpgl.find(';', co) + 1 - co) + hpgl.substr(sd, hpgl.find(';', sd) + 1 - sd);
  };
  EXPECT_EQ(fontBefore("SYNOPSIS"), "CO\"FntNam=0,Times-Bold\";SD1,277,5,0,6,5,7,48;");
  EXPECT_EQ(fontBefore("ignor"), "CO\"FntNam=0,Times-Italic\";SD1,277,5,1,6,0,7,48;");
  EXPECT_EQ(fontBefore("true - do nothing, successfully"),
            "CO\"FntNam=0,Times-Roman\";SD1,277,5,0,6,0,7,48;");

  // Each label where emf2svg-conv puts its text. Its SVG takes the
  // metafile at 96 pixels per inch, not the reference device's size, so
  // the scale is fitted: millimetres = a + k x, b - k y.
  const std::string svgPath = dir + "/true.svg";
  ASSERT_EQ(kv::RunProgramHiddenAndWait({"emf2svg-conv", "-i", Fixture("pstoedit-true.emf"), "-o", svgPath}),
            0);
  const std::vector<TLabel> svg = SvgTexts(kvtest::ReadText(svgPath));
  // A label holds one text or several that it joined: each label with the
  // first text it starts with.
  std::vector<std::pair<const TLabel*, const TLabel*>> pairs;
  std::size_t j = 0;
  for (const TLabel& l : labels) {
    ASSERT_LT(j, svg.size());
    pairs.push_back({&l, &svg[j]});
    std::string rest = AsciiLetters(l.text), pieces;
    while (j < svg.size() && pieces.size() < rest.size()) pieces += AsciiLetters(svg[j++].text);
    EXPECT_EQ(pieces, rest) << l.text;
  }
  EXPECT_EQ(j, svg.size());
  EXPECT_LT(pairs.size(), svg.size());  // some texts were joined
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [ours, theirs] : pairs) {
    sx += theirs->x;
    sy += ours->x;
    sxx += theirs->x * theirs->x;
    sxy += theirs->x * ours->x;
  }
  const double n = double(pairs.size());
  const double k = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double a = (sy - k * sx) / n;
  double b = 0;
  for (const auto& [ours, theirs] : pairs) b += ours->y + k * theirs->y;
  b /= n;
  for (const auto& [ours, theirs] : pairs) {
    EXPECT_NEAR(ours->x, a + k * theirs->x, 0.1) << ours->text;
    EXPECT_NEAR(ours->y, b - k * theirs->y, 0.1) << ours->text;
  }
  for (const std::string& f : {pdf, txt, svgPath}) std::remove(f.c_str());
}

// The transform of the innermost <g> of emf2svg-conv's SVG: a b c d e f.
std::vector<double> SvgMatrix(const std::string& svg) {
  std::vector<double> m{1, 0, 0, 1, 0, 0};
  const std::size_t at = svg.rfind("matrix(");
  if (at == std::string::npos) return m;
  const char* p = svg.c_str() + at + 7;
  for (double& v : m) {
    char* end = nullptr;
    v = std::strtod(p, &end);
    p = end;
  }
  return m;
}

TEST(EmfTextFixtures, TextUnderAThirtyDegreeWorldLiesWhereEmf2svgDrawsIt) {
  // libUEMF's metafile: three texts under a world transform turned by 30
  // degrees, two on their base line, one hung from its top.
  const std::string path = Fixture("uemf-rotated-text.emf");
  const std::vector<uint8_t> emf = Bytes(path);
  kv::TEmfConvertOptions options;
  std::string hpgl;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, options), 0);
  const std::vector<TLabel> labels = kvtest::HpglLabels(hpgl);
  // The page's direction: 30 degrees, turned clockwise as y runs down.
  EXPECT_NE(hpgl.find("DI0.866,-0.500;"), std::string::npos) << hpgl;

  const std::string svgPath = testing::TempDir() + "/rotated." + std::to_string(getpid()) + ".svg";
  ASSERT_EQ(kv::RunProgramHiddenAndWait({"emf2svg-conv", "-i", path, "-o", svgPath}), 0);
  const std::string svg = kvtest::ReadText(svgPath);
  std::remove(svgPath.c_str());
  const std::vector<TLabel> texts = SvgTexts(svg);
  const std::vector<double> m = SvgMatrix(svg);
  ASSERT_EQ(labels.size(), 3u);
  ASSERT_EQ(texts.size(), 3u);
  // SVG units are the reference device's pixels, y down; the converter
  // takes the page's logical units at its own size. The two texts on their
  // base line give the scale: they lie on their transformed reference
  // points.
  std::vector<std::pair<double, double>> theirs;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(labels[i].text, texts[i].text);
    theirs.push_back(
        {m[0] * texts[i].x + m[2] * texts[i].y + m[4], m[1] * texts[i].x + m[3] * texts[i].y + m[5]});
  }
  const double k = std::hypot(labels[1].x - labels[0].x, labels[1].y - labels[0].y) /
                   std::hypot(theirs[1].first - theirs[0].first, theirs[1].second - theirs[0].second);
  auto near = [&](std::size_t i, double tolerance) {
    EXPECT_NEAR(labels[i].x - labels[0].x, k * (theirs[i].first - theirs[0].first), tolerance)
        << labels[i].text;
    EXPECT_NEAR(labels[i].y - labels[0].y, -k * (theirs[i].second - theirs[0].second), tolerance)
        << labels[i].text;
  };
  near(1, 0.05);
  // The top-aligned text within half the 50-pixel character height: the
  // label starts (internal leading x 0.35 + height) x 1.2 below the top,
  // about 1.3 heights of this face, where emf2svg-conv puts the base line
  // 0.9 heights below it.
  near(2, 0.5 * 50 * k);
}

}  // namespace
