// "Property Information": a modeless window that lists the properties of
// the selected comments one at a time as plain text (see
// ui/comment_info_text.h for the text). It only reads the comment store.
#pragma once

#include <QDialog>
#include <functional>

#include "comments/comment_info_text.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TCommentStore;
struct TProgramContext;

class TReqComLinPntForm : public QDialog {
  Q_OBJECT
 public:
  TReqComLinPntForm(TProgramContext& context, QWidget* parent = nullptr);

  // The store whose selection is walked; nil reports "Data end !" at once.
  void SetStore(TCommentStore* store) { store_ = store; }
  // The comment property dialog's captions as it shows them now; until it
  // provides them the design captions are used.
  std::function<TComInfoCaptions()> Captions;

  // Clears the memo and starts with the first selected comment.
  void FormShow();
  // Appends the next selected comment of a checked kind, or reports
  // "Data end !" and starts over with the next request.
  void Next();
  void ButtonNextClick() { Next(); }
  void ButtonOKClick();
  // Places the memo and the buttons for the form's size.
  void FormResize();
  // Appends the block of a comment and an empty line.
  void DispData(uint8_t kind, const TComEntityHeader& e);

  QPlainTextEdit* Memo1 = nullptr;
  QCheckBox* CheckLin = nullptr;
  QCheckBox* CheckRec = nullptr;
  QCheckBox* CheckTxt = nullptr;
  QCheckBox* CheckBmp = nullptr;
  QCheckBox* CheckMac = nullptr;
  QPushButton* ButtonNext = nullptr;
  QPushButton* ButtonOK = nullptr;
  // Selection entries visited since the last start, skipped ones included.
  int Counter = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool KindShown(uint8_t kind) const;

  TProgramContext& context_;
  TCommentStore* store_ = nullptr;
  TComEntityHeader* current_ = nullptr;
};

}  // namespace kv
