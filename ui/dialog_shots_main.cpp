// korvane_dialog_shots FOLDER: shows each settings dialog and saves a
// picture of it as FOLDER/<caption>.png (scripts/dialog-screenshots runs it
// under a virtual X server). A dialog whose frame reaches past the screen's
// work area once it has shown is named and fails the run. A development
// aid, not installed.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <memory>

#include "comments/comment_records.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_info_dialog.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/comment_pickers.h"
#include "ui/comments/comment_property_dialog.h"
#include "ui/comments/comment_text_dialog.h"
#include "ui/dialogs/dimension_dialog.h"
#include "ui/dialogs/export_settings_dialogs.h"
#include "ui/dialogs/iges_settings_dialog.h"
#include "ui/dialogs/pen_info_dialog.h"
#include "ui/dialogs/pen_settings_dialog.h"
#include "ui/dialogs/sxf_settings_dialog.h"
#include "ui/dialogs/text_input_dialogs.h"
#include "ui/dialogs/window_settings_dialogs.h"
#include "ui/program_state.h"
#include "ui/windows/screen_fit.h"

// Builds the dialogs over one shared program state filled with sample values, then shows them one
// at a time, checks their position, and saves a captioned picture of each. The order of the set-up
// matters: settings, files and comments are put in place before the dialog that uses them is made
// or loaded. Faults are printed and counted without stopping the run, so a single pass reports on
// all dialogs. The exit code is 0 for no faults, 1 for some, and 2 for a wrong call.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Installed before any dialog exists, so that it is in force when the first one is shown.
  kv::InstallDialogPlacement();
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvane_dialog_shots FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The result is not looked at here: a folder that cannot be made shows up later, when each
  // picture fails to save and is counted.
  QDir().mkpath(folder);
  kv::TProgramState program;
  // The temporary folder serves as the work folder, so the SXF.par written below stays out of the
  // user's own data.
  program.work.Folder = QDir::tempPath().toStdString();
  program.run.RunMode = '*';
  program.settings.TextFontNames = {
      {{"Century", 0}, {"ＭＳ 明朝", 128}, {"Arial", 0}, {"ＭＳ ゴシック", 128}}};
  // The drawing is given the address of program.pens, so both live in the same program state. Its
  // interpret options are derived from the settings as they stand at this line.
  program.drawing = std::make_unique<kv::TDrawing>(kv::InterpretOptionsOf(program.settings), &program.pens);
  // No file is loaded, so pens 1 and 2 are marked as used by hand.
  program.drawing->dl.UsedPens[1] = program.drawing->dl.UsedPens[2] = 1;
  const kv::TDialogHooks hooks = kv::DesktopDialogHooks();

  // The name becomes both the picture's file name and the label of its messages, so two equal
  // names would overwrite one picture. The dialogs are kept here unshown until the loop below.
  std::vector<std::pair<const char*, std::unique_ptr<QDialog>>> dialogs;
  dialogs.emplace_back("SetPen", std::make_unique<kv::TSetColorForm>(program, hooks));
  dialogs.emplace_back("PenInformation",
                       std::make_unique<kv::TReqColorForm>(program, *program.drawing, nullptr));
  dialogs.emplace_back("SetText", std::make_unique<kv::TSetTextDlg>(program));
  dialogs.emplace_back("SetInputFile", std::make_unique<kv::TSetinputFileDlg>(program, hooks));
  dialogs.emplace_back("SetLineProperty", std::make_unique<kv::TSetLinLngForm>(program));
  dialogs.emplace_back("SetGrid", std::make_unique<kv::TSetGridForm>(program, hooks));
  dialogs.emplace_back("SetMouseOperation", std::make_unique<kv::TSetMouseOpeForm>(program));
  dialogs.emplace_back("SetThumbnail", std::make_unique<kv::TSetThumbnailForm>(program));
  // The export dialogs, loaded as for a drawing of 400 x 200 mm.
  kv::TExportSession session;
  kv::TExportContext context;
  context.CurrentFileName = "/drawings/plan.hgl";
  context.PageCount = 3;
  // Plotter units, 40 to the millimetre: 16000 x 8000 is 400 x 200 mm, with 20 units (0.5 mm)
  // added on each side. The zoom area below covers 200 x 100 mm of it.
  context.DrawingExtents = {-20, -20, 16020, 8020};
  context.UpperWindowZoomArea = {0, 0, 8000, 4000};
  // Set ahead of the DXF dialog, which is constructed from these settings.
  program.settings.DwgConverterPath = "/opt/dwg/convert";
  auto exportDialog = [&](const char* name, std::unique_ptr<kv::TExportDialog> d) {
    // InitSet comes before the move, because d is null once the list owns the dialog.
    d->InitSet(context);
    dialogs.emplace_back(name, std::move(d));
  };
  exportDialog("SetPDF", std::make_unique<kv::TSetPDFForm>(program, session));
  exportDialog("SetWMF_PS_EPS_SVG_XPS_PCL", std::make_unique<kv::TSetSVG_etcForm>(program, session));
  exportDialog("SetDXF_DWG", std::make_unique<kv::TSetDXFForm>(program.settings, session));
  exportDialog("SetEMF", std::make_unique<kv::TSetEMFForm>(program.settings, session));
  program.settings.IgesPenColors = {1, 2, 3, 4, 5, 6, 7, 8};
  exportDialog("SetIGES", std::make_unique<kv::TSetIGESForm>(program, session));
  // "SXF.par" with a title block in Japanese, in the run's temporary folder.
  {
    kv::TSxfExportSettings sxf;
    sxf.TitleBlock = {
        "国道１号線改良工事", "第２工区", "請負", "平面図", "A-101", "一般図", "1:500", "2026", "12", "13",
        "東西建設株式会社",   "山田 太郎"};
    sxf.FileCreator = "設計部";
    sxf.CreatorAffiliation = "東西建設";
    const std::string text = kv::SxfParText(sxf);
    // Written before the SXF dialog is constructed, replacing a file of that name in the temporary
    // folder. Binary mode keeps the bytes as SxfParText made them. If the file cannot be opened
    // the run simply goes on without it.
    if (FILE* f = std::fopen((program.work.Folder + "/SXF.par").c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  exportDialog("SetSXF", std::make_unique<kv::TSetSXFForm>(program, session));
  exportDialog("SetTIFF", std::make_unique<kv::TSetTiffForm>(program, session));
  exportDialog("SetJPEG", std::make_unique<kv::TSetJPGForm>(program, session));
  exportDialog("SetBitmap", std::make_unique<kv::TSetBMPForm>(program, session));
  // The comment input dialogs, loaded as their commands open them.
  program.Input.CurrentPoint = {10000, 20000};
  program.settings.RecentFiles[0] = QDir::tempPath().toStdString() + "/plan.hgl";
  program.commentDialogs.NewCommentFileMode = 1;
  auto commentDialog = [&](const char* name, std::unique_ptr<kv::TCommentInputDialog> d) {
    // FormShow is called directly to load the fields; the dialog itself becomes visible only in
    // the loop further down.
    d->FormShow();
    dialogs.emplace_back(name, std::move(d));
  };
  commentDialog("CoordinateKeyInput", std::make_unique<kv::TXYKeyInForm>(program));
  commentDialog("NewCommentFile", std::make_unique<kv::TNewCmtFileDlg>(program, hooks));
  commentDialog("Move", std::make_unique<kv::TComMovForm>(program));
  commentDialog("EditLineSection", std::make_unique<kv::TComMovLinPntForm>(program));
  commentDialog("RotationZooming", std::make_unique<kv::TComRotSclForm>(program));
  commentDialog("RegularPolygon", std::make_unique<kv::TComRegPolygonForm>(program));
  commentDialog("OffsetLine", std::make_unique<kv::TComOffSetLinForm>(program));
  commentDialog("ViewdataToComment", std::make_unique<kv::TComViewToComForm>(program));
  commentDialog("ConstrainedLine", std::make_unique<kv::TComLngLinInputForm>(program));
  commentDialog("ChangeLineVertex", std::make_unique<kv::TSetChgLinRForm>(program));
  commentDialog("CircleArc", std::make_unique<kv::TComArcInputForm>(program));
  kv::ComTxtDatatyp textTemplate;
  // 128 is the Windows character set number for Shift-JIS, and the text is given as raw bytes to
  // go with it instead of UTF-8.
  textTemplate.charset = 128;
  textTemplate.fontName = std::make_shared<const std::string>("IPAGothic");
  textTemplate.text = std::make_shared<const std::string>("\x90\x7d\x96\xca\x94\xd4\x8d\x86 A-101\r\nNote");
  {
    auto text = std::make_unique<kv::TComTxtInputForm>(textTemplate);
    text->FormShow();
    dialogs.emplace_back("CommentText", std::move(text));
  }
  // "Property Information" over a selected rectangle and a polyline with a
  // window and an arc.
  kv::TCommentStore comments;
  // The store is initialised before CommentRoot is asked for, since both comments are added under
  // that root.
  comments.InitCommentStore();
  {
    kv::ComRecDataTyp tr;
    tr.xmax = 10000;
    tr.ymax = 20000;
    tr.lineColor = 1;
    // Starts as null and is set by AddRectangleComment to the record it creates; the selection
    // needs that record and not the template.
    kv::ComRecDataTyp* rect = nullptr;
    comments.AddRectangleComment(comments.CommentRoot(), false, rect, tr);
    comments.AddToSelection(false, kv::ckRectangle, rect);
    kv::ComFLinDataTyp tl;
    tl.lineColor = 2;
    tl.lineWidth = 35;
    // Both pointers live outside the loop so that later calls go on with the polyline the first
    // one began, instead of starting a new one per point.
    kv::ComFLinDataTyp* line = nullptr;
    kv::ComPntDataTyp* point = nullptr;
    // Each row is x, y and the vertex code. The first six rows run round the outer shape, 20 mm
    // wide, and the last four round a small triangle inside it. Both repeat their first point at
    // the end to close.
    const int32_t pts[][3] = {{0, 0, -1},      {10000, -5000, -2}, {20000, 0, 0},     {20000, 20000, 0},
                              {0, 20000, 0},   {0, 0, 0},          {5000, 5000, -10}, {8000, 5000, 0},
                              {8000, 8000, 0}, {5000, 5000, 0}};
    for (const auto& q : pts) {
      kv::ComPntDataTyp pt;
      pt.x = q[0];
      pt.y = q[1];
      pt.code = q[2];
      comments.AddPolylinePoint(comments.CommentRoot(), false, point, tl, line, pt);
    }
    // Selected after the rectangle and once all its points are in.
    comments.AddToSelection(false, kv::ckPolyline, line);
  }
  auto info = std::make_unique<kv::TReqComLinPntForm>(program);
  // The store has to be set before FormShow reads the selection. The Next click then moves on from
  // the first entry, so the picture is taken one step into the selection.
  info->SetStore(&comments);
  info->FormShow();
  info->ButtonNextClick();
  dialogs.emplace_back("PropertyInformation", std::move(info));
  auto colours = std::make_unique<kv::TSetComColorForm>();
  colours->PickedColorIndex = 21;
  dialogs.emplace_back("CommentColor", std::move(colours));
  program.settings.TextSizeTable = {{{20, 30, 5}, {25, 35, 5}, {30, 50, 10}, {40, 60, 10}, {50, 70, 10}}};
  dialogs.emplace_back("TextSizeTable", std::make_unique<kv::TTxtSizTableForm>(program.settings));
  // 0x3FF has its ten lowest bits set, which switches ten layers on.
  program.settings.CommentLayerShown = 0x3FF;
  dialogs.emplace_back("CommentLayer",
                       std::make_unique<kv::TSetComLayForm>(program.settings.CommentLayerShown));
  program.settings.LineCommentShape = 7;
  program.settings.MacroFileName = "/data/macros/frame.cmt";
  dialogs.emplace_back("CommentProperty", std::make_unique<kv::TSetComPrpForm>(program));
  kv::ComDimDataTyp dimension;
  dimension.fontName = "IPAGothic";
  {
    auto dim = std::make_unique<kv::TComDimInputForm>(program, dimension);
    dim->FormShow();
    dialogs.emplace_back("InputDimension", std::move(dim));
  }
  int failed = 0;
  for (auto& [name, dialog] : dialogs) {
    dialog->show();
    // Showing a dialog queues further events, and handling them can queue more, so several rounds
    // are run before its position is judged.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // The placement and the X server settle later on a loaded machine: the
    // frame is looked at again for up to two seconds before it counts as a
    // fault.
    QElapsedTimer settling;
    settling.start();
    // Ends as soon as the frame fits, so a dialog that is well placed costs no waiting. One that
    // never fits costs about two seconds and is reported below.
    while (!dialog->screen()->availableGeometry().contains(dialog->frameGeometry()) &&
           settling.elapsed() < 2000) {
      QThread::msleep(20);
      QApplication::processEvents();
    }
    const QString path = folder + "/" + name + ".png";
    // Without a window manager there is no title bar: the caption is drawn
    // above the dialog so that the picture shows it.
    const QPixmap body = dialog->grab();
    // The size shown, to compare with a small screen's work area.
    std::fprintf(stderr, "%s %dx%d\n", name, dialog->width(), dialog->height());
    // Read again after the wait, because the placement may have moved the frame in the meantime.
    const QRect area = dialog->screen()->availableGeometry(), frame = dialog->frameGeometry();
    if (!area.contains(frame)) {
      std::fprintf(stderr,
                   "%s: its frame %dx%d at %d,%d reaches past the screen's work area %dx%d at %d,%d\n", name,
                   frame.width(), frame.height(), frame.x(), frame.y(), area.width(), area.height(), area.x(),
                   area.y());
      // The picture is still saved after a fault, so the misplaced dialog can be looked at.
      ++failed;
    }
    // OK and Cancel lie on the screen and outside any scrolled body.
    for (const QString& fault : kv::AnswerButtonsOutOfReach(*dialog, area)) {
      // One dialog can add several faults, so the count is of faults and not of dialogs.
      std::fprintf(stderr, "%s: %s\n", name, qPrintable(fault));
      ++failed;
    }
    // The bar is the font's line height plus 10 pixels. With a height of 15 the bar is 25, and a
    // body of 300 gives a picture 325 high.
    const int bar = QFontMetrics(app.font()).height() + 10;
    QPixmap picture(body.width(), body.height() + bar);
    picture.fill(QColor(0xd8, 0xd8, 0xe0));
    {
      // The painter has its own block so that it has finished with the pixmap before the pixmap is
      // saved.
      QPainter p(&picture);
      p.drawText(QRect(8, 0, body.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
                 dialog->windowTitle());
      p.drawPixmap(0, bar, body);
    }
    if (!picture.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      ++failed;
    }
    // Hidden before the next one is shown, so two dialogs are never on the screen together.
    dialog->hide();
  }
  // The count itself is not returned: POSIX keeps only the low eight bits of an exit status, and
  // 256 faults would read as success.
  return failed == 0 ? 0 : 1;
}
