// The property information window: the walk over the selection with its
// filters (its text: tests/comments/comment_info_text_test.cpp).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "comments/comment_store.h"
#include "dialog_support.h"
#include "program/color_index.h"
#include "ui/comments/comment_info_dialog.h"

namespace {

TEST(PropertyInformationForm, WalksTheSelectionWithItsFilters) {
  kvtest::TDialogFixture f;
  kv::TCommentStore store;
  store.InitCommentStore();
  kv::ComRecDataTyp tr;
  tr.xmax = 10000;
  tr.ymax = 20000;
  kv::ComRecDataTyp* rect = nullptr;
  store.AddRectangleComment(store.CommentRoot(), false, rect, tr);
  kv::ComLinDataTyp tl;
  tl.x2 = 5000;
  kv::ComLinDataTyp* line = nullptr;
  store.AddLineComment(store.CommentRoot(), false, line, tl);
  store.AddToSelection(false, kv::ckRectangle, rect);
  store.AddToSelection(false, kv::ckLine, line);

  kv::TReqComLinPntForm form(f.program);
  form.SetStore(&store);
  form.CheckRec->setChecked(false);
  form.FormShow();
  // The rectangle is skipped but counted: the line is the second entry.
  EXPECT_TRUE(form.Memo1->toPlainText().startsWith("*2 <Line1>")) << form.Memo1->toPlainText().toStdString();
  EXPECT_TRUE(f.sink.messages.empty());
  form.ButtonNextClick();
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Data end !"});
  // The next request starts over.
  form.CheckRec->setChecked(true);
  form.ButtonNextClick();
  EXPECT_TRUE(form.Memo1->toPlainText().contains("*1 <Rectangle>"));

  // Everything filtered out: each request walks all and ends.
  for (QCheckBox* c : {form.CheckLin, form.CheckRec, form.CheckTxt, form.CheckBmp, form.CheckMac})
    c->setChecked(false);
  f.sink.messages.clear();
  form.FormShow();
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Data end !"});
  EXPECT_EQ(form.Counter, 0);

  form.resize(600, 500);
  form.FormResize();
  EXPECT_EQ(form.Memo1->height(), 500 - 104);
  EXPECT_EQ(form.Memo1->width(), 600 - 27);
  EXPECT_EQ(form.ButtonNext->pos(), QPoint(600 - 198, 500 - 68));
  EXPECT_EQ(form.ButtonOK->pos(), QPoint(600 - 105, 500 - 68));
  form.ButtonOKClick();
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

}  // namespace
