#include "converter/swf_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "converter/kit/kit.h"
#include "converter/render_pages.h"
#include "platform/process.h"

namespace kv {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FileHead(const std::string& path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string head(size, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(in.gcount()));
  return head;
}

bool IsPostScript(const std::string& path) { return FileHead(path, 2) == "%!"; }

// The "%%Pages: N" comment of a PostScript file's header.
int PostScriptPageCount(const std::string& path) {
  const std::string head = FileHead(path, 64 * 1024);
  for (std::size_t at = 0; (at = head.find("%%Pages:", at)) != std::string::npos; at += 8) {
    if (at != 0 && head[at - 1] != '\n' && head[at - 1] != '\r') continue;
    const int n = std::atoi(head.c_str() + at + 8);  // "(atend)" reads as 0
    if (n > 0) return n;
  }
  return 0;
}

// One run of the tool: the option words, then the rest.
int RunTool(const std::string& tool, const std::vector<std::string>& options,
            std::initializer_list<std::string> rest) {
  std::vector<std::string> argv;
  argv.reserve(options.size() + rest.size() + 1);
  argv.push_back(tool);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), rest.begin(), rest.end());
  std::string output;
  int code = RunProcessCaptured(argv, output);
  if (const int sig = ProcessSignalOf(code)) {
    // Ended by a signal: named, and the status a shell gives such a child.
    std::fprintf(stderr, "The SWF tool \"%s\" was ended by signal %d (%s).\n", tool.c_str(), sig,
                 strsignal(sig));
    code = 128 + sig;
  }
  // The tool says why it failed, and which pages it could not draw, on its
  // standard error: passed on to ours.
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + at, end - at);
    if (code != 0 || line.rfind("flarnet: ", 0) == 0)
      std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    at = end + 1;
  }
  return code;
}

}  // namespace

std::string SwfToolPath() { return ProgramFolder() + "/flarnet.dll"; }

std::vector<std::string> SplitOptionText(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      word += '"';
      inWord = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty word
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

namespace {

// The pages of a PDF or PostScript file; false (count 0) when the PDF
// library cannot open it.
bool CountPages(const std::string& path, int& count) {
  count = 0;
  if (IsPostScript(path)) {
    count = PostScriptPageCount(path);
    return true;
  }
  TKitDocument* doc = KitOpenDocument(path);
  if (!doc) return false;
  count = KitPageCount(doc);
  KitCloseDocument(doc);
  return true;
}

}  // namespace

int GetFilePageCount(const std::string& path) {
  int n = 0;
  CountPages(path, n);
  return n;
}

int ConvertToSwf(const std::string& input, const std::string& output, int first, int last,
                 const std::string& swfOptions, bool burst, const std::string& tool) {
  if (!IsExecutableFile(tool)) return kSwfToolMissing;
  if (access(input.c_str(), F_OK) != 0) return kSwfInputMissing;
  const std::vector<std::string> options = SplitOptionText(swfOptions);
  const std::string in = FileArgument(input), out = FileArgument(output);
  if (!burst) {
    if (first != 0 || last != 0)
      return RunTool(tool, options,
                     {"-p", std::to_string(first) + "-" + std::to_string(last), in, "-o", out});
    return RunTool(tool, options, {in, "-o", out});
  }
  // An input the PDF library cannot open writes nothing: no success.
  int count = 0;
  if (!CountPages(input, count)) return kSwfInputMissing;
  // A document without a page writes no file: no success.
  if (count <= 0) {
    NoPageWritten(input, kNoReadablePage);
    return kSwfInputMissing;
  }
  const TPathParts parts = SplitPath(output);
  // A page whose run failed fails the whole run: its status, not the last
  // page's, and the pages are named.
  int code = 0;
  std::string failed;
  for (int page = 1; page <= count; ++page) {
    std::printf("Converting page %d of %d...\n", page, count);
    std::fflush(stdout);
    char number[16];
    std::snprintf(number, sizeof number, "%04d", page);
    const std::string pageOut = parts.folder + parts.name + number + parts.ext;
    const int pageCode =
        RunTool(tool, options, {"-p", std::to_string(page), in, "-o", FileArgument(pageOut)});
    if (pageCode != 0) {
      if (code == 0) code = pageCode;
      failed += (failed.empty() ? "" : ", ") + std::to_string(page);
    }
  }
  if (!failed.empty())
    std::fprintf(stderr, "Page%s %s of \"%s\" could not be written (status %d).\n",
                 failed.find(',') == std::string::npos ? "" : "s", failed.c_str(), input.c_str(), code);
  return code;
}

}  // namespace kv
