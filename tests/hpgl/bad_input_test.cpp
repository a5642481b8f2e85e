// Damaged and hostile input: binary garbage, truncated files, absurd
// numbers, endless parameter runs and escape sequences with huge declared
// payloads. Each ends with a counted error or a clean end of the stream
// (record 0), never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "record_text.h"

namespace kv {
namespace {

using kvtest::Interpret;
using kvtest::TRun;

// The stream can be read to its record 0.
void ExpectCleanStream(TRun& run, const std::string& what) {
  EXPECT_EQ(run.rc, 0) << what;
  const std::string records = run.Records();
  EXPECT_TRUE(records.size() < 2 || records.substr(records.size() - 2) != " !") << what;
  EXPECT_GE(run->dl.PageCount, 1) << what;
}

std::string Garbage(std::size_t n, uint32_t seed, std::string_view alphabet = {}) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    const uint8_t b = uint8_t(x >> 24);
    c = alphabet.empty() ? char(b) : alphabet[b % alphabet.size()];
  }
  return s;
}

TEST(BadInput, BinaryGarbage) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    TRun run(Garbage(1 << 20, seed));
    ExpectCleanStream(run, "seed " + std::to_string(seed));
  }
}

TEST(BadInput, CommandSoup) {
  // Random runs of known command letters, digits and separators reach the
  // handlers with every kind of parameter list.
  const std::string_view alphabet = "PADUSCIRWEGN0123456789,.;-+ \x1b";
  for (uint32_t seed : {7u, 8u}) {
    for (bool multi : {false, true}) {
      TRun run(Garbage(1 << 19, seed, alphabet), multi);
      ExpectCleanStream(run, "seed " + std::to_string(seed));
      // Every page can be played from its start.
      for (int32_t p = 1; p <= run->dl.PageCount; ++p) {
        const std::string page = kvtest::PageRecords(run->dl, p);
        EXPECT_TRUE(page.size() < 2 || page.substr(page.size() - 2) != " !") << p;
      }
      if (multi) {
        EXPECT_GT(run->dl.PageCount, 20);
      }
    }
  }
}

TEST(BadInput, EveryPrefixOfAPlotEndsCleanly) {
  const std::string plot =
      "IN;IP0,0,4000,4000;SC0,100,0,100;SP2;PU10,10;PD20,20,30,10;PR5,5;PW0.5,2;"
      "IW0,0,50,50;PS20000,10000;\x1b*b4W\x01\x02\x03\x04PA1,1;@PJL x\nPG;PD1,2;IN;";
  for (std::size_t n = 0; n <= plot.size(); ++n) {
    for (bool multi : {false, true}) {
      TRun run(plot.substr(0, n), multi);
      ExpectCleanStream(run, "prefix " + std::to_string(n));
    }
  }
}

struct AbsurdCase {
  std::string hpgl;
  int maxErrors;
};

TEST(BadInput, AbsurdNumbers) {
  const std::string nines(255, '9');
  const std::string tiny = "0." + std::string(250, '0') + "1";
  const std::string big = "1" + std::string(300, '0');
  const AbsurdCase cases[] = {
      {"PD;PA" + big + "," + big + ";PA-" + big + ",1;", 0},
      {"PD;PR" + nines + "," + nines + ";PR" + nines + "," + nines + ";PR-" + nines + ",0;", 0},
      // Scaled coordinates beyond the double range become infinite, then
      // not-a-number; the extents and records stay well formed.
      {"SC0," + tiny + ",0," + tiny + ";PD;PA" + nines + "," + nines + ";PR-" + nines + ",-" + nines +
           ";PR1,1;",
       0},
      {"SC0," + tiny + ",0," + tiny + ";IW0,0," + nines + "," + nines + ";", 1},
      {"SP" + nines + ";", 1},
      {"IP" + nines + "," + nines + "," + nines + "," + nines + ";", 1},
      {"IP-" + nines + ",0;", 1},
      {"IR" + nines + ",0,1,1;", 1},
      {"IW-" + nines + ",0,1,1;", 1},
      {"PS" + nines + "," + nines + ";", 1},
      {"PW" + nines + ",1;", 1},
      {"PW1," + nines + ";", 1},
      {"SC-" + nines + "," + nines + ",-" + nines + "," + nines + ",1," + nines + ";", 0},
      {"SC0," + nines + ",0," + tiny + ",2;PA1,1;", 0},
      {"SC" + nines + ",-" + nines + ",0,1,1;PA1,1;", 0},
      {"PA" + std::string(255, '-') + ";", 1},
      {"PA" + std::string(255, '.') + ";", 1},
  };
  for (const AbsurdCase& c : cases) {
    for (bool multi : {false, true}) {
      TRun run(c.hpgl + "PG;PD;PA1,1;", multi);
      ExpectCleanStream(run, c.hpgl.substr(0, 40));
      EXPECT_LE(run.Errors(), c.maxErrors) << c.hpgl.substr(0, 40);
    }
  }
}

TEST(BadInput, EndlessParameterRuns) {
  const std::size_t n = 10u << 20;
  // One parameter of ten million digits: cut to 255 characters, a lone x.
  EXPECT_EQ(Interpret("PA" + std::string(n, '7') + ";PA1,1;"), "4(1,1)");
  // Ten million punctuation characters: one parameter that is no number.
  EXPECT_EQ(Interpret("PA" + std::string(n, '!') + ";PA1,1;"), "4(1,1) E1");
  // Ten million separators: PA stops at its second empty parameter and the
  // main loop skips the rest.
  EXPECT_EQ(Interpret("PA" + std::string(n, ',') + "1,1;PA2,2;"), "4(2,2)");
  // Label-like text of letters and spaces is read as (unknown) commands.
  TRun text("CO\"" + Garbage(n, 5, "abcdefghij KLMNOPQRS") + "\";PA1,1;");
  ExpectCleanStream(text, "text");
}

TEST(BadInput, EscapeSequences) {
  struct Case {
    std::string hpgl;
    std::string records;
  };
  const std::string payload(20000, 'P');
  const Case cases[] = {
      {std::string(1 << 20, '\x1b'), ""},
      // (the last ESC takes the letter after it: ESC E resets, and the plot
      // goes on)
      {std::string(1 << 20, '\x1b') + "EPA1,1;", "4(1,1)"},
      // (a raster cut short by the end of the input keeps the row it got)
      {"PA1,1;\x1b*b2147483647W" + std::string(100, 'P') + "PA2,2;", "4(1,1) 33(1)"},
      {"PA1,1;\x1b*b" + std::string(300, '9') + "V" + std::string(100, 'P'), "4(1,1)"},
      {"\x1b*b-5WPA1,1;", "4(1,1)"},
      {"\x1b*b20000W" + payload + "PA1,1;", "4(1,1) 33(1)"},
      {"\x1b*b5w\x1b\x1b\x1b\x1b\x1b"
       "4W;;;;PA1,1;",
       "4(1,1) 33(1)"},
      // (transparent print data is skipped by its count, and counted)
      {"\x1b&p3XPA;PA1,1;", "4(1,1) E1"},
      {"\x1b", ""},
      {"\x1b*", ""},
      {"\x1b*b", ""},
      {"\x1b*b12", ""},
      {"\x1b.I", ""},
      {"\x1b.I81;;17", ""},
      {"@PJL", ""},
      {"@", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Interpret(c.hpgl), c.records) << c.hpgl.substr(0, 30);
  }
}

TEST(BadInput, FileSourceSkipsPayloads) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/kv_payload.plt";
  struct Case {
    std::string data;
    std::string records;
  };
  const Case cases[] = {
      {"PA1,1;\x1b*b30000W" + std::string(30000, '\x1b') + "PA2,2;", "4(1,1) 4(2,2) 33(1)"},
      {"PA1,1;\x1b*b2147483647W" + std::string(30000, 'P') + "PA2,2;", "4(1,1) 33(1)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.data.data(), 1, c.data.size(), f);
    std::fclose(f);
    TDrawing d;
    ASSERT_EQ(InterpretFile(d, path), irOk);
    EXPECT_EQ(kvtest::AllRecords(d.dl), c.records);
  }
  std::remove(path.c_str());
  TDrawing d;
  EXPECT_EQ(InterpretFile(d, dir + "/kv_no_such_file.plt"), irCannotOpen);
}

}  // namespace
}  // namespace kv
