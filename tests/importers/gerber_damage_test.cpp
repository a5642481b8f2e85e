// Damaged Gerber input: cut files, digit strings of any length and values
// at the edge of the number ranges end in an image or a message, never in
// a crash, a hang or a value that is no number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "gerber_test_support.h"

namespace {

using kvtest::Label;

using kvtest::ReadGerber;

// A small file that touches every part of the parser.
const std::string kRich =
    "G04 every part*\n"
    "%FSLAX24Y24*%%MOIN*%%IPPOS*%%LNTOP*%%IJALBL*%%IOA0B0*%%ASAXBY*%%MIA0B0*%%SFA1B1*%%OFA0B0*%\n"
    "%AMDONUT*0 ring*1,1,$1,0,0*1,0,$2,0,0*%\n"
    "%AMMIX*$3=$1x2+$2*4,1,3,0,0,$1,0,$1,$2,0,0,30*5,1,6,0,0,$3,15*6,0,0,1,0.1,0.1,3,0.01,1.2,0*"
    "7,0,0,0.8,0.5,0.1,45*20,1,0.1,0,0,1,-$2,0*21,1,0.5,0.2,0,0,30*22,0,0.5,0.2,0,0,0*%\n"
    "%ADD10C,0.01X0.005*%%ADD11R,0.02X0.04*%%ADD12O,0.02X0.01*%%ADD13P,0.05X6X30*%"
    "%ADD14DONUT,0.1X0.05*%%ADD15MIX,0.5X0.25*%\n"
    "D10*X0Y0D02*G01X10000Y0D01*G75*G03X10000Y10000I0J5000D01*G74*G02X0Y0I5000J5000D01*\n"
    "G36*X0Y0D02*X10000D01*Y10000D01*X20000D02*X30000D01*G37*\n"
    "%SRX2Y2I0.5J0.5*%D11*X100Y100D03*%SR*%%LPC*%D14*X200Y200D03*%LPD*%\n"
    "%KODK0.1*%D15*X300Y300D03*%KO*%%RO45*%D12*X400Y400D03*D13*X500Y500D03*\n"
    "G91*X100D03*G90*G71*X1000D03*G70*D99*X1D03*M02*\n";

// The messages a read may end with.
bool KnownMessage(const std::string& m) {
  static const std::set<std::string> kMessages = {"Unexpected nEOF found in file mem.gbr",
                                                  "LoadFromFile error"};
  // These two say what was wrong after their words.
  return kMessages.count(m) > 0 || m.starts_with("error at AD: ") ||
         m.starts_with("GERB_FATAL_ERROR:malloc D_list failed(D<10): ");
}

void ExpectSound(const kvtest::TGerberRead& r, const std::string& what) {
  if (!r.image) {
    EXPECT_TRUE(KnownMessage(r.message)) << what << ": " << r.message;
    return;
  }
  EXPECT_EQ(r.message, "") << what;
  const kv::TGerberImageInfo& in = r.image->info;
  EXPECT_TRUE(std::isfinite(in.minX) && std::isfinite(in.maxX) && std::isfinite(in.minY) &&
              std::isfinite(in.maxY))
      << what;
  for (const kv::TGerberNet& n : r.image->nets) {
    ASSERT_TRUE(std::isfinite(n.startX) && std::isfinite(n.stopX) && std::isfinite(n.startY) &&
                std::isfinite(n.stopY))
        << what;
  }
}

TEST(GerberDamage, TheRichFileReadsWhole) {
  const auto r = ReadGerber(kRich);
  ASSERT_TRUE(r.image) << r.message;
  EXPECT_EQ(r.image->stats.unknownChars, 0);
  EXPECT_EQ(r.image->stats.undefinedD, 1);  // D99
  EXPECT_GE(r.image->nets.size(), 20u);
}

// Every prefix of the file, and the file with each byte turned into the
// end mark, is read to an image or a known message.
TEST(GerberDamage, CutAtEveryByte) {
  for (std::size_t n = 0; n <= kRich.size(); ++n)
    ExpectSound(ReadGerber(kRich.substr(0, n)), Label("cut at ", n));
  for (std::size_t n = 0; n < kRich.size(); n += 3) {
    std::string s = kRich;
    s[n] = '\xff';
    ExpectSound(ReadGerber(s), Label("end mark at ", n));
  }
}

TEST(GerberDamage, LongDigitStringsSaturate) {
  const std::string nines(300, '9');
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"coordinates", "%FSLAX24Y24*%%ADD10C,0.01*%D10*X" + nines + "Y-" + nines + "D03*X1D01*"},
      {"trailing zeros", "%FSTAX66Y66*%%ADD10C,0.01*%D10*X-9D03*X" + nines + "D01*"},
      {"incremental",
       "%FSLIX24Y24*%%ADD10C,0.01*%D10*X" + nines + "D03*X" + nines + "D03*X-" + nines + "D03*"},
      {"centre offsets", "%FSLAX24Y24*%%ADD10C,0.01*%D10*G75*G03X1Y1I" + nines + "J-" + nines +
                             "D01*G74*G02X" + nines + "Y0I" + nines + "J1D01*"},
      {"codes", "G" + nines + "*D" + nines + "*M" + nines + "*%IR" + nines + "*%%LN" + nines + "*%"},
      {"aperture",
       "%ADD10C," + nines + "X-" + nines + "*%%ADD11P,1X" + nines + "X" + nines + "*%D10*X0Y0D03*D11*X0D03*"},
      {"decimals", "%IOA" + nines + "B-" + nines + "*%%OFA" + nines + "*%%SFA" + nines + "B" + nines +
                       "*%%ADD10C,1*%D10*X1Y1D03*"},
      {"leading zeros", "%ADD10C,0." + std::string(400, '0') + "1X" + std::string(400, '0') + "2*%"},
      {"macro literal", "%AMBIG*1,1," + nines + "x" + nines + ",0,0*4,1," + nines + ",0,0*%%ADD10BIG*%"},
      {"huge repeat",
       "%SRX" + nines + "Y-" + nines + "I" + nines + "J" + nines + "*%%ADD10C,1*%D10*X1Y1D03*"},
      {"huge knockout", "%KODK" + nines + "*%%ADD10C," + nines + "*%D10*X1Y1D03*%KO*%"},
  };
  for (const Case& c : cases) ExpectSound(ReadGerber(c.input), c.name);

  const auto coords = ReadGerber(cases[0].input);
  ASSERT_TRUE(coords.image);
  const kv::TGerberNet& flash = coords.image->nets[1];
  EXPECT_DOUBLE_EQ(flash.stopX, double(std::numeric_limits<int64_t>::max()) / 1e4);
  EXPECT_DOUBLE_EQ(flash.stopY, double(std::numeric_limits<int64_t>::min()) / 1e4);

  const auto repeat = ReadGerber(cases[9].input);
  ASSERT_TRUE(repeat.image);
  EXPECT_EQ(repeat.image->layers[1].repeatX, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(repeat.image->layers[1].repeatY, std::numeric_limits<int32_t>::min());
}

// Every byte value where a code, a block name or a macro is read.
TEST(GerberDamage, EveryByteInEveryPlace) {
  const std::string places[] = {"%FSLAX24Y24*%%ADD10C,0.01*%D10*X1?D03*",
                                "%?D*%",
                                "%A?*%",
                                "%AMM?*1,1,1,0,0*%%ADD10M?*%",
                                "%ADD10?,1*%",
                                "G?*",
                                "%IF?*%",
                                "%AS??*%"};
  for (const std::string& place : places) {
    for (int b = 0; b < 256; ++b) {
      std::string s = place;
      for (char& ch : s) {
        if (ch == '?') ch = char(b);
      }
      ExpectSound(ReadGerber(s), place + Label(" with byte ", b));
    }
  }
}

}  // namespace
