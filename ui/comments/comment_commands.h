// The comment file of the open drawing in the program: the save question
// asked before the drawing goes, the File menu's "Save comment(&S)" and
// "Save comment as new name(&A)..." commands, the write itself, and the
// comment clipboard on the system clipboard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/comments/comment_questions.h"
#include "ui/program_state.h"

class QAction;
class QMenu;
class QWidget;

namespace kv {

class TCommentStore;

constexpr char kSaveChangedQuestion[] = "Comment is changed. Save it \xEF\xBC\x9F";
constexpr char kCommentMimeType[] = "application/x-korvanecom1";

// Asks whether changed comments are saved: No without asking when nothing
// changed or the run is unattended. On OK the comments are written to the
// drawing's comment file (for a drawing that is no comment file, with the
// extent of the drawing inset by 20 plotter units); a failed write is
// reported and hands over to the save-as command, and when that is
// cancelled too the answer is Cancel (the caller keeps the drawing).
TSaveAnswer QuerySaveComment(TProgramState& p, QWidget* parent = nullptr);

// Writes the store to a comment file, the comments turned back from the
// drawing's rotation: 0, or the comment file's error code.
// `alsoWritten`, when given, gets the files the save wrote besides `path`
// (the previous comment file kept as its backup).
int WriteCommentFile(TProgramState& p, const std::string& path,
                     std::vector<std::string>* alsoWritten = nullptr);
// The question before a save over the comment file read or written last,
// when another program or instance has changed it since.
inline constexpr char kCommentFileChangedQuestion[] =
    " was changed by another program since it was read ! Do overwrite it ?";
// True when `path` may be written: it is not the stamped file, it stands
// as it was, or the user said Yes (No is the default).
bool ConfirmCommentFileUnchanged(TProgramState& p, QWidget* parent, const std::string& path);

// "Save comment(&S)": the drawing's comment file; a failure is reported,
// success clears the modified flag. 0 or the error code.
int ComSaveItemClick(TProgramState& p, QWidget* parent = nullptr);
// "Save comment as new name(&A)...": the save dialog until a write
// succeeds (true) or the user stops (false). The modified flag stays.
bool ComSaveNameItemClick(TProgramState& p, QWidget* parent = nullptr);

// The two File menu entries, "Save comment(&S)" enabled while the comments
// are modified. Returns them.
struct TCommentFileActions {
  QAction* save = nullptr;
  QAction* saveAs = nullptr;
};
TCommentFileActions AddCommentFileCommands(TProgramState& p, QMenu* file, QWidget* parent,
                                           std::function<void()> endTool = {});

// The clipboard: the selection copied in the comment format (the
// clipboard then holds only it), pasted back, and whether it holds the
// format (for enabling Paste).
void CopyCommentsToClipboard(TCommentStore& store);
// 0, or 100 when the data ended early (reported; what was pasted stays).
int PasteCommentsFromClipboard(TProgramState& p);
bool ClipboardHasComments();

}  // namespace kv
