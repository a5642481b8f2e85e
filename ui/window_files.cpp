#include "ui/window_files.h"

#include <filesystem>

#include "program/error_report.h"
#include "program/file_names.h"
#include "ui/program_state.h"

namespace kv {

std::vector<std::string> WindowOpenFiles(const TProgramState& p) {
  std::vector<std::string> files;
  auto add = [&files](const std::string& path) {
    if (!path.empty()) files.push_back(path);
  };
  add(p.CurrentFileName);
  add(p.ArchiveFileName);
  add(p.ExtractedMemberPath);
  add(p.open.CommentFileName);
  if (!p.CurrentFileName.empty()) add(ReplaceFileExtension(p.CurrentFileName, ".cmt"));
  if (!p.ArchiveFileName.empty()) add(ReplaceFileExtension(p.ArchiveFileName, ".cmt"));
  if (p.drawing)
    for (const std::string& f : p.drawing->SourceFiles) add(f);
  return files;
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string OpenFileAt(const TProgramState& program, const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& f : WindowOpenFiles(program))
    if (SameFile(name, f)) return f;
  return {};
}

TOpenFileKind OpenFileKindAt(const TProgramState& p, const std::string& name) {
  const std::string open = OpenFileAt(p, name);
  if (open.empty()) return TOpenFileKind::None;
  for (const std::string& drawing : {p.CurrentFileName, p.ArchiveFileName})
    if (!drawing.empty() && SameFile(name, drawing)) return TOpenFileKind::Drawing;
  for (const std::string& drawing : {p.CurrentFileName, p.ArchiveFileName})
    if (!drawing.empty() && SameFile(name, ReplaceFileExtension(drawing, ".cmt")))
      return TOpenFileKind::Comments;
  if (!p.open.CommentFileName.empty() && SameFile(name, p.open.CommentFileName))
    return TOpenFileKind::Comments;
  return TOpenFileKind::ReadByDrawing;
}

const char* OpenFileQuestionWords(TOpenFileKind kind) {
  switch (kind) {
    case TOpenFileKind::Drawing: return kOverwriteOpenDrawingQuestion;
    case TOpenFileKind::Comments: return kOverwriteOpenCommentsQuestion;
    case TOpenFileKind::ReadByDrawing: return kOverwriteOpenReadQuestion;
    case TOpenFileKind::None: break;
  }
  return "";
}

TWindowFiles::TWindowFiles(const TProgramState& program, const std::string& typed) {
  for (const std::string& f : WindowOpenFiles(program)) files_.AddRead(f);
  files_.SetTyped(typed);
}

bool TWindowFiles::RefuseNames(const TProgramState& program, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string open = files_.ReadFileAt(name);
    if (open.empty()) continue;
    const std::string which =
        open == name ? "which is a file that is open" : "which is " + open + ", a file that is open";
    ReportError(program.run,
                "This output would write " + name + ", " + which +
                    "; nothing is written. Give another output name, or export to another folder.");
    return true;
  }
  return false;
}

}  // namespace kv
