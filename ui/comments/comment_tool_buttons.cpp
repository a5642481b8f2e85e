/*
 * Puts the comment tools on a toolbar and in the Comment menu and starts the drawing tool that
 * belongs to each. A menu selector only triggers its toolbar button, so both ways run through
 * Pressed, which checks that a drawing and a comment store exist before it calls the button's
 * handler. A typical handler asks for the properties, fills a template from the settings, starts
 * the tool, turns the comment display on and marks the layer as used. The program state's ToolMode
 * then tells whether the tool really runs, and a cancelled dialog sets it back to tmNone.
 */
#include "ui/comments/comment_tool_buttons.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "comments/comment_dimension_record.h"
#include "comments/comment_layer.h"
#include "comments/comment_macros.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "program/comment_property_state.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/settings.h"
#include "program/system_helpers.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/comment_tool_icons.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/dimension_dialog.h"
#include "ui/dialogs/radio_group.h"
#include "ui/path_checks.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/window_commands.h"

namespace kv {

namespace {

constexpr char kGroupName[] = "ComToolButtons";
constexpr char kNotFound[] = " File Not Exits\xEF\xBC\x81";  // the full-width "!"
constexpr char kCannotOpen[] = " : Can not open file !";

QString Q(const char* s) { return QString::fromUtf8(s); }

// The mask of the property dialog's groups for a kind.
uint8_t PageMaskOf(uint8_t kind) {
  // The result ends up in ComPropertyMode while the dialog runs. A kind without a case gets the
  // same mask that the "Set comment property" button uses.
  switch (kind) {
    case nckRectangle: return cpmRectangles;
    case nckLongCircle: return cpmLongCircles;
    case nckPolyline: return cpmPolylines;
    case nckLine: return cpmLines;
    case nckText: return cpmTexts;
    case nckBitmap: return cpmBitmaps;
    case nckMacro: return cpmMacros;
    default: return kComPropertyDefaults;
  }
}

// The kind's part of the dialog's values copied into the defaults; the
// line kind leaves out the polyline's surface values.
void CopyKindPart(uint8_t kind, const TComPropertyValues& from, TComPropertyValues& to) {
  // Only the fields of the given kind are written, so the caller's values for the other kinds stay
  // untouched; an unknown kind copies nothing.
  switch (kind) {
    case nckPolyline:
      to.surface = from.surface;
      to.surfaceColor = from.surfaceColor;
      to.hatchPitch = from.hatchPitch;
      [[fallthrough]];
    case nckLine:
      to.lineLayer = from.lineLayer;
      to.lineWidth = from.lineWidth;
      to.lineColor = from.lineColor;
      to.lineShape = from.lineShape;
      to.pitch = from.pitch;
      to.gaps = from.gaps;
      break;
    case nckRectangle:
    case nckLongCircle:
      to.rectLayer = from.rectLayer;
      to.rectWidth = from.rectWidth;
      to.rectColor = from.rectColor;
      to.paintOn = from.paintOn;
      to.paintColor = from.paintColor;
      to.convertToLine = from.convertToLine;
      to.clickInputMode = from.clickInputMode;
      break;
    case nckText:
      to.textLayer = from.textLayer;
      to.textWidth = from.textWidth;
      to.textHeight = from.textHeight;
      to.textSpace = from.textSpace;
      to.textColor = from.textColor;
      to.textAngle = from.textAngle;
      to.textLineWidth = from.textLineWidth;
      to.lineSpacingRate = from.lineSpacingRate;
      to.direction = from.direction;
      to.slant = from.slant;
      to.controlPoint = from.controlPoint;
      to.charset = from.charset;
      to.fontName = from.fontName;
      break;
    case nckBitmap:
      to.bitmapLayer = from.bitmapLayer;
      to.bitmapRotation = from.bitmapRotation;
      to.bitmapFileName = from.bitmapFileName;
      break;
    case nckMacro:
      to.macroAngle = from.macroAngle;
      to.macroScale = from.macroScale;
      to.macroFileName = from.macroFileName;
      break;
    default: break;
  }
}

// The text template from the text defaults: sizes in micrometres, the line
// width in hundredths of a millimetre, an empty text.
void FillTextTemplate(const TSettings& s, ComTxtDatatyp& t) {
  const TComPropertyValues v = ComInputDefaultsOf(s);
  // Starting from a fresh record clears whatever the last text left in fields that are not set
  // below.
  t = ComTxtDatatyp();
  t.layer = v.textLayer;
  // A width of 0.25 is stored as 25, and below a height of 3.5 as 3500.
  t.textLineWidth = RoundSaturate(v.textLineWidth * 100);
  t.color = v.textColor;
  t.angle = float(v.textAngle);
  t.height = RoundSaturate(v.textHeight * 1000);
  t.width = RoundSaturate(v.textWidth * 1000);
  t.spacing = RoundSaturate(v.textSpace * 1000);
  t.charset = v.charset;
  t.lineSpacing = float(v.lineSpacingRate);
  t.slant = float(v.slant);
  t.direction = v.direction;
  t.controlPoint = v.controlPoint;
  t.text = std::make_shared<const std::string>();
  t.fontName = std::make_shared<const std::string>(v.fontName);
}

}  // namespace

// ---- the buttons --------------------------------------------------------------------------

struct TComToolButtons::TButtonRow {
  // The object name is also the key by which Button and the menu's selector calls find the row.
  const char* name;
  const char* hint;
  int help;  // 0: none
  THandler handler;
  const char* menuName;  // the Comment menu's selector
  const char* menuCaption;
  // Kept apart from the button's help number, since the two can differ: ButtonLine97 has 5704 and
  // its menu item 5705.
  int menuHelp;
};

TComToolButtons::TComToolButtons(TKorvaneMForm& main, TProgramState& program, QMenu* comment,
                                 QToolBar* toolbar)
    : QObject(&main), main_(main), program_(program), toolbar_(toolbar) {
  setObjectName("ComToolButtons");
  // The dialogs run through these three replaceable calls, which report 1 for OK. They count only
  // in an attended run; otherwise the callers take the answer to be 2.
  RunDialog = [](TCommentInputDialog& d) { return d.Execute(); };
  // QDialog reports a cancel as 0, so the result is mapped to the 1 and 2 that the handlers
  // compare with.
  RunPropertyDialog = [](TSetComPrpForm& d) { return d.exec() == QDialog::Accepted ? 1 : 2; };
  RunDimDialog = [](TComDimInputForm& d) { return d.Execute(); };
  Build(comment, toolbar);
}

TComToolButtons::~TComToolButtons() = default;

// The toolbar follows the order of the rows, the menu the order of the selector calls further
// down. The Comment menu should already hold "ComDispON" and "ReqLinToCom", which mark the places
// to insert at; with a null marker Qt appends the item at the end.
void TComToolButtons::Build(QMenu* comment, QToolBar* toolbar) {
  using C = TComToolButtons;
  // The buttons in the toolbar's order, each with its selector.
  static const TButtonRow kRows[] = {
      {"ButtonSelect97", "Select comment", 5703, &C::ButtonSelect97Click, "ComSelect", "Select(&S)", 5703},
      {"ButtonDelWinLinM1", "Delete line in selected area boundary", 0, &C::ButtonDelWinLinM1Click,
       "ComDelWinLinM1", "Delete line in selected area boundary(&V)", 5720},
      {"ButtonLine97", "Insert line", 5704, &C::ButtonLine97Click, "ComLine", "Insert Line(&L)", 5705},
      {"ButtonLongLine97", "Insert Horizontal/Vertical/Slanting line", 0, &C::ButtonLongLine97Click,
       "ComLongLine", "Insert Horizontal/Vertical/Slanting line(&H)...", 5706},
      {"ButtonPLine97", "Insert Polyline", 0, &C::ButtonPLine97Click, "ComPLine", "Insert Polyline(&N)",
       5707},
      {"ButtonFreeLine97", "Insert free curve", 5705, &C::ButtonFreeLine97Click, "ComFreeLine",
       "Insert Free Curve(&F)", 5710},
      {"ButtonArc97", "Insert Circle/Arc", 0, &C::ButtonArc97Click, "ComArc", "Insert Circle/Arc(&A)...",
       5708},
      {"ButtonRPolygon97", "Insert Regular Polygon", 0, &C::ButtonRPolygon97Click, "ComRPolygon",
       "Insert Regular Polygon(&U)...", 5709},
      {"ButtonOffSetLin", "Insert Offset Line", 0, &C::ButtonOffSetLinClick, "ComOffsetLine",
       "Insert Offset Line(&O)...", 5711},
      {"ButtonRect97", "Insert rectangle", 5706, &C::ButtonRect97Click, "ComRect", "Insert Rectangle(&R)",
       5712},
      {"ButtonLongCir97", "Insert long circle", 5707, &C::ButtonLongCir97Click, "ComLongCir",
       "Insert Long Circle(&C)", 5713},
      {"ButtonText97", "Insert text", 5708, &C::ButtonText97Click, "ComText", "Insert Text(&T)...", 5714},
      {"ButtonBmp97", "Insert Bitmap", 0, &C::ButtonBmp97Click, "ComBmp", "Insert Bitmap(&B)", 5715},
      {"ButtonMac97", "Insert Macro", 0, &C::ButtonMac97Click, "ComMac", "Insert Macro(&M)", 5716},
      {"ButtonDim97", "Insert Dimension", 0, &C::ButtonDim97Click, "ComDim", "Insert Dimension(&D)...", 5717},
      {"ButtonEditFLin297", "Divide/Delet/Move/CourseChange Polyline section", 0, &C::ButtonEditFLin297Click,
       "ComEditFLin2", "Divide/Delete/Move/RouteChange Polyline section(&E)", 5718},
      {"ButtonChgLinR97", "Shape Change of Polyline Vertex", 0, &C::ButtonChgLinR97Click, "ComChgLinR",
       "Shape Change of Polyline Vertex(&X)...", 5719},
      {"ButtonTrim97", "Trim Line", 0, &C::ButtonTrim97Click, "ComTrim", "Trim Line(&K)", 5721},
      {"ButtonConnect97", "Connect Line", 0, &C::ButtonConnect97Click, "ComConnect", "Connect Line(&Q)...",
       5722},
  };
  group_ = new QActionGroup(this);
  group_->setObjectName(kGroupName);
  // At most one button is down, and pressing that one again releases it, which Pressed takes as
  // the end of the tool. Plain exclusive mode would not let a button be released by a click.
  group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const TButtonRow& r : kRows) {
    QAction* b = new QAction(tr(r.hint), this);
    b->setObjectName(Q(r.name));
    b->setCheckable(true);
    b->setIcon(CommentToolIcon(b->objectName()));
    b->setToolTip(tr(r.hint));
    b->setStatusTip(tr(r.hint));
    if (r.help != 0) b->setProperty("helpContext", r.help);
    group_->addAction(b);
    toolbar->addAction(b);
    const THandler h = r.handler;
    // The triggered signal comes from a click or from trigger(), not from setChecked(), so code
    // that only corrects a button's state does not start or end a tool.
    connect(b, &QAction::triggered, this, [this, b, h](bool checked) { Pressed(b, h, checked); });
  }
  // Stays outside the group and is not checkable: it opens a dialog and is no running tool.
  QAction* setPrp = new QAction(tr("Set comment property"), this);
  setPrp->setObjectName("ButtonSetPrp97");
  setPrp->setIcon(CommentToolIcon(setPrp->objectName()));
  setPrp->setToolTip(setPrp->text());
  setPrp->setStatusTip(setPrp->text());
  setPrp->setProperty("helpContext", 5709);
  connect(setPrp, &QAction::triggered, this, [this] { ButtonSetPrp97Click(); });
  toolbar->addAction(setPrp);

  // The Comment menu: "Display comment tool(&D)" first, the selectors
  // after "Display comment(&A)" and its separator, before the conversions.
  auto item = [this](const char* name, const char* caption, int help) {
    // Being a direct child of this object is what lets MenuItem find the action by name.
    QAction* a = new QAction(tr(caption), this);
    a->setObjectName(Q(name));
    a->setProperty("helpContext", help);
    return a;
  };
  QAction* dispOn = nullptr;
  QAction* conversions = nullptr;
  for (QAction* a : comment->actions()) {
    if (a->objectName() == "ComDispON") dispOn = a;
    if (a->objectName() == "ReqLinToCom") conversions = a;
  }
  toolDisplay_ = item("ComToolDisplay", "Display comment tool(&D)", 5701);
  toolDisplay_->setCheckable(true);
  // Uses isHidden and not isVisible, because a toolbar inside a window that is not on screen yet
  // is not visible although nobody has hidden it.
  toolDisplay_->setChecked(!toolbar->isHidden());
  connect(toolDisplay_, &QAction::triggered, this, [this] { ComToolDisplayClick(); });
  comment->insertAction(dispOn, toolDisplay_);
  auto selector = [&](const char* buttonName) {
    for (const TButtonRow& r : kRows) {
      if (qstrcmp(r.name, buttonName) != 0) continue;
      QAction* a = item(r.menuName, r.menuCaption, r.menuHelp);
      // Checked by SetTool as the tool runs.
      a->setCheckable(true);
      // The group must be filled by now, as the button is looked up there by name.
      QAction* button = Button(Q(r.name));
      // Triggering toggles the button, so choosing the item of the running tool ends that tool.
      connect(a, &QAction::triggered, this, [button] { button->trigger(); });
      // Each item goes directly before the same marker, so the items appear in the order of the
      // calls.
      comment->insertAction(conversions, a);
    }
  };
  selector("ButtonSelect97");
  QAction* comSetPrp = item("ComSetPrp", "Set Property(&P)...", 5704);
  connect(comSetPrp, &QAction::triggered, this, [this] { ButtonSetPrp97Click(); });
  comment->insertAction(conversions, comSetPrp);
  comment->insertSeparator(conversions);
  for (const char* name : {"ButtonLine97", "ButtonLongLine97", "ButtonPLine97", "ButtonArc97",
                           "ButtonRPolygon97", "ButtonFreeLine97", "ButtonOffSetLin", "ButtonRect97",
                           "ButtonLongCir97", "ButtonText97", "ButtonBmp97", "ButtonMac97", "ButtonDim97"})
    selector(name);
  comment->insertSeparator(conversions);
  for (const char* name :
       {"ButtonEditFLin297", "ButtonChgLinR97", "ButtonDelWinLinM1", "ButtonTrim97", "ButtonConnect97"})
    selector(name);

  // Shown or hidden by a command or its own close; a minimised and
  // restored main window does not count.
  toolbar->installEventFilter(this);
  connect(comment, &QMenu::aboutToShow, this, [this] { toolDisplay_->setChecked(!toolbar_->isHidden()); });
}

QAction* TComToolButtons::Button(const QString& name) const {
  // Tool buttons are found in the group; the fallback reaches the other direct children, such as
  // ButtonSetPrp97. The result is null when no name matches, and since menu items are children
  // too, names must stay distinct between both sets.
  for (QAction* a : group_->actions())
    if (a->objectName() == name) return a;
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

QAction* TComToolButtons::MenuItem(const QString& name) const {
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// ---- common rules -------------------------------------------------------------------------------

bool TComToolButtons::Usable() const { return main_.ActiveDrawing() != nullptr && CommentStoreOf(program_); }

// Runs after Qt has already changed the button, so "checked" is the new state. A press that cannot
// lead to a running tool has to be undone here by hand. Handlers rely on the Usable test made here
// and use the comment store without a null check of their own.
void TComToolButtons::Pressed(QAction* button, THandler h, bool checked) {
  TDrawingTools& tools = main_.Tools();
  if (!checked) {
    // Released: the tool ends (the area-delete flag first).
    if (button->objectName() == "ButtonDelWinLinM1") tools.state.DeleteInArea = false;
    // Clears the picks of the section tool, so that the next start does not continue a half-made
    // selection.
    if (button->objectName() == "ButtonEditFLin297") tools.edit.SectionPicks = 0;
    tools.SetTool(tmNone);
    return;
  }
  if (!Usable()) {
    button->setChecked(false);
    return;
  }
  (this->*h)();
  // A tool that did not start leaves no button down.
  if (program_.Input.ToolMode == tmNone) button->setChecked(false);
}

void TComToolButtons::CommentsOn() {
  // Leaves at once when the display is already on, so the command below is issued only from the
  // off state.
  if (program_.settings.CommentDisplayOn != 0) return;
  TKorvane2Widget* w = main_.ActiveDrawing();
  if (!w) return;
  if (auto* edit = main_.findChild<TComEditCommands*>()) edit->ComDispONClick(*w);
}

void TComToolButtons::MarkLayerUsed(uint8_t layer) {
  TCommentStore* store = CommentStoreOf(program_);
  // Layers count from 1 and the array from 0, so layer 1 sets entry 0. Layer 0 and numbers above
  // kCommentLayers are ignored.
  if (store && layer >= 1 && layer <= kCommentLayers) store->CommentLayerUsed[std::size_t(layer - 1)] = 1;
}

void TComToolButtons::Report(const std::string& text) const { ReportError(program_.run, text); }

// A blank RunMode stands for a user at the screen; with anything else no dialog is opened.
bool TComToolButtons::Unattended() const { return program_.run.RunMode != ' '; }

// An answer of 2 makes the handlers end the tool, so a run without a user does not wait here.
int TComToolButtons::Dialog(TCommentInputDialog& d) { return RunDialog && !Unattended() ? RunDialog(d) : 2; }

// The mask reaches the form through the shared ComPropertyMode, which is set before the form is
// built and put back after it closes, whatever the result was.
int TComToolButtons::PropertyDialog(uint8_t pageMask, bool rectTool) {
  TCommentPropertyState& st = program_.commentProperties;
  const uint8_t oldMode = st.ComPropertyMode;
  st.ComPropertyMode = pageMask;
  TSetComPrpForm form(program_, &main_);
  form.RectToolActive = rectTool;
  const int result = RunPropertyDialog && !Unattended() ? RunPropertyDialog(form) : 2;
  st.ComPropertyMode = oldMode;
  return result;
}

bool TComToolButtons::AskPage(uint8_t kind, bool rectTool) {
  TCommentPropertyState& st = program_.commentProperties;
  TSettings& s = program_.settings;
  // Loads the values to edit from the settings, so that leftovers of an earlier dialog do not show
  // up or get stored.
  st.ComChangeValues = ComInputDefaultsOf(s);
  if (PropertyDialog(PageMaskOf(kind), rectTool) != 1) return false;
  // The settings are read again and only this kind's part is laid over them. Changes the dialog
  // made to values of another kind are therefore not stored by this path.
  TComPropertyValues v = ComInputDefaultsOf(s);
  CopyKindPart(kind, st.ComChangeValues, v);
  StoreComInputDefaults(v, s);
  return true;
}

bool TComToolButtons::AskNewCommentProperties(uint8_t kind) {
  TSettings& s = program_.settings;
  // With the option off the tool starts from the stored defaults without asking. With it on, an
  // unattended run gets the answer 2 and the tool does not start.
  if (!s.ShowCommentPropsOnInput) return true;
  const bool rect = kind == nckRectangle || kind == nckLongCircle;
  // "Convert to line" and "Click input mode" survive a Cancel.
  const uint8_t toLines = s.RectCommentToLines, clickMode = s.RectCommentClickMode;
  if (!AskPage(kind, rect)) {
    s.RectCommentToLines = toLines;
    s.RectCommentClickMode = clickMode;
    // The tool is ended here already, so a handler that gets false just returns.
    main_.Tools().SetTool(tmNone);
    return false;
  }
  return true;
}

// ---- the handlers -------------------------------------------------------------------------------

void TComToolButtons::StartSelect(bool deleteInArea) {
  // Both Select buttons share tmSelect and differ only in DeleteInArea. Going straight from one to
  // the other merely unchecks the first button, without the release branch of Pressed, so the old
  // tool has to be ended here while its flag still holds.
  TDrawingTools& tools = main_.Tools();
  // The area of the other Select variant is erased under its own flag.
  if (program_.Input.ToolMode == tmSelect && tools.state.DeleteInArea != deleteInArea) tools.SetTool(tmNone);
  tools.state.DeleteInArea = deleteInArea;
  tools.state.Press = {};
  tools.StartTool(tmSelect);
  CommentsOn();
  // The mode alone does not tell which of the two buttons belongs down, so it is chosen by the
  // flag.
  if (program_.Input.ToolMode == tmSelect) {
    if (QAction* b = Button(deleteInArea ? "ButtonDelWinLinM1" : "ButtonSelect97")) b->setChecked(true);
  }
}

void TComToolButtons::ButtonSelect97Click() { StartSelect(false); }

void TComToolButtons::ButtonDelWinLinM1Click() { StartSelect(true); }

void TComToolButtons::ButtonLine97Click() {
  if (!AskNewCommentProperties(nckLine)) return;
  TDrawingTools& tools = main_.Tools();
  // Taken from the settings only after the question above, which may just have changed them.
  tools.state.LineTemplate = LineTemplateOf(program_.settings);
  tools.StartTool(tmLine);
  CommentsOn();
  MarkLayerUsed(tools.state.LineTemplate.layer);
}

void TComToolButtons::ButtonLongLine97Click() {
  if (!AskNewCommentProperties(nckLine)) return;
  TDrawingTools& tools = main_.Tools();
  ComLinDataTyp& t = tools.state.LineTemplate;
  t = LineTemplateOf(program_.settings);
  // Takes over the line defaults except for arrows and cloud, which this tool starts without.
  t.startArrow = t.endArrow = t.cloud = 0;
  TComLngLinInputForm& form = LongLineForm();
  if (Dialog(form) != 1) {
    tools.SetTool(tmNone);
    return;
  }
  // Clamped before the narrowing: an index of -1 becomes 0 and not 255.
  tools.edit.LongLineKind = uint8_t(std::clamp(form.RadioGroup1->ItemIndex(), 0, 3));
  tools.edit.LongLineAngle = program_.commentDialogs.LineInputAngle;
  tools.edit.Angle2 = form.Angle2->value();
  tools.StartTool(tmLongLine);
  CommentsOn();
  MarkLayerUsed(t.layer);
}

void TComToolButtons::ButtonPLine97Click() {
  if (!AskNewCommentProperties(nckPolyline)) return;
  TDrawingTools& tools = main_.Tools();
  // This tool starts through ComPLineClick and not through StartTool. The flag is cleared before
  // the call and again after it, so it is false afterwards whatever the call did with it.
  tools.state.PolylineFromLineButton = false;
  tools.ComPLineClick();
  tools.state.PolylineFromLineButton = false;
  CommentsOn();
  MarkLayerUsed(tools.state.PolylineTemplate.layer);
}

void TComToolButtons::ButtonFreeLine97Click() {
  if (!AskNewCommentProperties(nckPolyline)) return;
  TDrawingTools& tools = main_.Tools();
  ComFLinDataTyp& t = tools.state.PolylineTemplate;
  t = PolylineTemplateOf(program_.settings);
  // The arrows stay; a free curve has no surface and no line pattern.
  t.surface = t.surfaceColor = 0;
  t.lineKind = 0;
  // Lets go of the polyline worked on before, so the free curve does not begin with one attached.
  tools.state.Polyline = nullptr;
  tools.StartTool(tmFreeLine);
  CommentsOn();
  MarkLayerUsed(t.layer);
}

void TComToolButtons::ButtonArc97Click() {
  if (!AskNewCommentProperties(nckPolyline)) return;
  TDrawingTools& tools = main_.Tools();
  tools.state.PolylineTemplate = PolylineTemplateOf(program_.settings);
  // Marked ahead of the arc dialog, so the layer counts as used even if that dialog is cancelled.
  MarkLayerUsed(tools.state.PolylineTemplate.layer);
  if (Dialog(ArcForm()) != 1) {
    tools.SetTool(tmNone);
    return;
  }
  ProcessMessagesExceptMouse(program_.pumps);
  tools.StartTool(tmArc);
  CommentsOn();
}

void TComToolButtons::ButtonRPolygon97Click() {
  if (!AskNewCommentProperties(nckPolyline)) return;
  TDrawingTools& tools = main_.Tools();
  TComRegPolygonForm& form = PolygonForm();
  if (Dialog(form) != 1) {
    tools.SetTool(tmNone);
    return;
  }
  ProcessMessagesExceptMouse(program_.pumps);
  ComFLinDataTyp& t = tools.state.PolylineTemplate;
  // Filled only after the dialog was accepted; a cancel leaves the previous polyline template in
  // place.
  t = PolylineTemplateOf(program_.settings);
  t.startArrow = t.endArrow = t.cloud = 0;
  t.surface = t.surfaceColor = 0;
  // The dialog object outlives its closing, so its fields can still be read here.
  tools.edit.PolygonSides = form.NoVertex->value();
  tools.edit.PolygonAngle = form.AngVertex->value();
  tools.StartTool(tmRPolygon);
  CommentsOn();
  MarkLayerUsed(t.layer);
}

void TComToolButtons::ButtonOffSetLinClick() {
  // Asks for no comment properties and marks no layer, since no template is filled here.
  TDrawingTools& tools = main_.Tools();
  if (Dialog(OffsetForm()) != 1) {
    tools.SetTool(tmNone);
    return;
  }
  tools.StartTool(tmOffsetLine);
  CommentsOn();
}

// The mode picks the template and the tool, the kind picks the group of the property dialog;
// callers must pass a matching pair. Both shapes share the same rectangle defaults and the two
// input flags.
void TComToolButtons::StartRectangle(uint8_t mode, uint8_t kind) {
  if (!AskNewCommentProperties(kind)) return;
  TDrawingTools& tools = main_.Tools();
  const TSettings& s = program_.settings;
  ComRecDataTyp& t = mode == tmRect ? tools.state.RectTemplate : tools.state.LongCircleTemplate;
  t = RectTemplateOf(s);
  tools.state.RectToLines = s.RectCommentToLines != 0;
  tools.state.RectClickInput = s.RectCommentClickMode != 0;
  tools.StartTool(mode);
  CommentsOn();
  MarkLayerUsed(t.layer);
}

void TComToolButtons::ButtonRect97Click() { StartRectangle(tmRect, nckRectangle); }

void TComToolButtons::ButtonLongCir97Click() { StartRectangle(tmLongCir, nckLongCircle); }

void TComToolButtons::ButtonText97Click() {
  if (!AskNewCommentProperties(nckText)) return;
  TDrawingTools& tools = main_.Tools();
  TCommentStore& store = *CommentStoreOf(program_);
  // A reference into the store, so the dialog's edits land directly in the template that the tool
  // will use.
  ComTxtDatatyp& t = store.TextTemplate;
  FillTextTemplate(program_.settings, t);
  const int result = tools.TextDialog && !Unattended() ? tools.TextDialog(t) : 2;
  // OK with an empty text counts as a cancel. Result 4 also ends the tool, but with a message
  // first.
  if (result != 1 || !t.text || t.text->empty()) {
    if (result == 4) Report(kMixedByteText);
    tools.SetTool(tmNone);
    return;
  }
  tools.StartTool(tmText);
  CommentsOn();
  MarkLayerUsed(t.layer);
}

void TComToolButtons::ButtonBmp97Click() {
  if (!AskNewCommentProperties(nckBitmap)) return;
  TDrawingTools& tools = main_.Tools();
  TCommentStore& store = *CommentStoreOf(program_);
  TSettings& s = program_.settings;
  // Repeats until the settings name an existing raster image. The name is read again on each pass
  // because AskPage stores the user's answer in the settings. In an unattended run AskPage returns
  // false, so the loop ends after one message.
  for (;;) {
    const std::string name = s.BitmapFileName;
    const TInputFileType type = FileTypeOfExtension(s, name);
    if (type == ftRasterImage && IsRegularFilePath(name)) break;
    // A file of the right type that is missing gets the first message; a name of another type gets
    // the second, whether it exists or not.
    Report("Bitmap file:" + name + "\r\n" + (type == ftRasterImage ? kNotFound : kCannotOpen));
    if (!AskPage(nckBitmap, false)) {
      tools.SetTool(tmNone);
      return;
    }
  }
  tools.StartTool(tmBmp);
  // StartTool may leave another mode set; the template and the layer mark are then left alone.
  if (program_.Input.ToolMode != tmBmp) return;
  CommentsOn();
  const TComPropertyValues v = ComInputDefaultsOf(s);
  MarkLayerUsed(v.bitmapLayer);
  ComBmpDatatyp& t = store.BitmapTemplate;
  t = ComBmpDatatyp();
  t.layer = v.bitmapLayer;
  t.rotation = v.bitmapRotation;
  t.fileName = v.bitmapFileName;
  // A nonzero result means that no box could be worked out for the image, so the tool just started
  // is ended again.
  if (ComputeBitmapBox(store.CommentRoot(), t) != 0) {
    Report(kBimapLoadError);
    tools.SetTool(tmNone);
  }
}

void TComToolButtons::ButtonMac97Click() {
  if (!AskNewCommentProperties(nckMacro)) return;
  TDrawingTools& tools = main_.Tools();
  TCommentStore& store = *CommentStoreOf(program_);
  TSettings& s = program_.settings;
  // Works like the bitmap loop, but a name the store already has loaded is accepted without
  // looking at the disk. For example, "*3" passes only when FindCommentFile knows it, while an
  // ordinary name needs a registered extension and an existing file.
  for (;;) {
    const std::string name = s.MacroFileName;
    const TInputFileType type = FileTypeOfExtension(s, name);
    // A group made in the program ("*n") is known only while loaded.
    const bool loaded = !name.empty() && store.FindCommentFile(name) != nullptr;
    if (loaded || (type != ftNotRegistered && !name.empty() && name[0] != '*' && IsRegularFilePath(name)))
      break;
    Report("Macro file:" + name + "\r\n" + (type != ftNotRegistered ? kNotFound : kCannotOpen));
    if (!AskPage(nckMacro, false)) {
      tools.SetTool(tmNone);
      return;
    }
  }
  tools.StartTool(tmMac);
  if (program_.Input.ToolMode != tmMac) return;
  CommentsOn();
  const TComPropertyValues v = ComInputDefaultsOf(s);
  ComMacDatatyp& t = store.MacroTemplate;
  // Angle, scale and file name are set anew; everything else falls back to the record's initial
  // values.
  t = ComMacDatatyp();
  t.fileName = v.macroFileName;
  t.angle = float(v.macroAngle);
  t.scale = float(v.macroScale);
  // The sub-file for the preview; placing the macro finds it loaded.
  LoadMacroFile(store, nullptr, t);
}

void TComToolButtons::ButtonDim97Click() {
  TDrawingTools& tools = main_.Tools();
  ComDimDataTyp& d = CommentStoreOf(program_)->DimensionTemplate;
  // Made anew for each use, unlike the kept dialogs at the end. It is handed the store's own
  // dimension template, from which the layer is read after OK.
  TComDimInputForm form(program_, d, &main_);
  if ((RunDimDialog && !Unattended() ? RunDimDialog(form) : 2) != 1) {
    tools.SetTool(tmNone);
    return;
  }
  MarkLayerUsed(d.layer);
  tools.StartTool(tmDim);
  CommentsOn();
}

void TComToolButtons::ButtonEditFLin297Click() {
  TDrawingTools& tools = main_.Tools();
  // The pick counter is shared with the vertex shape tool, so each of the two resets it before
  // starting.
  tools.edit.SectionPicks = 0;
  tools.StartTool(tmEditFLin2);
  CommentsOn();
}

void TComToolButtons::ButtonChgLinR97Click() {
  TDrawingTools& tools = main_.Tools();
  if (Dialog(VertexShapeForm()) != 1) {
    // Ends any tool that was still running from before, as cancelling starts nothing in its place.
    tools.SetTool(tmNone);
    return;
  }
  tools.edit.SectionPicks = 0;
  tools.StartTool(tmChgLinR);
  CommentsOn();
}

void TComToolButtons::ButtonTrim97Click() {
  main_.Tools().StartTool(tmTrim);
  CommentsOn();
}

void TComToolButtons::ButtonConnect97Click() {
  // Borrows the vertex shape dialog: the parts not needed are hidden, the title is changed, and
  // both are put back before the result is looked at, so a cancel restores them too. Without that,
  // the next vertex shape dialog would open with fields missing.
  TDrawingTools& tools = main_.Tools();
  TSetChgLinRForm& form = VertexShapeForm();
  // The vertex-shape dialog asks for the connection's arc alone.
  const QString caption = form.windowTitle();
  // Stays null when no button carries this label; the loops below skip null entries.
  QPushButton* help = nullptr;
  for (QPushButton* b : form.findChildren<QPushButton*>())
    if (b->text() == "Help") help = b;
  QWidget* hidden[] = {form.RadioGroup1,          form.FSpinEditC1->Caption, form.FSpinEditC1,
                       form.FSpinEditC2->Caption, form.FSpinEditC2,          help};
  form.setWindowTitle(Q(kConnectArcCaption));
  bool shown[std::size(hidden)] = {};
  for (std::size_t i = 0; i < std::size(hidden); ++i) {
    if (!hidden[i]) continue;
    // Remembers each widget's own state, so one that was hidden before stays hidden afterwards.
    // The form is not on screen at this point, so isVisible would be false for all of them.
    shown[i] = !hidden[i]->isHidden();
    hidden[i]->hide();
  }
  const int result = Dialog(form);
  form.setWindowTitle(caption);
  for (std::size_t i = 0; i < std::size(hidden); ++i)
    if (hidden[i] && shown[i]) hidden[i]->show();
  if (result != 1) {
    tools.SetTool(tmNone);
    return;
  }
  // The radius comes from the shared vertex shape settings and not from the form's fields.
  tools.edit.ConnectRadius = program_.commentDialogs.VertexShapeSettings.R;
  tools.StartTool(tmConnect);
  CommentsOn();
}

// ---- "Set comment property", the toolbar ----------------------------------------------------------

void TComToolButtons::ButtonSetPrp97Click() {
  // Ends the running tool first, so the defaults do not change under a tool that has already taken
  // its template.
  main_.Tools().SetTool(tmNone);
  // Keeps the low 20 bits. Going from 0x3 to 0x1 counts as a change and updates the drawing, while
  // a difference in higher bits alone does not.
  const int32_t shown = program_.settings.CommentLayerShown & 0xFFFFF;
  if (PropertyDialog(kComPropertyDefaults, false) != 1) return;
  if ((program_.settings.CommentLayerShown & 0xFFFFF) != shown) {
    if (TKorvane2Widget* w = main_.ActiveDrawing()) w->DisAgnClick();
  }
}

// The check mark is not set here: showing or hiding sends an event to the filter below, which
// updates it.
void TComToolButtons::ComToolDisplayClick() { toolbar_->setVisible(toolbar_->isHidden()); }

// Reacts to the events Qt sends when the toolbar itself is shown or hidden, and passes every event
// on to the base class so the toolbar still handles it.
bool TComToolButtons::eventFilter(QObject* watched, QEvent* event) {
  if (watched == toolbar_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
    ToolbarCommentVisibleChanged(event->type() == QEvent::ShowToParent);
  return QObject::eventFilter(watched, event);
}

void TComToolButtons::ToolbarCommentVisibleChanged(bool visible) {
  // Setting the mark from code does not emit triggered, so this does not toggle the toolbar again.
  toolDisplay_->setChecked(visible);
  if (TWindowCommands* c = WindowCommandsOf(main_)) c->UpdateChecks();
  // Showing the toolbar at the start changes nothing else.
  if (visible && !program_.FirstPaintPending) CommentsOn();
}

// ---- the kept dialogs ------------------------------------------------------------------------------

TComLngLinInputForm& TComToolButtons::LongLineForm() {
  // Made on first use; later calls return the same object, and the other getters below work alike.
  if (!longLine_) longLine_ = new TComLngLinInputForm(program_, &main_);
  return *longLine_;
}

TComArcInputForm& TComToolButtons::ArcForm() {
  if (!arc_) arc_ = new TComArcInputForm(program_, &main_);
  return *arc_;
}

TComRegPolygonForm& TComToolButtons::PolygonForm() {
  if (!polygon_) polygon_ = new TComRegPolygonForm(program_, &main_);
  return *polygon_;
}

TComOffSetLinForm& TComToolButtons::OffsetForm() {
  if (!offset_) offset_ = new TComOffSetLinForm(program_, &main_);
  return *offset_;
}

TSetChgLinRForm& TComToolButtons::VertexShapeForm() {
  // Serves two tools, the vertex shape change and the line connection, so changes made to it for
  // one must be undone for the other.
  if (!vertexShape_) vertexShape_ = new TSetChgLinRForm(program_, &main_);
  return *vertexShape_;
}

}  // namespace kv
