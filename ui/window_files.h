// The files the window has open, and the one owner of what a save or an
// export of the window writes: while a TWindowFiles is in force, no writer
// of the program replaces one of them, except the name the user chose and
// confirmed in its own words.
#pragma once

#include <string>
#include <vector>

#include "platform/file_util.h"

namespace kv {

struct TProgramState;

// The files the window has open: the drawing and the archive it came from,
// the member extracted from it, its comment file, and every file its open
// read (images it refers to, comment files).
std::vector<std::string> WindowOpenFiles(const TProgramState& program);

// The open file that `name` is, however spelled (the same file, or a link
// to it); "" when none.
std::string OpenFileAt(const TProgramState& program, const std::string& name);

// The question for a chosen name that is a file the window has open, after
// the name: the drawing, its comment file, or another file the drawing
// reads.
constexpr char kOverwriteOpenDrawingQuestion[] = " is the drawing that is open ! Do overwrite it ?";
constexpr char kOverwriteOpenCommentsQuestion[] =
    " is the comment file of the drawing that is open ! Do overwrite it ?";
constexpr char kOverwriteOpenReadQuestion[] = " is a file the drawing that is open reads ! Do overwrite it ?";

// How an open file a chosen name meets is asked about: the drawing, its
// comment file, or another file the drawing reads.
enum class TOpenFileKind { None, Drawing, Comments, ReadByDrawing };
TOpenFileKind OpenFileKindAt(const TProgramState& program, const std::string& name);
// The words after the name of the question for a chosen name that is an
// open file ("" for None).
const char* OpenFileQuestionWords(TOpenFileKind kind);

class TWindowFiles {
 public:
  // `typed`: the name the user chose (and confirmed where it is an open
  // file); it is written as chosen.
  TWindowFiles(const TProgramState& program, const std::string& typed);
  TWindowFiles(const TWindowFiles&) = delete;
  TWindowFiles& operator=(const TWindowFiles&) = delete;
  void SetTyped(const std::string& typed) { files_.SetTyped(typed); }
  // The first of `names` (made beside the chosen one: pages, images) that
  // is an open file, reported with both names; true when there is one:
  // nothing may be written.
  bool RefuseNames(const TProgramState& program, const std::vector<std::string>& names);
  TRunFiles& files() { return files_; }

 private:
  TRunFiles files_;
};

}  // namespace kv
