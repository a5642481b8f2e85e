// Helpers of the converter tests: small PDF files written by the test
// itself, and tracemill run as a child with its output captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

struct TPdfPage {
  double width = 612, height = 792;
  int rotate = 0;
  std::string content;  // empty: a box, a curve and a line of text
};

// A PDF of these objects, numbered from 1 (object 1 the catalog), with its
// cross-reference table.
inline std::string PdfOfObjects(const std::vector<std::string>& objs) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A PDF with one Helvetica font (or the font dictionary given); every
// page's default content names the page.
inline std::string MakePdf(const std::vector<TPdfPage>& pages, const std::string& baseFont = "Helvetica",
                           const std::string& fontDictionary = "") {
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  const size_t font = 3 + 2 * pages.size();
  for (size_t i = 0; i < pages.size(); ++i) {
    std::ostringstream page;
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << pages[i].width << " " << pages[i].height
         << "] /Rotate " << pages[i].rotate << " /Contents " << 4 + 2 * i
         << " 0 R /Resources << /Font << /F1 " << font << " 0 R >> >> >>";
    objs.push_back(page.str());
    std::string s = pages[i].content;
    if (s.empty())
      s = "0 0 1 rg 72 72 200 100 re f 1 0 0 RG 4 w 72 300 m 300 400 l 400 300 500 500 300 600 c S "
          "BT /F1 24 Tf 72 700 Td (Page " +
          std::to_string(i + 1) + " Hello) Tj ET";
    objs.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
  }
  objs.push_back(fontDictionary.empty() ? "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>"
                                        : fontDictionary);
  return PdfOfObjects(objs);
}

inline std::vector<TPdfPage> Pages(int n) { return std::vector<TPdfPage>(size_t(n)); }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// An SVG document with the size attributes of its root taken out (empty
// when the root lacks one of them): for comparing the rest of the text, or
// for giving the root another size.
inline std::string WithoutRootSize(std::string svg) {
  const size_t root = svg.find("<svg ");
  const size_t end = root == std::string::npos ? root : svg.find('>', root);
  if (end == std::string::npos) return {};
  for (const char* attribute : {" width=\"", " height=\"", " viewBox=\""}) {
    const size_t at = svg.find(attribute, root);
    if (at == std::string::npos || at > end) return {};
    const size_t close = svg.find('"', at + std::string(attribute).size());
    svg.erase(at, close + 1 - at);
  }
  return svg;
}

// A child started with stdout and stderr in files.
struct TChild {
  pid_t pid = -1;
  std::string out, err;  // paths of the captured streams
  // The exit status's low 8 bits; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stdout() const { return ReadBytes(out); }
  std::string Stderr() const { return ReadBytes(err); }
};

inline TChild Start(const std::vector<std::string>& args, const std::string& captureBase,
                    const std::vector<std::string>& extraEnv = {}) {
  TChild c;
  c.out = captureBase + ".out";
  c.err = captureBase + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string one = *e;
    bool replaced = false;
    for (const std::string& x : extraEnv)
      replaced |= one.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(one);
  }
  for (const std::string& e : extraEnv) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

}  // namespace kvtest
