// The questions the comment-file commands ask of the desktop. The main
// window installs the desktop's (DesktopCommentQuestions); tests answer
// them; an empty question is never asked (its safe answer is taken).
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kv {

struct TSaveDialogRequest;

// The answers of the save question: No for 7, Yes for 1 (saved), Cancel
// for 2.
enum class TSaveAnswer { Yes, No, Cancel };

struct TCommentQuestions {
  // A warning with No, OK and Cancel: Yes stands for OK.
  std::function<TSaveAnswer(QWidget* parent, const QString& text)> NoOkCancel;
  // A warning with Yes and No; true for Yes.
  std::function<bool(QWidget* parent, const QString& text)> YesNo;
  // The same with No as the default button (Return keeps the file); YesNo
  // stands in where it is not set.
  std::function<bool(QWidget* parent, const QString& text)> YesNoDefaultNo;
  // A save dialog; empty when cancelled.
  std::function<QString(QWidget* parent, const TSaveDialogRequest& request)> SaveFileName;
};

// The desktop's message boxes and save dialog.
TCommentQuestions DesktopCommentQuestions();

}  // namespace kv
