#include "ui/parameter_editor.h"

#include <cstdlib>
#include <sstream>

#include "platform/process.h"

namespace kv {

namespace {

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> EditorCommands(const std::string& path, const char* visual,
                                                     const char* editor) {
  std::vector<std::vector<std::string>> out;
  const std::string file = FileArgument(path);
  if (std::vector<std::string> v = Words(visual); !v.empty()) {
    v.push_back(file);
    out.push_back(v);
  }
  if (std::vector<std::string> e = Words(editor); !e.empty()) {
    std::vector<std::string> t{"x-terminal-emulator", "-e"};
    t.insert(t.end(), e.begin(), e.end());
    t.push_back(file);
    out.push_back(t);
  }
  // Desktop editors that stay in the foreground until their window closes.
  out.push_back({"gnome-text-editor", "--standalone", file});
  out.push_back({"gedit", "--standalone", "--wait", file});
  out.push_back({"kate", "--block", file});
  out.push_back({"mousepad", "--disable-server", file});
  out.push_back({"xed", "--standalone", file});
  return out;
}

bool EditParameterFile(const std::string& path) {
  for (const std::vector<std::string>& argv :
       EditorCommands(path, std::getenv("VISUAL"), std::getenv("EDITOR")))
    if (RunIndependentProgramAndWait(argv) != -1) return true;
  return false;
}

}  // namespace kv
