/*
 * Turns the parameter list into one TCommandLine without opening a file; the disk is consulted
 * only through the exists callback. A single index moves forward over an optional plot option,
 * then a batch letter or an interactive form, then the names, so each step relies on where the
 * previous one stopped.
 */
#include "app/command_line.h"

#include <charconv>

namespace kv {

namespace {

// The gaps are deliberate to the parser: 'a' starts the plot option, while "/c" and "/n" are
// matched further on.
bool IsBatchLetter(char c) {
  return c == '#' || c == 'b' || (c >= 'd' && c <= 'm') || (c >= 'p' && c <= 'y');
}

// The caller must ensure four characters from `at`; parsing stops at the first non-digit, so
// "12x4" gives 12.
int32_t ReadMarginGroup(const std::string& s, size_t at) {
  int32_t v = 0;
  const char* first = s.data() + at;
  std::from_chars(first, first + 4, v);  // an unreadable group gives 0
  return v;
}

}  // namespace

// An empty name stays empty, so "no file given" survives the conversion.
std::string AbsolutePath(const std::string& name, const std::string& cwd) {
  if (name.empty() || name[0] == '/') return name;
  if (cwd.empty()) return name;
  return cwd.back() == '/' ? cwd + name : cwd + "/" + name;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& params, const std::string& cwd,
                              const TFileExists& exists) {
  TCommandLine c;
  const size_t n = params.size();
  c.ParameterCount = int(n);
  if (n == 0) return c;
  c.NoInstanceCheck = params[0] == "/n";

  size_t r = 0;  // index of the parameter under examination
  std::string input;
  bool inputTaken = false;
  // Rebuilds a name split at its spaces: "my", "plan.dxf" becomes "my plan.dxf" once that exists.
  // When nothing matches, every remaining parameter is consumed.
  auto rejoin = [&] {
    while (!exists(AbsolutePath(input, cwd)) && r + 1 < n) {
      ++r;
      input += ' ';
      input += params[r];
    }
  };

  // Plot option.
  const std::string& p1 = params[0];
  if (p1.size() >= 3 && p1[0] == '/' && p1[1] == 'a' && p1[2] >= '1' && p1[2] <= '5') {
    c.PenTableNumber = uint8_t(p1[2] - '0');
    // 21 characters are "/a", the table digit, two position digits and four groups of four
    // (2+1+2+16).
    if (p1.size() == 21) {
      c.PlotPositionX = uint8_t(p1[3] - '0');
      c.PlotPositionY = uint8_t(p1[4] - '0');
      c.MarginTop = ReadMarginGroup(p1, 5);
      c.MarginBottom = ReadMarginGroup(p1, 9);
      c.MarginRight = ReadMarginGroup(p1, 13);
      c.MarginLeft = ReadMarginGroup(p1, 17);
    }
    r = 1;
  }
  if (r >= n) return c;

  const std::string& pr = params[r];
  if (pr.size() == 2 && pr[0] == '/' && IsBatchLetter(pr[1])) {
    c.RunMode = pr[1];
    if (c.RunMode != '#') {
      if (r + 1 >= n) {
        // A batch letter with nothing after it starts interactively.
        c.RunMode = ' ';
      } else {
        ++r;
        const size_t first = r;
        input = params[r];
        rejoin();
        if (!exists(AbsolutePath(input, cwd))) {
          // A missing input stays a batch run, which reports it and ends
          // with status 1: a window would wait for an unattended caller.
          r = first;
          input = params[r];
        }
        c.CurrentFileName = AbsolutePath(input, cwd);
        if (r + 1 < n) {
          ++r;
          std::string out = params[r];
          // An output need not exist yet, so no test can find its end; everything left belongs to
          // it.
          while (r + 1 < n) {
            ++r;
            out += ' ';
            out += params[r];
          }
          c.OutputFileName = AbsolutePath(out, cwd);
        }
      }
    }
    return c;
  }

  auto commentConversion = [&] {
    c.RunMode = '!';
    inputTaken = true;
    if (r + 1 < n) {
      ++r;
      input = params[r];
    }
  };
  if (pr == "/n") {
    if (r + 1 < n) {
      ++r;
      if (params[r] == "/!" || params[r] == "/c") {
        commentConversion();
      } else {
        input = params[r];
        inputTaken = true;
      }
    }
  } else if (pr == "/!" || pr == "/c") {
    commentConversion();
  } else {
    input = pr;
    inputTaken = true;
  }
  if (inputTaken && !input.empty()) rejoin();
  c.CurrentFileName = AbsolutePath(input, cwd);

  // Here the output is a single parameter, unlike the batch form.
  if (c.RunMode == '!' && r + 1 < n) {
    ++r;
    c.OutputFileName = AbsolutePath(params[r], cwd);
  }
  return c;
}

}  // namespace kv
