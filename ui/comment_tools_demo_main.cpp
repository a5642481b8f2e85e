// korvane_comment_tools_demo DRAWING OUT.cmt OUT.png: opens the drawing in
// the main window, presses each comment tool button of the "Comment Tool"
// toolbar, answers its dialogs with their defaults, draws with real mouse
// and key events in the drawing window, then saves the comments and a
// picture of the window (scripts/comment-tools-demo runs it under a
// virtual X server). A development aid, not installed.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "comments/comment_dimension_record.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/comment_tool_buttons.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/dimension_dialog.h"
#include "ui/dialogs/radio_group.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace {

// Routes the program's messages to stderr, so a run has a log and no message box waits for an
// answer.
class TPrintSink final : public kv::TMessageSink {
 public:
  void ShowWarning(std::string_view message) override {
    // A string_view need not end in a zero byte, so its length goes in as the precision.
    std::fprintf(stderr, "message: %.*s\n", int(message.size()), message.data());
  }
};

// Handles the events that are pending and returns without waiting for new ones. It also serves as
// the program's three pump hooks, so the window is kept going by the same call there.
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Real events for the drawing window, in client pixels.
struct TMouse {
  // Borrowed: the widget must outlive this object.
  QWidget* w;
  // sendEvent delivers before it returns, so the event can live on the stack. `held` is the button
  // state after the event, as Qt expects: a press passes the left button in it and a release
  // passes none. The pump afterwards lets repaints and queued work run before the next event.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
    Pump();
  }
  // A move is caused by no button; a drag shows only in the held buttons.
  void Move(QPoint p, bool held = false) {
    Send(QEvent::MouseMove, p, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
  }
  // The pointer arrives before the press, so a tool that follows the mouse has seen the position
  // when the button goes down.
  void Click(QPoint p) {
    Move(p);
    Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // The path needs at least one point, as front() and back() are read unchecked. Three points give
  // a free move and a press at the first, held moves to the second and third, and the release at
  // the third.
  void Drag(const std::vector<QPoint>& path) {
    Move(path.front());
    Send(QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < path.size(); ++i) Move(path[i], true);
    Send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    Pump();
  }
};

}  // namespace

// Exit status: 2 for wrong arguments, 1 when the drawing does not open, an output cannot be
// written or a comment kind is missing at the end, otherwise 0.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: korvane_comment_tools_demo DRAWING OUT.cmt OUT.png\n");
    return 2;
  }
  const std::string drawing = argv[1], cmtPath = argv[2], pngPath = argv[3];
  kv::TProgramState program;
  std::vector<char> cwd(4096);
  program.commandLine =
      kv::ParseCommandLine({"/n", drawing}, getcwd(cwd.data(), cwd.size()) ? cwd.data() : "",
                           [](const std::string& p) { return access(p.c_str(), F_OK) == 0; });
  QApplication app(argc, argv);
  TPrintSink sink;
  program.run.MessageSink = &sink;
  program.pumps = {&Pump, &Pump, &Pump};

  kv::TKorvaneMForm window(program);
  window.resize(1200, 900);
  window.FormShow();
  // Waits for the first paint for up to 3000 rounds of 10 ms, about 30 seconds plus the time the
  // events take. The loop may end with the paint still pending; the check below decides whether
  // the run goes on.
  for (int i = 0; i < 3000 && program.FirstPaintPending; ++i) {
    Pump();
    QThread::msleep(10);
  }
  kv::TKorvane2Widget* d = window.ActiveDrawing();
  auto* buttons = window.findChild<kv::TComToolButtons*>();
  kv::TCommentStore* store = kv::CommentStoreOf(program);
  if (!d || !buttons || !store) {
    std::fprintf(stderr, "comment tools demo: the drawing did not open\n");
    return 1;
  }
  d->parentWidget()->showMaximized();
  Pump();
  d->DisAllClick();
  Pump();

  // The dialogs take their defaults; the circle is entered by two clicks.
  buttons->RunDialog = [](kv::TCommentInputDialog& dialog) {
    // The dialog is never executed. Its show and OK handlers are called directly, so no modal loop
    // blocks the run.
    dialog.FormShow();
    if (auto* arc = dynamic_cast<kv::TComArcInputForm*>(&dialog)) {
      arc->CirOrArc->SetItemIndex(0);
      arc->PointArcR->SetItemIndex(0);
    }
    dialog.ButtonOKClick();
    return dialog.result();
  };
  buttons->RunPropertyDialog = [](kv::TSetComPrpForm& form) {
    // The answer is 1 whatever result the form itself holds.
    form.FormShow();
    form.ButtonOKClick();
    return 1;
  };
  buttons->RunDimDialog = [](kv::TComDimInputForm& form) {
    form.FormShow();
    form.CheckBoxMacro->setChecked(false);  // its parts stay lines and a text
    form.DimensionButton(kv::dkHorizontal, 1);
    return form.result();
  };
  kv::TDrawingTools& tools = window.Tools();
  tools.TextDialog = [](kv::ComTxtDatatyp& t) {
    // The text is a shared constant string, so it is replaced by a new one, not changed in place.
    t.text = std::make_shared<const std::string>("Korvane");
    return 1;
  };
  // Both questions are refused at once, so none can hold up the run.
  tools.Questions.RetryCancel = [](QWidget*, const QString&) { return false; };
  tools.Questions.OkCancel = tools.Questions.RetryCancel;

  // A bitmap beside the comment file.
  const std::string bitmap = cmtPath + "-mark.png";
  // 120 x 60 pixels at 50 dots per inch make a mark of 2.4 x 1.2 inches, about 61 x 30 mm.
  QImage mark(120, 60, QImage::Format_RGB32);
  mark.fill(QColor(40, 120, 200));
  mark.setDotsPerMeterX(1969);  // 50 dots per inch
  mark.setDotsPerMeterY(1969);
  mark.save(QString::fromStdString(bitmap));
  // The lists are indexed by file type less one. The extension and the file name must be set
  // before the bitmap button is pressed below.
  program.settings.ExtensionLists[kv::ftRasterImage - 1] += ";png";
  program.settings.BitmapFileName = bitmap;
  program.settings.LineCommentWidth = 0.5;
  program.settings.LineCommentPen = 1;
  program.settings.RectCommentClickMode = 0;

  TMouse m{d};
  // The window in cells of a 5 x 4 grid, a tool in each.
  const int cw = d->width() / 5, ch = d->height() / 4;
  // Turns a cell number and a fraction of the cell into client pixels; n / 5 is an integer
  // division and gives the row. In a window of 1000 x 800, cw and ch are 200, so cell(7, 0.2, 0.5)
  // is column 2, row 1, and the point is (440, 300).
  auto cell = [&](int n, double fx, double fy) {
    return QPoint(int((n % 5 + fx) * cw), int((n / 5 + fy) * ch));
  };
  // The name must be one that Button() knows, since its result is used unchecked.
  auto press = [&](const char* name) {
    std::fprintf(stderr, "button: %s\n", name);
    buttons->Button(QString::fromLatin1(name))->trigger();
    Pump();
  };
  press("ButtonLine97");
  m.Drag({cell(0, 0.15, 0.2), cell(0, 0.5, 0.5), cell(0, 0.85, 0.8)});
  press("ButtonPLine97");
  for (const auto& [x, y] : {std::pair{0.15, 0.8}, {0.5, 0.2}, {0.85, 0.8}}) m.Click(cell(1, x, y));
  m.Key(Qt::Key_Return);
  press("ButtonFreeLine97");
  std::vector<QPoint> wave;
  // 21 points with x from 0.1 to 0.9 of the cell. The height changes after every second point
  // between 0.35 and 0.65, which draws a stepped wave.
  for (int i = 0; i <= 20; ++i)
    wave.push_back(cell(2, 0.1 + 0.04 * i, 0.5 + 0.3 * ((i % 4) < 2 ? -1 : 1) * 0.5));
  m.Drag(wave);
  press("ButtonArc97");
  // The second click lies 0.35 of a cell width to the right of the first, on the same height.
  m.Click(cell(3, 0.5, 0.5));
  m.Click(cell(3, 0.85, 0.5));
  press("ButtonRPolygon97");
  m.Move(cell(4, 0.4, 0.4));
  m.Click(cell(4, 0.5, 0.5));
  press("ButtonRect97");
  m.Drag({cell(5, 0.15, 0.2), cell(5, 0.85, 0.8)});
  press("ButtonLongCir97");
  m.Drag({cell(6, 0.1, 0.3), cell(6, 0.9, 0.7)});
  press("ButtonText97");
  m.Move(cell(7, 0.2, 0.4));
  m.Click(cell(7, 0.2, 0.5));
  press("ButtonBmp97");
  m.Move(cell(8, 0.2, 0.4));
  m.Click(cell(8, 0.2, 0.7));
  press("ButtonDim97");
  m.Click(cell(9, 0.1, 0.7));
  m.Click(cell(9, 0.9, 0.7));
  m.Click(cell(9, 0.5, 0.4));
  press("ButtonOffSetLin");
  // Aims at the line drawn first, whose drag passed through this very point.
  m.Move(cell(0, 0.5, 0.5));
  m.Click(cell(0, 0.5, 0.5));
  press("ButtonLongLine97");
  m.Move(cell(15, 0.5, 0.4));
  m.Click(cell(15, 0.5, 0.5));
  // A second rectangle made a group, placed again by the macro button.
  press("ButtonRect97");
  m.Drag({cell(12, 0.2, 0.2), cell(12, 0.8, 0.8)});
  press("ButtonSelect97");
  // The rectangle spans 0.2 to 0.8 of the cell, so this hits the middle of its right edge and not
  // its empty inside.
  m.Click(cell(12, 0.8, 0.5));
  // A disabled action ignores trigger(), so a macro is made only if the click above selected
  // something.
  if (auto* edit = window.findChild<kv::TComEditCommands*>()) edit->Action("ComToMacro")->trigger();
  Pump();
  // The group was made last, so the end of the store's chain gives the name that the macro button
  // is to place.
  program.settings.MacroFileName = store->ChainTail()->name;
  press("ButtonMac97");
  m.Move(cell(13, 0.3, 0.3));
  m.Click(cell(13, 0.4, 0.4));
  press("ButtonMac97");  // released
  Pump();

  int counts[kv::kComKindCount] = {};
  for (uint8_t kind = 0; kind < kv::kComKindCount; ++kind) {
    // A null entity starts the walk of a kind; NextComment moves it on until it returns false.
    // Deleted comments still turn up in the walk and are left out of the count.
    kv::TComEntityHeader* e = nullptr;
    while (store->NextComment(kind, e))
      if (!e->deleted) ++counts[kind];
  }
  std::fprintf(stderr,
               "comments: %d rectangles, %d long circles, %d polylines, %d lines, %d texts, %d bitmaps, "
               "%d macros\n",
               counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6]);
  if (kv::WriteCommentFile(*store, cmtPath) != 0) {
    std::fprintf(stderr, "comment tools demo: cannot write %s\n", cmtPath.c_str());
    return 1;
  }
  // With the flag cleared, the question about saving changed comments does not come up when the
  // window goes.
  store->SetCommentModified(false);
  QPixmap shot;
  // Under X the picture is taken from the screen, as displayed. On other platforms, or when that
  // gives nothing, the window renders itself into a pixmap.
  if (QScreen* s = window.screen(); s && QGuiApplication::platformName() == "xcb")
    shot = s->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  if (!shot.save(QString::fromStdString(pngPath), "PNG")) {
    std::fprintf(stderr, "comment tools demo: cannot write %s\n", pngPath.c_str());
    return 1;
  }
  // The sink is destroyed before the program state, which was declared earlier, so the state must
  // not keep pointing to it.
  program.run.MessageSink = nullptr;
  // A kind with no comment left means one of its tools drew nothing. The check comes after both
  // files are written, so they can be looked at when it fails.
  for (const int n : counts)
    if (n == 0) return 1;
  return 0;
}
