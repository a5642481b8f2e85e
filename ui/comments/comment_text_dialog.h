// "Comment text": the text of a text comment with its font and character
// set. The text box is Unicode whatever the locale; the template holds the
// text in the code page of its character set, so the text is decoded when
// the dialog opens and encoded again on OK (double-byte sets made full
// width where a text mixes widths). Results: 1 OK, 2 Cancel.
#pragma once

#include <QDialog>
#include <string>

#include "comments/comment_records.h"

class QComboBox;
class QPlainTextEdit;

namespace kv {

class TFontCharsetComboBox;
class TRadioGroup;

// The text as the template stores it: wide text (lines joined by "\n") in
// the code page of the character set, CR LF between lines; charset 128
// text that holds a double-byte character has its single-byte characters
// made full width, 129, 134 and 136 text is made full width.
std::string EncodeCommentText(const std::u16string& text, uint8_t charset);
// The template's text as wide text with "\n" between lines.
std::u16string DecodeCommentText(const std::string& text, uint8_t charset);

class TComTxtInputForm : public QDialog {
  Q_OBJECT
 public:
  TComTxtInputForm(ComTxtDatatyp& textTemplate, QWidget* parent = nullptr);

  // Selects the template's font and charset when listed and shows its text.
  void FormShow();
  void ButtonOKClick();
  void ButtonCancelClick() { done(2); }
  void reject() override { done(2); }
  int Execute();
  // A typed text that names an entry in other letter case selects it.
  void cmbChange(QComboBox* combo);
  // Lists the font's charsets and selects the first Shift-JIS entry.
  void cmbFontNameClick();
  // The selected charset, or 0 when none is.
  int SelectedCharset() const;

  QComboBox* cmbFontName;
  TFontCharsetComboBox* cmbFontCharset;
  QPlainTextEdit* TextBox;
  TRadioGroup* StrMode;

 private:
  ComTxtDatatyp& template_;
};

}  // namespace kv
