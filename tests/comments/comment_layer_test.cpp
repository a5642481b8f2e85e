// The comment layer in the program: the store in the program context, the
// reset before an open, the layers shown per page and the turn of the
// comments with the drawing.
#include "comments/comment_layer.h"

#include <gtest/gtest.h>

#include "comments/comment_store.h"
#include "model/drawing.h"
#include "program/program_context.h"
#include "render/drawing_window.h"

namespace {

using namespace kv;

struct TLayerFixture : ::testing::Test {
  TProgramContext program;
  TDrawing drawing;
  TCommentStore& store = InstallCommentLayer(program, drawing);
  int32_t applied = 1;

  void Turn(int32_t requested) { RotateDrawing(drawing, requested, applied); }
};

TEST_F(TLayerFixture, RotationCommandsTurnTheComments) {
  ComLinDataTyp lt;
  lt.x1 = 1000, lt.y1 = 2000, lt.x2 = 3000, lt.y2 = 2500;
  ComLinDataTyp* line;
  store.AddLineComment(nullptr, true, line, lt);
  ComFLinDataTyp pt;
  pt.surface = 2;  // horizontal hatching
  ComFLinDataTyp* poly = nullptr;
  ComPntDataTyp* point = nullptr;
  for (auto [x, y, code] : {std::tuple{0, 0, -1}, std::tuple{500, 500, -2}, std::tuple{1000, 0, 0}}) {
    ComPntDataTyp q;
    q.x = x, q.y = y, q.code = code;
    store.AddPolylinePoint(nullptr, true, point, pt, poly, q);
  }
  ComRecDataTyp rt;
  rt.xmin = -5, rt.ymin = 7, rt.xmax = 40, rt.ymax = 90;
  ComRecDataTyp* rect;
  store.AddRectangleComment(nullptr, true, rect, rt);
  const TCommentExtent extent = store.CommentExtent();

  // A deleted line turns too, so that its undo brings it back turned.
  store.DeleteLineComment(line);
  Turn(2);  // +90 degrees: (x, y) -> (-y, x)
  EXPECT_EQ(line->x1, -2000);
  EXPECT_EQ(line->y1, 1000);
  EXPECT_EQ(line->xmin, -2500);
  EXPECT_EQ(line->xmax, -2000);
  EXPECT_EQ(poly->surface, 3);  // the hatching turns with it
  EXPECT_EQ(poly->lastPoint->x, 0);
  EXPECT_EQ(poly->lastPoint->y, 1000);
  EXPECT_EQ(rect->xmin, -90);
  EXPECT_EQ(rect->ymax, 40);
  EXPECT_EQ(store.CommentExtent().width, extent.height);
  store.UndoGroup();
  EXPECT_EQ(line->deleted, 0);
  EXPECT_EQ(line->x2, -2500);
  EXPECT_EQ(store.CheckInvariants(), "");

  // Four quarter turns in all bring every coordinate back.
  Turn(3);
  Turn(4);
  Turn(1);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(line->x1, 1000);
  EXPECT_EQ(line->y2, 2500);
  EXPECT_EQ(line->ymin, 2000);
  EXPECT_EQ(poly->surface, 2);
  EXPECT_EQ(poly->firstPoint->next->x, 500);
  EXPECT_EQ(poly->xmax, 1000);
  EXPECT_EQ(rect->xmin, -5);
  EXPECT_EQ(rect->ymax, 90);
  EXPECT_EQ(store.CommentExtent().width, extent.width);
  EXPECT_EQ(store.CommentExtent().originX, extent.originX);
  EXPECT_EQ(store.CommentExtent().originY, extent.originY);
}

TEST_F(TLayerFixture, TurnedAnglesAndBitmapCodes) {
  ComFileDataTyp* root = store.CommentRoot();
  // Texts, bitmaps and macros come from the comment file; here they are
  // linked by hand.
  ComTxtDatatyp* t = root->texts.New();
  t->angle = 270;
  t->refX = 10;
  root->List(ckText).head = root->List(ckText).tail = t;
  ComBmpDatatyp* b = root->bitmaps.New();
  b->rotation = 4;
  root->List(ckBitmap).head = root->List(ckBitmap).tail = b;
  ComMacDatatyp* m = root->macros.New();
  m->angle = -90;
  m->insertX = 5;
  root->List(ckMacro).head = root->List(ckMacro).tail = m;

  Turn(2);
  EXPECT_EQ(t->angle, 0);  // 270 + 90 reaches 360
  EXPECT_EQ(t->refY, 10);
  EXPECT_EQ(b->rotation, 1);  // 4 turned by code 2
  EXPECT_EQ(m->angle, 0);
  EXPECT_EQ(m->insertY, 5);
  Turn(4);  // by 180: code 3
  EXPECT_EQ(t->angle, 180);
  EXPECT_EQ(b->rotation, 3);
  EXPECT_EQ(m->angle, 180);
}

TEST_F(TLayerFixture, PagesShowTheirLayersAndTheOpenResetsTheStore) {
  struct TCase {
    bool multiPage;
    int32_t page;
    int32_t shown;
    uint8_t layer;
  };
  for (const TCase& c : {TCase{true, 3, 1 << 2, 3}, TCase{true, 20, 1 << 19, 20}, TCase{false, 1, 0xFFFFF, 1},
                         TCase{false, 5, 0xFFFFF, 5}}) {
    SCOPED_TRACE(c.page);
    program.settings.CommentLayerShown = 0;  // the settings default hides every layer
    ShowCommentLayersOfPage(program.settings, c.page, c.multiPage);
    EXPECT_EQ(program.settings.CommentLayerShown, c.shown);
    EXPECT_EQ(program.settings.LineCommentLayerInForce, c.layer);
    EXPECT_EQ(program.settings.BitmapCommentLayerInForce, c.layer);
  }
  // SelectPage goes through the installed call.
  program.settings.CommentLayerShown = 0;
  SelectPage(drawing, 1);
  EXPECT_EQ(program.settings.CommentLayerShown, 0xFFFFF);
  EXPECT_TRUE(store.IsLayerShown(20));

  ComRecDataTyp* r;
  store.AddRectangleComment(nullptr, true, r, ComRecDataTyp{});
  ASSERT_TRUE(program.comments.ResetCommentStore);
  program.comments.ResetCommentStore();
  TComEntityHeader* e = nullptr;
  EXPECT_EQ(store.NextComment(ckRectangle, e), nullptr);
  EXPECT_FALSE(store.CommentsModified());
  EXPECT_EQ(CommentStoreOf(program), &store);

  // ResetDisplayList empties the store only when asked to, and the undo
  // buttons hear of it.
  struct TButtons : TCommentObserver {
    int told = 0;
    void UndoRedoChanged(bool, bool) override { ++told; }
  } buttons;
  store.AddObserver(&buttons);
  store.AddRectangleComment(nullptr, true, r, ComRecDataTyp{});
  ResetDisplayList(drawing, false);
  e = nullptr;
  EXPECT_NE(store.NextComment(ckRectangle, e), nullptr);
  buttons.told = 0;
  ResetDisplayList(drawing, true);
  e = nullptr;
  EXPECT_EQ(store.NextComment(ckRectangle, e), nullptr);
  EXPECT_GE(buttons.told, 1);
  store.RemoveObserver(&buttons);
}

}  // namespace
