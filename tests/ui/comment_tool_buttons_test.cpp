// The "Comment Tool" toolbar and the Comment menu's tool selectors on a
// started main window with two drawing windows: every button and every
// menu item pressed and pressed again (tool mode, start step, check marks,
// the other buttons, the cursors of both windows), the properties question
// and its pages, the file loops of bitmaps and macros, the dialogs whose
// values reach the tools, and comments drawn with real mouse events by
// tools started from their buttons.
#include "ui/comments/comment_tool_buttons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "comments/comment_dimension_record.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/dimension_dialog.h"
#include "ui/dialogs/radio_group.h"
#include "ui/windows/drawing_widget.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;
using namespace kv;

// An L of two lines, (0, 0)-(4000, 0)-(4000, 3000) in plotter units.
constexpr char kDrawing[] = "IN;SP1;PU0,0;PD4000,0,4000,3000;";

// Runs inside the fixture's initialiser for w, so the drawing exists on disk before the window
// that opens it is started.
std::string WriteDrawing(const TUiHome& home) {
  const std::string path = home.root() + "/buttons.hgl";
  kvtest::WriteText(path, kDrawing);
  return path;
}

// Members are built in the order written, and that order matters: home must exist before w, whose
// initialiser writes the drawing into it, and the references below reach into the started window.
// They are destroyed in reverse, so the window goes before its home. Each test builds its own
// fixture, so settings changed in one case do not reach the next.
struct TButtonsFixture {
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home)}};
  kvtest::TRecordingSink sink;
  TKorvane2Widget* d = nullptr;
  TKorvane2Widget* d2 = nullptr;
  // findChild gives null when there is no such child, so this line relies on the started window
  // having made its tool buttons already.
  TComToolButtons& buttons = *w.window->findChild<TComToolButtons*>();
  TDrawingTools& tools = w.window->Tools();
  TProgramState& p = *w.program;
  TInputState& in = w.program->Input;
  TCommentStore& store = *CommentStoreOf(*w.program);
  std::string image;
  int inputDialogs = 0, propertyDialogs = 0;
  // What the property dialog does before its answer (OK by default).
  std::function<int(TSetComPrpForm&)> propertyAnswer;

  TButtonsFixture() {
    p.run.MessageSink = &sink;
    d = w.window->DrawingWindow(1);
    d2 = w.window->NewDrawingWindow();
    d2->DisAllClick();
    // Back to the first window, at a known size.
    d->parentWidget()->setFocus();
    w.window->DrawingWindowActivated(1);
    // The parent's size less the widget's is the frame around it, and that frame is added to the
    // wanted size. With a parent of 620 x 440 and a widget of 600 x 400 the frame is 20 x 40, so
    // the parent becomes 621 x 441 and the widget 601 x 401. The new size may arrive only with
    // later events, hence the wait.
    d->parentWidget()->resize(d->parentWidget()->size() - d->size() + QSize(601, 401));
    kvtest::WaitFor([this] { return d->width() == 601 && d->height() == 401; });
    d->DisAllClick();
    // A bitmap the bitmap tool can place.
    image = home.root() + "/mark.png";
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // 3937 dots per metre are 100 dots per inch (3937 * 0.0254 = 99.9998). The size expected of
    // the placed bitmap in AMissingBitmapIsReportedThenItsPageIsShown rests on this.
    picture.setDotsPerMeterX(3937);
    picture.setDotsPerMeterY(3937);
    picture.save(QString::fromStdString(image));
    // Adds png to the listed types, so that mark.png can be taken by its name. The list is
    // extended, not replaced.
    p.settings.ExtensionLists[1] += ";png";
    p.settings.BitmapFileName = image;
    // A group made in the program is a loaded record.
    store.NewCommentFileRecord()->name = "*1";
    // Names the record just made, so the macro tool can start without a question.
    // AGroupMacroIsTakenOnlyWhileLoaded changes it to "*2", which has no record.
    p.settings.MacroFileName = "*1";
    // The hooks stand in for showing a dialog to a user: each fills the form with FormShow,
    // presses a button by calling its handler and returns the result, 1 for OK and 2 for Cancel. A
    // test that assigns its own hook replaces this one whole, FormShow and counting included.
    buttons.RunDialog = [this](TCommentInputDialog& dialog) {
      ++inputDialogs;
      dialog.FormShow();
      dialog.ButtonOKClick();
      return dialog.result();
    };
    buttons.RunPropertyDialog = [this](TSetComPrpForm& form) {
      ++propertyDialogs;
      form.FormShow();
      // A propertyAnswer takes over the whole reply: it has to call ButtonOKClick itself if the
      // form's values are to be stored, and its return value is what the caller sees. Returning 2
      // without that call acts as Cancel.
      if (propertyAnswer) return propertyAnswer(form);
      form.ButtonOKClick();
      return 1;
    };
    buttons.RunDimDialog = [this](TComDimInputForm& form) {
      ++inputDialogs;
      form.FormShow();
      // With the macro box off, the parts of a dimension are separate line and text comments,
      // which ToolsStartedFromTheirButtonsDrawComments counts.
      form.CheckBoxMacro->setChecked(false);
      // No OK is pressed here: result() is read straight after, so choosing the kind of dimension
      // is also what ends this dialog.
      form.DimensionButton(dkHorizontal, 1);
      return form.result();
    };
    // Answers the text tool's question with "AB" and 1 for OK, so a text comment can be placed by
    // a single click.
    tools.TextDialog = [](ComTxtDatatyp& t) {
      t.text = std::make_shared<const std::string>("AB");
      return 1;
    };
  }
  ~TButtonsFixture() {
    // Comments drawn by a test leave the store modified; the mark is cleared while the window
    // still exists.
    store.SetCommentModified(false);
    // sink is declared after w and so is destroyed before it. The program must lose its pointer
    // first, or a message sent while the window closes would go to a dead object.
    p.run.MessageSink = nullptr;
  }

  QAction* Button(const char* name) { return buttons.Button(QString::fromLatin1(name)); }
  QAction* Item(const char* name) { return buttons.MenuItem(QString::fromLatin1(name)); }
  // Gives a list and not a single name, so that a button wrongly left down beside the right one
  // makes the comparison fail.
  std::vector<QString> Down() const {
    std::vector<QString> v;
    for (QAction* a : buttons.Group()->actions())
      if (a->isChecked()) v.push_back(a->objectName());
    return v;
  }
  // Only the menu's tool selectors are wanted. The prefix "Com" keeps out actions named
  // "Button...", and ComToolDisplay is left out because its check mark tells whether the toolbar
  // is shown, not which tool runs.
  std::vector<QString> CheckedItems() {
    std::vector<QString> v;
    for (QAction* a : buttons.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
      if (a->objectName().startsWith("Com") && a->objectName() != "ComToolDisplay" && a->isChecked())
        v.push_back(a->objectName());
    return v;
  }
  // Turns a position in comment coordinates into a pixel of the first window. The result is a
  // whole pixel, so a comment drawn through it lies only near the numbers given; the tests below
  // compare attributes and counts, not drawn positions.
  QPoint At(double x, double y) const { return kvtest::ClientPointOfComment(d, x, y); }
  void Move(QPoint pt, Qt::MouseButtons held = Qt::NoButton) { kvtest::SendMouseMove(d, pt, held); }
  void ClickAt(double x, double y) { kvtest::MoveAndClick(d, At(x, y)); }
  // The cursor first moves to the start with no button held, then the press, a move with the left
  // button reported as held, and the release at the end point. A tool thus receives the same
  // sequence of events as from a real drag.
  void DragAt(double x1, double y1, double x2, double y2) {
    const QPoint a = At(x1, y1), b = At(x2, y2);
    Move(a);
    QTest::mousePress(d, Qt::LeftButton, Qt::NoModifier, a);
    Move(b, Qt::LeftButton);
    QTest::mouseRelease(d, Qt::LeftButton, Qt::NoModifier, b);
  }
  // NextComment starts from null and steps through the comments of one kind. Deleted ones are
  // still met on the way and carry a flag, so they are filtered out here. The pointers belong to
  // the store.
  std::vector<TComEntityHeader*> Live(uint8_t kind) const {
    std::vector<TComEntityHeader*> v;
    TComEntityHeader* e = nullptr;
    while (store.NextComment(kind, e))
      if (!e->deleted) v.push_back(e);
    return v;
  }
};

// mode and step are the values expected right after the press, when the fixture's hooks have
// already answered whatever dialog the tool asks first.
struct TRow {
  const char* button;
  const char* item;
  uint8_t mode;
  uint8_t step;
};

// Every tool button with its selector, tool mode and start step.
const TRow kRows[] = {
    {"ButtonSelect97", "ComSelect", tmSelect, 0},
    {"ButtonDelWinLinM1", "ComDelWinLinM1", tmSelect, 0},
    {"ButtonLine97", "ComLine", tmLine, 0},
    {"ButtonLongLine97", "ComLongLine", tmLongLine, 1},
    {"ButtonPLine97", "ComPLine", tmPLine, 0},
    {"ButtonFreeLine97", "ComFreeLine", tmFreeLine, 0},
    {"ButtonArc97", "ComArc", tmArc, 1},
    {"ButtonRPolygon97", "ComRPolygon", tmRPolygon, 1},
    {"ButtonOffSetLin", "ComOffsetLine", tmOffsetLine, 0},
    {"ButtonRect97", "ComRect", tmRect, 0},
    {"ButtonLongCir97", "ComLongCir", tmLongCir, 0},
    {"ButtonText97", "ComText", tmText, 2},
    {"ButtonBmp97", "ComBmp", tmBmp, 2},
    {"ButtonMac97", "ComMac", tmMac, 2},
    {"ButtonDim97", "ComDim", tmDim, 1},
    {"ButtonEditFLin297", "ComEditFLin2", tmEditFLin2, 0},
    {"ButtonChgLinR97", "ComChgLinR", tmChgLinR, 0},
    {"ButtonTrim97", "ComTrim", tmTrim, 1},
    {"ButtonConnect97", "ComConnect", tmConnect, 1},
};

TEST(CommentToolButtons, EveryButtonAndMenuItemPressesAndReleasesItsTool) {
  TButtonsFixture f;
  // Ties the table to the toolbar: a tool button added to the group without a row in kRows stops
  // the test here.
  ASSERT_EQ(f.buttons.Group()->actions().size(), qsizetype(std::size(kRows)));
  for (const bool byMenu : {false, true}) {
    for (const TRow& r : kRows) {
      SCOPED_TRACE(std::string(byMenu ? r.item : r.button));
      QAction* press = byMenu ? f.Item(r.item) : f.Button(r.button);
      ASSERT_NE(press, nullptr);
      // Another tool runs: pressing this button releases its button.
      const bool trim = r.button == std::string("ButtonTrim97");
      // The helper tool must differ from the one under test, since a second press of the same
      // button would release it. Trim serves for every row but its own, where Line takes its
      // place.
      f.Button(trim ? "ButtonLine97" : "ButtonTrim97")->trigger();
      ASSERT_EQ(f.in.ToolMode, trim ? tmLine : tmTrim);
      press->trigger();
      EXPECT_EQ(f.in.ToolMode, r.mode);
      EXPECT_EQ(f.in.ToolStep, r.step);
      // Two rows share tmSelect, so the mode alone cannot tell them apart; the flag is set for
      // ComDelWinLinM1 and clear for every other row.
      EXPECT_EQ(f.tools.state.DeleteInArea, r.mode == tmSelect && r.item == std::string("ComDelWinLinM1"));
      // Comparing with a list of exactly one name also proves that the helper tool's button came
      // up. The menu's check marks are held to the same, whichever of the two was pressed.
      EXPECT_EQ(f.Down(), std::vector<QString>{r.button});
      EXPECT_EQ(f.CheckedItems(), std::vector<QString>{r.item});
      EXPECT_EQ(f.d->cursor().shape(), Qt::CrossCursor);
      // The second window was not the one in use, yet its cursor has to follow the tool too.
      EXPECT_EQ(f.d2->cursor().shape(), Qt::CrossCursor);
      // Pressed again: released, the tool ends.
      press->trigger();
      EXPECT_EQ(f.in.ToolMode, tmNone);
      EXPECT_FALSE(f.tools.state.DeleteInArea);
      EXPECT_TRUE(f.Down().empty());
      EXPECT_TRUE(f.CheckedItems().empty());
      EXPECT_EQ(f.d->cursor().shape(), Qt::ArrowCursor);
      EXPECT_EQ(f.d2->cursor().shape(), Qt::ArrowCursor);
    }
  }
  EXPECT_EQ(f.propertyDialogs, 0);  // "Display this Dialog at the time of input" is off
  EXPECT_TRUE(f.sink.messages.empty());
}

TEST(CommentToolButtons, TheCommentMenuAndToolbarHoldTheirItemsInOrder) {
  TButtonsFixture f;
  QMenu* comment = nullptr;
  // Menus are found by their caption, mnemonic included, so a changed caption shows up as a null
  // menu in the assertion below.
  for (QAction* a : f.w.window->menuBar()->actions())
    if (a->text() == "Comment(&C)") comment = a->menu();
  ASSERT_NE(comment, nullptr);
  QStringList names;
  // Separators are written as "-", so an item that slips into a neighbouring group fails the
  // comparison just as a wrong order does.
  for (QAction* a : comment->actions()) names << (a->isSeparator() ? QString("-") : a->objectName());
  EXPECT_EQ(names, (QStringList{"ComToolDisplay",
                                "ComDispON",
                                "-",
                                "ComSelect",
                                "ComSetPrp",
                                "-",
                                "ComLine",
                                "ComLongLine",
                                "ComPLine",
                                "ComArc",
                                "ComRPolygon",
                                "ComFreeLine",
                                "ComOffsetLine",
                                "ComRect",
                                "ComLongCir",
                                "ComText",
                                "ComBmp",
                                "ComMac",
                                "ComDim",
                                "-",
                                "ComEditFLin2",
                                "ComChgLinR",
                                "ComDelWinLinM1",
                                "ComTrim",
                                "ComConnect",
                                "ReqLinToCom",
                                "ComViewDToComD"}));
  // The toolbar: the tool buttons, each with its picture, then the
  // property button.
  QStringList buttons;
  for (QAction* a : f.w.window->findChild<QToolBar*>("ToolbarComment")->actions()) {
    buttons << a->objectName();
    EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
  }
  // One more than the table: the property button is on the toolbar but starts no tool and has no
  // row in kRows.
  ASSERT_EQ(buttons.size(), qsizetype(std::size(kRows)) + 1);
  EXPECT_EQ(buttons.front(), "ButtonSelect97");
  EXPECT_EQ(buttons.back(), "ButtonSetPrp97");
}

TEST(CommentToolButtons, EndingTheToolAnyOtherWayReleasesTheButton) {
  TButtonsFixture f;
  // Esc in the window, the popup's "Select comment(&E)", Select all.
  f.Button("ButtonTrim97")->trigger();
  // The key goes to the drawing window itself, which has to end the tool and bring the button up
  // with it.
  QTest::keyClick(f.d, Qt::Key_Escape);
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_TRUE(f.Down().empty());
  // SelectCommentClick works as a switch: the first call presses "Select comment", the second ends
  // the tool.
  f.tools.SelectCommentClick();
  EXPECT_EQ(f.Down(), std::vector<QString>{"ButtonSelect97"});
  f.tools.SelectCommentClick();
  EXPECT_EQ(f.in.ToolMode, tmNone);
  // Select all (and Ctrl+A) presses "Select comment" unless it is down.
  QTest::keyClick(f.d, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.Down(), std::vector<QString>{"ButtonSelect97"});
  f.tools.SetTool(tmNone);
  TComEditCommands& edit = *f.w.window->findChild<TComEditCommands*>();
  // Done twice because "Select all" must not work as a switch: the second time the select button
  // is already down and has to stay down.
  for (int i = 0; i < 2; ++i) {
    edit.Action("ComAllSelect")->trigger();
    EXPECT_EQ(f.in.ToolMode, tmSelect);
    EXPECT_EQ(f.Down(), std::vector<QString>{"ButtonSelect97"});
    EXPECT_EQ(f.CheckedItems(), std::vector<QString>{"ComSelect"});
  }
  // From "Delete line in selected area boundary" it switches to plain
  // selection, the flag cleared.
  f.Button("ButtonDelWinLinM1")->trigger();
  EXPECT_TRUE(f.tools.state.DeleteInArea);
  edit.Action("ComAllSelect")->trigger();
  EXPECT_FALSE(f.tools.state.DeleteInArea);
  EXPECT_EQ(f.CheckedItems(), std::vector<QString>{"ComSelect"});
  // Paste with no tool running presses it too.
  ComLinDataTyp t = LineTemplateOf(f.p.settings);
  // Only this coordinate is set; everything else comes from the settings' line template.
  t.x2 = 5000;
  ComLinDataTyp* line = nullptr;
  // The store makes the record and hands it back through line. It is then selected, since the copy
  // below works on the selection.
  f.store.AddLineComment(nullptr, true, line, t);
  f.store.AddToSelection(false, ckLine, line);
  edit.ComCopyClick(*f.d);
  // Ends the selecting tool so that the paste starts with no button down, which the assertion
  // confirms before the paste.
  f.tools.SetTool(tmNone);
  ASSERT_TRUE(f.Down().empty());
  edit.ComPastClick(*f.d);
  EXPECT_EQ(f.in.ToolMode, tmSelect);
  EXPECT_EQ(f.Down(), std::vector<QString>{"ButtonSelect97"});
  // One and not two: the copied line and its pasted copy are not both selected.
  EXPECT_EQ(f.store.SelectedCount(), 1);
}

TEST(CommentToolButtons, AKeyedPointThatClosesThePolylineReleasesItsButton) {
  TButtonsFixture f;
  // The fourth point repeats the first, and that is what closes the polyline and ends the tool
  // without any Return key.
  std::vector<std::pair<double, double>> points = {{10, 10}, {40, 10}, {40, 30}, {10, 10}};
  f.tools.KeyInDialog = [&](TXYKeyInForm& form) {
    const auto [x, y] = points.front();
    // Taking the point out of the list is also what ends the key loop below: every X key opens
    // this dialog once, so four keys use up the four points.
    points.erase(points.begin());
    // With the first choice the numbers are positions and not offsets from the last point;
    // otherwise the last pair, 10 and 10, would not land on the start.
    form.RadioGroup1->SetItemIndex(0);
    form.RadioGroup1Click();
    form.SpinFloatEditX->setValue(x);
    form.SpinFloatEditY->setValue(y);
    form.ButtonOKClick();
    return form.result();
  };
  f.Button("ButtonPLine97")->trigger();
  // The cursor is put far from the keyed points, so the polyline can close only through the values
  // from the dialog.
  f.Move(f.At(70000, 50000));
  while (!points.empty()) QTest::keyClick(f.d, Qt::Key_X);
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_TRUE(f.Down().empty());
  EXPECT_TRUE(f.CheckedItems().empty());
  EXPECT_EQ(f.Live(ckPolyline).size(), 1u);
}

// Each case answers the question raised by one button. The mode is narrowed to that button's kind
// while the form is up, and only that kind's groups are visible; afterwards the mode is back at
// its defaults and only that kind's settings have changed.
TEST(CommentToolButtons, ThePropertiesQuestionShowsTheKindsPageAndStoresOnlyItsPart) {
  struct TCase {
    const char* button;
    uint8_t mask;
  };
  const TCase cases[] = {
      {"ButtonLine97", cpmLines},      {"ButtonLongLine97", cpmLines},
      {"ButtonPLine97", cpmPolylines}, {"ButtonFreeLine97", cpmPolylines},
      {"ButtonArc97", cpmPolylines},   {"ButtonRPolygon97", cpmPolylines},
      {"ButtonRect97", cpmRectangles}, {"ButtonLongCir97", cpmLongCircles},
      {"ButtonText97", cpmTexts},      {"ButtonBmp97", cpmBitmaps},
      {"ButtonMac97", cpmMacros},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.button);
    TButtonsFixture f;
    f.p.settings.ShowCommentPropsOnInput = true;
    const uint8_t hatch = f.p.settings.HatchLineKind;
    const uint8_t lineLayer = f.p.settings.LineCommentLayerInForce;
    const uint8_t textLayer = f.p.settings.TextCommentLayerInForce;
    // The old values must differ from the ones entered below, or a setting left alone could not be
    // told from one that was stored.
    ASSERT_NE(lineLayer, 7);
    ASSERT_NE(textLayer, 8);
    ASSERT_NE(hatch, 1);
    f.propertyAnswer = [&](TSetComPrpForm& form) {
      // Checked while the dialog is up, because the mode is set for the question only and is back
      // at kComPropertyDefaults once the button's handler is done.
      EXPECT_EQ(f.p.commentProperties.ComPropertyMode, c.mask);
      EXPECT_EQ(!form.GroupLine->isHidden(), (c.mask & (cpmLines | cpmPolylines)) != 0);
      EXPECT_EQ(!form.GroupRect->isHidden(), (c.mask & (cpmRectangles | cpmLongCircles)) != 0);
      EXPECT_EQ(!form.GroupText->isHidden(), c.mask == cpmTexts);
      EXPECT_EQ(!form.GroupBmp->isHidden(), c.mask == cpmBitmaps);
      EXPECT_EQ(!form.GroupMac->isHidden(), c.mask == cpmMacros);
      // Edited: the line layer and the surface (a polyline's value).
      form.SpinLinLay->setValue(7);
      // All fields are filled in every case, those of hidden groups included, to show that OK
      // stores by kind and not by what the form holds. For the text button layer 8 is stored,
      // while layer 7 and surface 1 are dropped.
      form.ComboBoxLineSrf->setCurrentIndex(1);
      form.SpinTxtLay->setValue(8);
      form.ButtonOKClick();
      return 1;
    };
    f.Button(c.button)->trigger();
    EXPECT_EQ(f.propertyDialogs, 1);
    EXPECT_NE(f.in.ToolMode, tmNone);
    EXPECT_EQ(f.p.commentProperties.ComPropertyMode, kComPropertyDefaults);
    const bool line = (c.mask & (cpmLines | cpmPolylines)) != 0;
    EXPECT_EQ(f.p.settings.LineCommentLayerInForce, line ? 7 : lineLayer);
    // Lines and polylines share a group on the form, but the surface is stored for polylines
    // alone: ButtonLine97 takes layer 7 and leaves HatchLineKind as it was, ButtonArc97 takes
    // both.
    EXPECT_EQ(f.p.settings.HatchLineKind, c.mask == cpmPolylines ? 1 : hatch);
    EXPECT_EQ(f.p.settings.TextCommentLayerInForce, c.mask == cpmTexts ? 8 : textLayer);
    // The settings are not all: the template the tool draws from must already carry the new layer
    // when the tool starts.
    if (c.mask == cpmLines) {
      EXPECT_EQ(f.tools.state.LineTemplate.layer, 7);
    }
    if (c.mask == cpmTexts) {
      EXPECT_EQ(f.store.TextTemplate.layer, 8);
    }
    // The array counts from 0 and layers from 1, so layer 7 is entry 6. It is marked as used when
    // the tool starts, before anything is drawn, and only for the six buttons that took the layer.
    EXPECT_EQ(f.store.CommentLayerUsed[6],
              c.button == std::string("ButtonLine97") || c.button == std::string("ButtonLongLine97") ||
                      c.button == std::string("ButtonPLine97") ||
                      c.button == std::string("ButtonFreeLine97") || c.button == std::string("ButtonArc97") ||
                      c.button == std::string("ButtonRPolygon97")
                  ? 1
                  : 0);
  }
}

TEST(CommentToolButtons, TheRectanglesQuestionKeepsItsTwoBoxesAcrossACancel) {
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    TButtonsFixture f;
    f.p.settings.ShowCommentPropsOnInput = true;
    f.p.settings.RectCommentToLines = 0;
    f.p.settings.RectCommentClickMode = 0;
    f.propertyAnswer = [&](TSetComPrpForm& form) {
      // These two boxes belong to the rectangle's question and have to be visible while it is
      // asked.
      EXPECT_FALSE(form.CheckBoxToLine->isHidden());
      EXPECT_FALSE(form.CheckBoxClickMode->isHidden());
      form.CheckBoxToLine->setChecked(true);
      form.CheckBoxClickMode->setChecked(true);
      // Leaves with both boxes ticked but without OK, so the ticks must not reach the settings and
      // the tool must not start.
      if (!ok) return 2;
      form.ButtonOKClick();
      return 1;
    };
    f.Button("ButtonRect97")->trigger();
    EXPECT_EQ(f.p.settings.RectCommentToLines, ok ? 1 : 0);
    EXPECT_EQ(f.p.settings.RectCommentClickMode, ok ? 1 : 0);
    EXPECT_EQ(f.in.ToolMode, ok ? tmRect : tmNone);
    EXPECT_EQ(f.Down().empty(), !ok);
    // In click input mode the rectangle waits for its first click.
    EXPECT_EQ(f.in.ToolStep, ok ? 1 : 0);
    // The tool works from its own copies of the two settings, which have to be taken after the
    // dialog is answered and stay clear when it is cancelled.
    EXPECT_EQ(f.tools.state.RectClickInput, ok);
    EXPECT_EQ(f.tools.state.RectToLines, ok);
  }
}

// Two kinds of bad name, each followed once by choosing a good image and once by Cancel. In all
// four runs the order is the same: one message, then the bitmap page, then either a running tool
// or none.
TEST(CommentToolButtons, AMissingBitmapIsReportedThenItsPageIsShown) {
  struct TCase {
    const char* file;
    const char* tail;
  };
  const TCase cases[] = {
      {"/missing.png", " File Not Exits\xEF\xBC\x81"},  // an image that is not there
      {"/mark.xyz", " : Can not open file !"},          // no image type
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    for (const bool chooseImage : {true, false}) {
      TButtonsFixture f;
      const std::string name = f.home.root() + c.file;
      f.p.settings.BitmapFileName = name;
      f.propertyAnswer = [&](TSetComPrpForm& form) {
        // The page comes up although the properties question is switched off in the settings,
        // because the tool cannot go on without a usable file.
        EXPECT_EQ(f.p.commentProperties.ComPropertyMode, cpmBitmaps);
        EXPECT_EQ(form.EditBmpFileName->text().toStdString(), name);
        if (!chooseImage) return 2;
        form.EditBmpFileName->setText(QString::fromStdString(f.image));
        form.ButtonOKClick();
        return 1;
      };
      f.Button("ButtonBmp97")->trigger();
      // The message is put together from the name and the case's tail, with a CR LF between. The
      // list must hold exactly this one, so the image chosen afterwards raises no second message.
      EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Bitmap file:" + name + "\r\n" + c.tail});
      // The image chosen on the page is taken directly, without asking a second time.
      EXPECT_EQ(f.propertyDialogs, 1);
      if (chooseImage) {
        EXPECT_EQ(f.in.ToolMode, tmBmp);
        EXPECT_EQ(f.in.ToolStep, 2);
        EXPECT_EQ(f.p.settings.BitmapFileName, f.image);
        // The chosen file has to arrive in the template as well as in the settings, since the
        // template is what gets placed.
        const ComBmpDatatyp& t = f.store.BitmapTemplate;
        EXPECT_EQ(t.fileName, f.image);
        // 40 x 20 pixels at 100 dots per inch.
        EXPECT_NEAR(t.xmax - t.xmin, 10160, 10);
        // Sizes are in micrometres: 40 pixels are 0.4 inch, or 0.4 * 25400 = 10160, and 20 pixels
        // are 5080. The tolerance takes up the rounding of the dots per metre in the file.
        EXPECT_NEAR(t.ymax - t.ymin, 5080, 10);
      } else {
        EXPECT_EQ(f.in.ToolMode, tmNone);
        EXPECT_TRUE(f.Down().empty());
      }
    }
  }
}

TEST(CommentToolButtons, ABitmapThatCannotBeReadEndsTheTool) {
  TButtonsFixture f;
  const std::string bad = f.home.root() + "/bad.png";
  // The file exists and has a listed type, so it passes the checks on its name and fails only when
  // it is loaded. Unlike a missing file, this ends the tool at once with no page shown.
  kvtest::WriteText(bad, "not an image");
  f.p.settings.BitmapFileName = bad;
  f.Button("ButtonBmp97")->trigger();
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Bimap file load error !"});
  EXPECT_EQ(f.propertyDialogs, 0);
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_TRUE(f.Down().empty());
}

TEST(CommentToolButtons, AGroupMacroIsTakenOnlyWhileLoaded) {
  TButtonsFixture f;
  f.p.settings.MacroFileName = "*2";
  f.propertyAnswer = [&](TSetComPrpForm& form) {
    EXPECT_EQ(f.p.commentProperties.ComPropertyMode, cpmMacros);
    EXPECT_FALSE(form.GroupMac->isHidden());
    // Cancel leaves "*2" in place, so the tool has nothing to insert and does not start.
    return 2;
  };
  f.Button("ButtonMac97")->trigger();
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{"Macro file:*2\r\n : Can not open file !"});
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_TRUE(f.Down().empty());
  // "*1" is loaded: taken at once.
  f.sink.messages.clear();
  f.p.settings.MacroFileName = "*1";
  f.p.settings.MacroScale = 2;
  f.Button("ButtonMac97")->trigger();
  EXPECT_TRUE(f.sink.messages.empty());
  EXPECT_EQ(f.in.ToolMode, tmMac);
  EXPECT_EQ(f.store.MacroTemplate.fileName, "*1");
  // The template holds a pointer to the store's own record and not only the name, so the name has
  // to be looked up before the tool runs.
  EXPECT_EQ(f.store.MacroTemplate.subFile, f.store.FindCommentFile("*1"));
  EXPECT_EQ(f.store.MacroTemplate.scale, 2.0f);
}

TEST(CommentToolButtons, InsertLineShowsHiddenComments) {
  TButtonsFixture f;
  TComEditCommands& edit = *f.w.window->findChild<TComEditCommands*>();
  // The action works as a switch. Comments are shown at the start, so one press hides them, which
  // the assertion makes sure of.
  edit.Action("ComDispON")->trigger();
  ASSERT_EQ(f.p.settings.CommentDisplayOn, 0);
  // Starting a tool that draws turns the display back on, and the check mark of "ComDispON" has to
  // follow the setting.
  f.Item("ComLine")->trigger();
  EXPECT_EQ(f.p.settings.CommentDisplayOn, 1);
  EXPECT_TRUE(edit.Action("ComDispON")->isChecked());
  // A cancelled dialog leaves them as they are.
  edit.Action("ComDispON")->trigger();
  // The arc asks its dialog before it starts. Since the display is switched on only for a tool
  // that really starts, answering with 2 leaves it at 0.
  f.buttons.RunDialog = [](TCommentInputDialog&) { return 2; };
  f.Item("ComArc")->trigger();
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_EQ(f.p.settings.CommentDisplayOn, 0);
}

// One hook answers three different dialogs, told apart by dynamic_cast, and the shared OK call at
// its end passes the values on to tools.edit. It replaces the fixture's hook, so FormShow is
// called here where wanted, ahead of the values, so that those entered are the ones OK reads.
TEST(CommentToolButtons, TheDialogsValuesReachTheTools) {
  TButtonsFixture f;
  // The constrained line: the slanting kind at 30 degrees.
  f.buttons.RunDialog = [&](TCommentInputDialog& dialog) {
    if (auto* form = dynamic_cast<TComLngLinInputForm*>(&dialog)) {
      form->RadioGroup1->SetItemIndex(2);
      form->Angle->setValue(30);
      form->Angle2->setValue(-60);
    }
    if (auto* form = dynamic_cast<TComRegPolygonForm*>(&dialog)) {
      form->FormShow();
      form->NoVertex->setValue(5);
      form->AngVertex->setValue(15);
    }
    if (auto* form = dynamic_cast<TSetChgLinRForm*>(&dialog)) {
      form->FormShow();
      // Connect shows the arc radius alone, under its own caption.
      EXPECT_EQ(form->windowTitle().toStdString(), kConnectArcCaption);
      EXPECT_TRUE(form->RadioGroup1->isHidden());
      EXPECT_TRUE(form->FSpinEditC1->isHidden());
      EXPECT_TRUE(form->FSpinEditC2->Caption->isHidden());
      EXPECT_FALSE(form->FSpinEditR->isHidden());
      // Entered in micrometres and handed on unchanged, so 2500 is expected in ConnectRadius.
      form->FSpinEditR->SetMicrometres(2500);
    }
    dialog.ButtonOKClick();
    return dialog.result();
  };
  f.Button("ButtonLongLine97")->trigger();
  // The kind is the chosen index itself, 2, and the two angles arrive in degrees with their signs
  // kept.
  EXPECT_EQ(f.tools.edit.LongLineKind, 2);
  EXPECT_EQ(f.tools.edit.LongLineAngle, 30);
  EXPECT_EQ(f.tools.edit.Angle2, -60);
  f.Button("ButtonRPolygon97")->trigger();
  EXPECT_EQ(f.tools.edit.PolygonSides, 5);
  EXPECT_EQ(f.tools.edit.PolygonAngle, 15);
  EXPECT_EQ(f.tools.state.PolylineTemplate.surface, 0);
  f.Button("ButtonConnect97")->trigger();
  EXPECT_EQ(f.in.ToolMode, tmConnect);
  EXPECT_EQ(f.tools.edit.ConnectRadius, 2500);
  // The vertex-shape dialog is itself again afterwards.
  TSetChgLinRForm& shape = f.buttons.VertexShapeForm();
  // Connect borrows the form that VertexShapeForm() hands out and hides parts of it. Caption and
  // hidden fields must be put back afterwards, or the next change of a line vertex would show
  // Connect's version.
  EXPECT_EQ(shape.windowTitle().toStdString(), "Change line vertex");
  EXPECT_FALSE(shape.RadioGroup1->isHidden());
  EXPECT_FALSE(shape.FSpinEditC1->isHidden());
  EXPECT_FALSE(shape.FSpinEditC2->Caption->isHidden());
}

// The settings are changed directly here, with no property dialog. They must be set before the
// buttons are pressed, because a starting tool fills its template from them.
TEST(CommentToolButtons, ToolsStartedFromTheirButtonsDrawComments) {
  TButtonsFixture f;
  TSettings& s = f.p.settings;
  s.LineCommentWidth = 0.256;  // 25.6 hundredths: rounded to 26
  s.LineCommentShape = 3;      // arrows at both ends
  s.RectCommentLayerInForce = 4;
  // Both off, so that one drag makes a rectangle and the result is a rectangle comment, not lines.
  s.RectCommentClickMode = s.RectCommentToLines = 0;
  s.TextCommentHeight = 2.5;
  // A line.
  f.Button("ButtonLine97")->trigger();
  f.DragAt(20000, 20000, 60000, 20000);
  const auto lines = f.Live(ckLine);
  ASSERT_EQ(lines.size(), 1u);
  // Live() gives the common header; the cast is valid because every record it returned is of kind
  // ckLine.
  const auto* line = static_cast<const ComLinDataTyp*>(lines[0]);
  EXPECT_EQ(line->lineWidth, 26);
  EXPECT_EQ(line->startArrow, 1);
  EXPECT_EQ(line->endArrow, 1);
  EXPECT_EQ(line->lineKind, 0);
  // A rectangle on its layer.
  f.Button("ButtonRect97")->trigger();
  f.DragAt(20000, 30000, 50000, 50000);
  const auto rects = f.Live(ckRectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(static_cast<const ComRecDataTyp*>(rects[0])->layer, 4);
  // Layer 4 is entry 3 of the array, which counts from 0.
  EXPECT_EQ(f.store.CommentLayerUsed[3], 1);
  // A text where it is clicked.
  f.Button("ButtonText97")->trigger();
  f.ClickAt(70000, 40000);
  const auto texts = f.Live(ckText);
  ASSERT_EQ(texts.size(), 1u);
  const auto* text = static_cast<const ComTxtDatatyp*>(texts[0]);
  EXPECT_EQ(*text->text, "AB");
  // The setting is in millimetres and the comment in micrometres: 2.5 becomes 2500.
  EXPECT_EQ(text->height, 2500);
  // A horizontal dimension by points: two points and the line's place.
  f.Button("ButtonDim97")->trigger();
  // The line drawn above is still there, so the dimension's own lines show only as an increase
  // over this count.
  const std::size_t before = f.Live(ckLine).size();
  f.ClickAt(20000, 60000);
  f.ClickAt(60000, 60000);
  f.ClickAt(40000, 65000);
  // After the third click the tool is back at its start step, 1, ready for another dimension, and
  // has not ended.
  EXPECT_EQ(f.in.ToolStep, 1);
  EXPECT_GT(f.Live(ckLine).size(), before);
  // The "AB" placed above and the dimension's own text.
  EXPECT_EQ(f.Live(ckText).size(), 2u);
  EXPECT_TRUE(f.sink.messages.empty());
}

// What "Set comment property" stores is what the tools then draw: each
// property set on the dialog, OK, the tool started from its button, one
// comment drawn, and the new comment holds the value, for both values of
// every flag.
TEST(CommentToolButtons, WhatTheDialogStoresIsWhatTheNextCommentHolds) {
  using TSet = std::function<void(TSetComPrpForm&)>;
  using TGet = std::function<int(const TComEntityHeader&)>;
  // set edits the dialog, and got reduces the drawn comment to one int for comparison with want.
  // kind is the kind of comment expected, which need not be the one the button is named for: a
  // rectangle drawn as a line is looked for among the polylines.
  struct TCase {
    const char* what;
    TSet set;
    const char* button;
    uint8_t kind;
    TGet got;
    int want;
  };
  // Serves the long circle rows too, whose ellipses are read as the same record type. Widths are
  // held in hundredths of a millimetre, so the 350 micrometres entered below are expected as 35.
  auto rect = [](const TComEntityHeader& e) -> const ComRecDataTyp& {
    return static_cast<const ComRecDataTyp&>(e);
  };
  auto poly = [](const TComEntityHeader& e) -> const ComFLinDataTyp& {
    return static_cast<const ComFLinDataTyp&>(e);
  };
  // The arrow rows read this record as startArrow * 2 + endArrow, which gives each combination its
  // own number: 2 for the start alone, 1 for the end alone, 0 for none.
  auto line = [](const TComEntityHeader& e) -> const ComLinDataTyp& {
    return static_cast<const ComLinDataTyp&>(e);
  };
  // Builds the edit for the painted rows. The colour is set even when painting is off, and toLine
  // is set each time, so no row depends on what the boxes held before.
  auto paint = [](bool on, bool toLine) {
    return [on, toLine](TSetComPrpForm& f) {
      f.CheckBoxPaint->setChecked(on);
      f.SpinColorPaint->setValue(14);
      f.CheckBoxToLine->setChecked(toLine);
    };
  };
  // These readers refer to rect and poly by reference, so they may be used only while this
  // function runs, as the loop below does.
  const TGet paintOn = [&](const TComEntityHeader& e) { return int(rect(e).paintOn); };
  const TGet paintColour = [&](const TComEntityHeader& e) { return int(rect(e).paintColor); };
  const TGet surface = [&](const TComEntityHeader& e) { return int(poly(e).surface); };
  const std::vector<TCase> cases = {
      {"rectangle painted", paint(true, false), "ButtonRect97", ckRectangle, paintOn, 1},
      {"rectangle paint colour", paint(true, false), "ButtonRect97", ckRectangle, paintColour, 14},
      {"rectangle unpainted", paint(false, false), "ButtonRect97", ckRectangle, paintOn, 0},
      {"long circle painted", paint(true, false), "ButtonLongCir97", ckEllipse, paintOn, 1},
      {"long circle unpainted", paint(false, false), "ButtonLongCir97", ckEllipse, paintOn, 0},
      {"rectangle as a painted line", paint(true, true), "ButtonRect97", ckPolyline, surface, 1},
      {"rectangle as an unpainted line", paint(false, true), "ButtonRect97", ckPolyline, surface, 0},
      {"long circle as a painted line", paint(true, true), "ButtonLongCir97", ckPolyline, surface, 1},
      {"rectangle layer", [](TSetComPrpForm& f) { f.SpinRecLay->setValue(6); }, "ButtonRect97", ckRectangle,
       [&](const TComEntityHeader& e) { return int(rect(e).layer); }, 6},
      {"rectangle width", [](TSetComPrpForm& f) { f.FSpinEditRecWidth->SetMicrometres(350); }, "ButtonRect97",
       ckRectangle, [&](const TComEntityHeader& e) { return int(rect(e).lineWidth); }, 35},
      {"rectangle colour", [](TSetComPrpForm& f) { f.SpinColorRec->setValue(9); }, "ButtonRect97",
       ckRectangle, [&](const TComEntityHeader& e) { return int(rect(e).lineColor); }, 9},
      {"line start arrow", [](TSetComPrpForm& f) { f.ComboBoxLineShape->setCurrentIndex(1); }, "ButtonLine97",
       ckLine, [&](const TComEntityHeader& e) { return line(e).startArrow * 2 + line(e).endArrow; }, 2},
      {"line end arrow", [](TSetComPrpForm& f) { f.ComboBoxLineShape->setCurrentIndex(2); }, "ButtonLine97",
       ckLine, [&](const TComEntityHeader& e) { return line(e).startArrow * 2 + line(e).endArrow; }, 1},
      {"line without arrows", [](TSetComPrpForm& f) { f.ComboBoxLineShape->setCurrentIndex(0); },
       "ButtonLine97", ckLine,
       [&](const TComEntityHeader& e) { return line(e).startArrow * 2 + line(e).endArrow; }, 0},
      {"line colour and layer",
       [](TSetComPrpForm& f) {
         // Two values in one number: colour 5 and layer 3 give 5 * 100 + 3 = 503.
         f.SpinColorLin->setValue(5);
         f.SpinLinLay->setValue(3);
       },
       "ButtonLine97", ckLine,
       [&](const TComEntityHeader& e) { return line(e).lineColor * 100 + line(e).layer; }, 503},
      {"polyline surface",
       [](TSetComPrpForm& f) {
         f.ComboBoxLineShape->setCurrentIndex(0);
         // Surface 1 and colour 12 give 1 * 100 + 12 = 112.
         f.ComboBoxLineSrf->setCurrentIndex(1);
         f.SpinColorSrf->setValue(12);
       },
       "ButtonPLine97", ckPolyline,
       [&](const TComEntityHeader& e) { return poly(e).surface * 100 + poly(e).surfaceColor; }, 112},
      {"polyline without surface", [](TSetComPrpForm& f) { f.ComboBoxLineSrf->setCurrentIndex(0); },
       "ButtonPLine97", ckPolyline, surface, 0},
      {"text height and colour",
       [](TSetComPrpForm& f) {
         // Height and colour are simply added: 4000 micrometres and colour 11 give 4011.
         f.FSpinEditTextHeight->SetMicrometres(4000);
         f.SpinColorTxt->setValue(11);
       },
       "ButtonText97", ckText,
       [](const TComEntityHeader& e) {
         const auto& t = static_cast<const ComTxtDatatyp&>(e);
         return t.height + t.color;
       },
       4011},
      {"bitmap layer and turn",
       [](TSetComPrpForm& f) {
         f.SpinBmpLay->setValue(7);
         // The box's index is not the stored value: index 1 is expected as rotation 2, so layer 7
         // gives 7 * 10 + 2 = 72.
         f.ComboBoxBmpRotation->setCurrentIndex(1);
       },
       "ButtonBmp97", ckBitmap,
       [](const TComEntityHeader& e) {
         const auto& b = static_cast<const ComBmpDatatyp&>(e);
         return b.layer * 10 + b.rotation;
       },
       72},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TButtonsFixture f;
    f.p.settings.RectCommentClickMode = 0;
    f.propertyAnswer = [&](TSetComPrpForm& form) {
      // Switches off the question at input, so pressing the tool's button below does not open the
      // dialog again and apply the edit twice.
      form.CheckBoxDispDialog->setChecked(false);
      // Rectangles and long circles are drawn by one drag below, which needs the click mode off.
      // The row's own edit comes after these two and before OK.
      form.CheckBoxClickMode->setChecked(false);
      c.set(form);
      form.ButtonOKClick();
      return 1;
    };
    f.Item("ComSetPrp")->trigger();
    // Taken before the tool starts. New comments are then found by address, which works because
    // the records already there stay where they are.
    const std::vector<TComEntityHeader*> before = f.Live(c.kind);
    f.Button(c.button)->trigger();
    switch (c.kind) {
      case ckLine:
      case ckRectangle:
      case ckEllipse: f.DragAt(20000, 30000, 60000, 50000); break;
      case ckPolyline:
        // Polylines come from two sorts of tools. The polyline tool takes three clicks and Return;
        // a rectangle or long circle drawn as a line is still dragged, so the running tool decides
        // and not the kind.
        if (f.in.ToolMode == tmPLine) {
          f.ClickAt(20000, 30000);
          f.ClickAt(60000, 30000);
          f.ClickAt(60000, 50000);
          QTest::keyClick(f.d, Qt::Key_Return);
        } else {
          f.DragAt(20000, 30000, 60000, 50000);
        }
        break;
      // Texts and bitmaps are placed by one click.
      default: f.ClickAt(40000, 40000); break;
    }
    std::vector<TComEntityHeader*> made;
    for (TComEntityHeader* e : f.Live(c.kind))
      if (std::find(before.begin(), before.end(), e) == before.end()) made.push_back(e);
    // Exactly one: a tool that drew nothing, or drew twice, stops here before made[0] is read.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(c.got(*made[0]), c.want);
  }
}

TEST(CommentToolButtons, SetPropertyAndTheToolbarsDisplay) {
  TButtonsFixture f;
  // "Set Property(&P)..." ends the tool and shows every group.
  f.Button("ButtonTrim97")->trigger();
  f.propertyAnswer = [&](TSetComPrpForm& form) {
    // Opened from the menu, the form is not narrowed to one kind, so groups as far apart as
    // selection and macros are visible together.
    EXPECT_EQ(f.p.commentProperties.ComPropertyMode, kComPropertyDefaults);
    EXPECT_FALSE(form.GroupSelect->isHidden());
    EXPECT_FALSE(form.GroupMac->isHidden());
    return 2;
  };
  f.Item("ComSetPrp")->trigger();
  EXPECT_EQ(f.propertyDialogs, 1);
  // The tool ends even though the dialog was cancelled.
  EXPECT_EQ(f.in.ToolMode, tmNone);
  EXPECT_TRUE(f.Down().empty());
  // A layer switched off there is gone from the window at once.
  ComLinDataTyp t = LineTemplateOf(f.p.settings);
  t.layer = 2;
  // A wide line across much of the drawing, so that hiding its layer is sure to change the
  // picture.
  t.lineWidth = 100;
  t.x1 = 10000, t.y1 = 10000, t.x2 = 90000, t.y2 = 60000;
  ComLinDataTyp* line = nullptr;
  f.store.AddLineComment(nullptr, true, line, t);
  f.d->DisAgnClick();
  // A deep copy, because the window draws its back image anew and the comparison needs the old
  // pixels.
  const QImage shown = f.d->BackImage().copy();
  f.propertyAnswer = [&](TSetComPrpForm&) {
    // Layer n has bit n - 1 in the mask, so layer 2 is the value 2. Clearing that bit leaves the
    // other layers as they were.
    f.store.CommentLayerShown() &= ~int32_t(2);
    return 1;
  };
  f.Button("ButtonSetPrp97")->trigger();
  // The test asks for no redraw itself: the button's handler has to redraw the window once the
  // dialog returns 1.
  EXPECT_NE(f.d->BackImage(), shown);
  f.propertyAnswer = [&](TSetComPrpForm&) {
    f.store.CommentLayerShown() |= 2;
    return 1;
  };
  f.Button("ButtonSetPrp97")->trigger();
  EXPECT_EQ(f.d->BackImage(), shown);
  // "Display comment tool(&D)" hides and shows the toolbar; the Display
  // menu's toolbar item follows.
  QToolBar* bar = f.w.window->findChild<QToolBar*>("ToolbarComment");
  QAction* display = f.Item("ComToolDisplay");
  ASSERT_TRUE(display->isChecked());
  QAction* barItem = nullptr;
  // The caption "Comment(&C)" occurs twice, for the menu itself and for the toolbar's item in the
  // Display menu; only the latter is checkable.
  for (QMenu* m : f.w.window->menuBar()->findChildren<QMenu*>())
    for (QAction* a : m->actions())
      if (a->text() == "Comment(&C)" && a->isCheckable()) barItem = a;
  ASSERT_NE(barItem, nullptr);
  display->trigger();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(display->isChecked());
  EXPECT_FALSE(barItem->isChecked());
  // Shown again (by the Display menu's item) with comments hidden: they
  // are shown too.
  f.w.window->findChild<TComEditCommands*>()->Action("ComDispON")->trigger();
  ASSERT_EQ(f.p.settings.CommentDisplayOn, 0);
  // Triggered from the other end this time: the toolbar, both check marks and the display of
  // comments must all follow.
  barItem->trigger();
  EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(display->isChecked());
  EXPECT_TRUE(barItem->isChecked());
  EXPECT_EQ(f.p.settings.CommentDisplayOn, 1);
  // A minimised and restored window changes nothing.
  f.w.window->findChild<TComEditCommands*>()->Action("ComDispON")->trigger();
  // Minimising and restoring can also hide and show the toolbar. Comments were hidden again just
  // before, so if that were taken for the user showing the toolbar, CommentDisplayOn would turn to
  // 1. The events are processed after each step so that the change of state is handled before the
  // check.
  f.w.window->showMinimized();
  QCoreApplication::processEvents();
  f.w.window->showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.p.settings.CommentDisplayOn, 0);
  EXPECT_TRUE(display->isChecked());
}

}  // namespace
