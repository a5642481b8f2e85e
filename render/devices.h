// The output devices. Each device is one class behind TDevice: it owns its
// pen state, turns centred view coordinates into its own, chooses its pen
// colours and widths, and answers what it does itself (TDeviceCaps). The
// player and the renderers ask those questions, never which device it is.
// A device is made by its registration (MakeDevice) for a selector value.
//
// The devices of the writers (plotter, PDF, DXF, IGES, SXF and the
// conversion into comments) override the placeholder methods here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/label_state.h"
#include "platform/device_context.h"
#include "render/output_device.h"
#include "render/render_context.h"

namespace kv {

class TRenderContext;
class TPlotterDevice;
struct TPlotTarget;
struct TRunState;
class TPrintDocument;
class TTextFrame;
struct TRasterImage;

// How arcs and circles are broken into chords.
enum class TChordRule : uint8_t {
  ByZoom,         // by the size on the window, at most the record's count
  ByPlotterStep,  // by the plotter's chord step
  ByRecord,       // the record's chord count, at least 3
};

// What a device does itself, asked by the player and the renderers.
struct TDeviceCaps {
  // Draws on a device context (window, metafiles, printers, bitmap, the
  // PDF device's page).
  bool hasCanvas = false;
  // Draws line types itself (plot output; the comment layer keeps them as
  // the comments' line kind): the player's lines stay solid.
  bool drawsLinePatterns = false;
  // Keeps a line type as an attribute of its lines: the player walks no
  // dashes (IGES, SXF, comments).
  bool lineTypesAsAttributes = false;
  // A line with a line type stays a thin line, never a wide-line shape.
  bool thinLineTypes = false;
  // Wide lines with square, triangular or butt ends or other than round
  // joins are drawn as filled shapes.
  bool shapesWideLines = false;
  // Fills solid rectangles itself; else rectangles are hatched with lines.
  bool fillsRectangles = false;
  // Fills polygons of the solid, shading and pattern fill types itself;
  // else they are hatched with lines.
  bool fillsPolygons = false;
  // The arcs of a fill outline are broken by the zoom alone (else at most
  // 15 degrees a chord).
  bool fineFillArcs = false;
  // Shades fills by their level itself rather than by 8x8 patterns.
  bool shadesByLevel = false;
  // Takes an arc of 360 degrees as a whole turn (else 359.99 is drawn).
  bool fullTurnArcs = false;
  // An isolated zero-length segment is drawn one unit long.
  bool zeroLengthDots = false;
  // The surface keeps to its own pixels: a wide pen's line is cut beyond
  // the window by the pen's reach, so that its ends lie off the page (the
  // window and the bitmaps).
  bool keepsToSurface = false;
  // Takes a clip window; the window's own clip is its client area.
  bool clips = false;
  bool clipsToClient = false;
  // Line patterns keep the display's minimum dot (else the plot's).
  bool displayMinDot = false;
  // A black back pen makes black paper whether or not the background is
  // used for output (the window).
  bool showsBackPen = false;
  // Device y grows upwards: characters turned inside a label turn the
  // other way.
  bool yUp = false;
  // Labels are drawn with solid lines whatever the line type.
  bool solidLabels = false;
  // Printer pages: system-font text is neither mirrored by the canvas nor
  // spaced by its character extra, and turns with the page.
  bool pageText = false;
  // Justified system-font text ignores the canvas's character extra.
  bool noCharacterExtra = false;
  // Double-byte system-font text has its spacing corrected by height over
  // width (PDF text).
  bool correctsDoubleByteSpacing = false;
  // The results of the searches are drawn over the page.
  bool drawsQueryOverlay = true;
  // Labels keep their sizes: no text size correction but for downloaded
  // characters (the conversion into comments).
  bool keepsLabelSizes = false;
  // The comment layers are drawn with the page (not on the device that
  // converts the drawing into comments).
  bool drawsComments = true;
  // A device row follows from the world y and the view alone (no axis
  // swap by the plot angle): banded pages may keep a fill's rows from band
  // to band.
  bool rowsFromWorldY = false;
  TChordRule chords = TChordRule::ByRecord;
};

// What becomes of the fills and images of the comment layers on a device.
enum class TCommentFills : uint8_t {
  Draw,  // drawn like the drawing's own
  Skip,  // left out (the writing pass of a writer that collects them first)
  Keep,  // kept by the writer: its collection pass registers the fill's
         // polygon (which stays in the store) and takes the image into the
         // drawing's raster list
};

// How a canvas device takes a raster block.
struct TRasterStyle {
  bool blackWhite = false;     // grey picture in ink and paper
  bool windowPicture = false;  // the window's picture: thin lines kept as grey levels
  bool crop = false;           // cut to the window
  bool fromDib = false;        // drawn from the node's DIB copy
  bool clientCorners = false;  // corners through the window's client transform
  bool turnWithPage = false;   // a page turned a quarter turns the picture too
};

class TDevice {
 public:
  TDevice(TOutputDevice kind, const TDeviceCaps& caps) : kind_(kind), caps_(caps) {}
  virtual ~TDevice() = default;
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  // The selector value the device stands for.
  TOutputDevice Kind() const { return kind_; }
  const TDeviceCaps& Caps() const { return caps_; }

  // ---- pen state ------------------------------------------------------------
  // The selected pen's width in device units (pixels, printer units); the
  // player and the line layer compare it with 3.
  int32_t DevicePenWidth = 1;
  // The selected pen's width in plotter units.
  double PenWidthUnits = 14;
  // The pen of the device's canvas.
  TDcPen canvasPen;

  // ---- transform and pens ---------------------------------------------------
  // Centred view coordinates to device coordinates; the base: the writers'
  // units (millimetres about the view centre, moved by the device offset).
  virtual void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const;
  // True when CentredToDevice is X = cx + shift.x + offset.x, Y = shift.y -
  // cy + offset.y (added in that order) with these numbers, which then
  // stand for it over many points.
  struct TCentredShift {
    double shiftX = 0, shiftY = 0, offsetX = 0, offsetY = 0;
  };
  virtual bool CentredShift(const TRenderContext& rc, TCentredShift& shift) const;
  // The colour of a pen colour c by the device's rule.
  virtual uint32_t PenColor(const TRenderContext& rc, uint32_t c) const;
  // Selects pen n (colour and width) on the device; w is the width in mm.
  virtual void SelectPen(TRenderContext& rc, int n, double w);
  // The initial pen of a page.
  virtual void ResetPen(TRenderContext& rc);
  // The canvas of a device that draws on a device context.
  virtual TDeviceContext* Canvas(TRenderContext& rc) const;
  // Background colour of FillBackground, or false when the device has none.
  virtual bool BackgroundColor(const TRenderContext& rc, uint32_t& color) const;
  // The device shows the window's picture: the extent frame is drawn.
  virtual bool DrawsWindowPicture(const TRenderContext& rc) const;
  // The pen of the search results drawn over the page (colour and width
  // 1 given).
  virtual void QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const;
  // The width of a widened stroke-text pen (factor over the normal pen).
  virtual int32_t WidenedPenWidth(const TRenderContext& rc, double factor) const;

  // ---- lines ----------------------------------------------------------------
  // The device primitives with centred integer coordinates.
  virtual void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy);
  virtual void LineTo(TRenderContext& rc, int32_t cx, int32_t cy);

  // ---- clip window ---------------------------------------------------------------
  // The page's clip: the view, or the client area on a device that clips to
  // it (device coordinates, inclusive).
  virtual void ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& window);
  // An input window (device coordinates, right and bottom exclusive).
  virtual void ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& window);

  // ---- fills -------------------------------------------------------------------
  // A polygon of the store with the current fill type (nonzero winding or
  // even-odd), and a solid rectangle in plotter units, on a device that
  // fills them (TDeviceCaps::fillsPolygons, fillsRectangles). The canvas
  // devices fill on their canvas; the base draws nothing.
  virtual void FillPolygon(TRenderContext& rc, uint32_t polygon, bool nonzero);
  virtual void FillRectangle(TRenderContext& rc, double left, double bottom, double right, double top);
  // A filled rectangle (world units) that the device writes as a fill of
  // its own whatever the fill type (the DXF hatch); false: the player
  // draws it.
  virtual bool WriteRectangleFill(TRenderContext& rc, double left, double bottom, double right, double top);
  // The line work of a fill or of a polygon's edges that follows goes
  // into a block of its own, placed when it ends (the R12 DXF writer); the
  // base does nothing.
  virtual void BeginBlock(TRenderContext& rc, bool fill);
  virtual void EndBlock(TRenderContext& rc, bool fill);

  // ---- arcs and circles ---------------------------------------------------------
  // An arc from angle a0 to a1 (degrees; ccw: counter-clockwise) about
  // (cx, cy), plotter units, with the X and Y factors when scaled; and a
  // circle or axis-parallel ellipse. The base breaks them into chords
  // through the line layer; a device that draws arcs itself overrides them.
  virtual void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
                       double r, double a0, double a1);
  virtual void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                          double r);

  // ---- raster blocks ----------------------------------------------------------
  // The device takes the raster blocks of the page.
  virtual bool TakesRasterBlocks(const TRenderContext& rc) const;
  // Before the first image of a page drawn ahead of the vectors.
  virtual void StartRasterLayer(TRenderContext& rc);
  // One raster node that meets the view.
  virtual void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node);

  // ---- text -------------------------------------------------------------------
  // Labels are drawn with stroke fonts only (the label record decides for
  // some devices).
  virtual bool StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& label) const;
  // The device's writer puts labels out itself: the renderer draws only
  // downloaded characters and moves past the others.
  virtual bool WritesLabels(const TRenderContext& rc) const;
  // One line of system-font text: drawn on the canvas, or written as text.
  virtual void DrawFontText(TTextFrame& t);
  // One line of a label whose writer puts labels out itself (WritesLabels):
  // the base moves the text point past it.
  virtual void WriteLabelLine(TTextFrame& t);

  // ---- the output sequence ----------------------------------------------------
  // Opens the device for one output (FitViewToPaper has made its view):
  // the plot output, the printer document or the PDF document. Returns 0
  // when the device is open, else the error (reported); the base has
  // nothing to open.
  virtual int BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target);
  // The page start: its first step (page size) and its last (scaling), and
  // the start of the page's records.
  virtual void StartPage(TRenderContext& rc);
  virtual void StartPageScaling(TRenderContext& rc);
  virtual void StartRecords(TRenderContext& rc);
  // A line type n with its pattern length (plotter units) was selected.
  virtual void LineTypeChanged(TRenderContext& rc, int32_t n, int32_t length);
  // A point of the output sequence (code 2 draw, 3 move; millimetres about
  // the view centre), and its finish (code 999). See PlotPoint.
  virtual void EmitPoint(TRenderContext& rc, int code, double x, double y);
  virtual void FinishOutput(TRenderContext& rc);
  // The printer document the printers draw on (false: the device takes
  // none), and whether the last one ended well.
  virtual bool AttachPrintDocument(std::unique_ptr<TPrintDocument> document);
  // A fill or outline that the device writes as commands of its own (plot
  // output's polygon mode); false: the renderer draws it. An edge-only
  // outline (EP) is written only over the polygon that a fill just wrote.
  virtual bool WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule);
  virtual bool WriteEdge(TRenderContext& rc, uint32_t polygon, bool edgeOnly);
  // Any outline of a polygon that meets the view, taken whole by the
  // device (the conversion into comments); false: the renderer draws it.
  virtual bool TakeEdge(TRenderContext& rc, uint32_t polygon);
  // A filled shape of a wide line (corners in plotter units) that the
  // device takes itself; false: the canvas fills it.
  virtual bool FillWorldShape(TRenderContext& rc, const int32_t* xy, int n);
  // A label inside the view that the device takes whole (the conversion
  // into comments); the renderer then only moves past it.
  virtual bool ConvertLabel(TTextFrame& t);
  // The plot writer of plot output (HPGL/2 commands of the drawing's
  // records go to it); nullptr on every other device.
  virtual TPlotterDevice* PlotWriter();
  virtual bool PrintDocumentFailed() const;
  // Why, naming the file of a document sent to one ("" when not known).
  virtual std::string PrintDocumentFailure() const { return {}; }
  // The level of what follows in a writer that keeps levels: 0 the comments
  // under the drawing, 1 the drawing, 2 the comments over it (IGES).
  virtual void SetDrawingLevel(uint8_t level);
  // What the comment layers' fills and images become on the device.
  virtual TCommentFills CommentFills() const;
  // The page's overprint on or off from now on (after the comment layers;
  // the PDF page); the base has none.
  virtual void SetPageOverprint(bool on);

 private:
  TOutputDevice kind_;
  TDeviceCaps caps_;
};

// ---- the devices of the writers (placeholders until they land) ------------

class TPlotOutput;

// Plot output (HP-GL/2 text to a port or a file). The writer's side is in
// render/plotter_device.cpp.
class TPlotterDevice : public TDevice {
 public:
  explicit TPlotterDevice(TOutputDevice kind);
  ~TPlotterDevice() override;
  bool TakesRasterBlocks(const TRenderContext& rc) const override;
  void StartRasterLayer(TRenderContext& rc) override;
  void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) override;
  bool StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& label) const override;
  bool WritesLabels(const TRenderContext& rc) const override;
  // The plot writer's HP RTL block.
  virtual void PlotRasterBlock(TRenderContext& rc, const TRasterImage& node);

  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override;
  void SelectPen(TRenderContext& rc, int n, double w) override;
  void ResetPen(TRenderContext& rc) override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& window) override;
  void ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& window) override;
  int BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target) override;
  void StartPage(TRenderContext& rc) override;
  void StartPageScaling(TRenderContext& rc) override;
  void StartRecords(TRenderContext& rc) override;
  void LineTypeChanged(TRenderContext& rc, int32_t n, int32_t length) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void FinishOutput(TRenderContext& rc) override;
  void WriteLabelLine(TTextFrame& t) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  bool WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule) override;
  bool WriteEdge(TRenderContext& rc, uint32_t polygon, bool edgeOnly) override;
  TPlotterDevice* PlotWriter() override { return this; }

  // The HPGL text state last written (reset at each page start).
  struct TLabelWritten {
    uint8_t charSet = 48, strokeWeight = 0, labelMode = 0, fontNameIndex = 0;
    double slant = 0, extraSpace = 0, rotation = 0;
    int32_t height = 150, width = 114;
    bool directionSet = false;
    double direction = 0;
  } labelWritten;

  // Opens the plot output (a port name or a file) and writes the start
  // string; the end string is written by the finish. Returns 0 or the
  // errno of the opening or of the start string's writes (the output is
  // then closed again).
  int OpenOutput(const std::string& name, std::string_view startString, std::string_view endString);
  bool OutputOpen() const;
  // Text for the plot output (buffered; written through WritePlotText).
  void Write(std::string_view text);
  // The result of the last finish: 0 or the errno of the writes or of the
  // closing.
  int FinishError() const { return finishError_; }

  // The plot output's pen and position state.
  bool FirstPlotterPoint = false;
  uint8_t LastPenState = 0;  // 0 none, 2 "PD;", 3 "PU;"
  int32_t LastDeviceX = 2147483647, LastDeviceY = 2147483647;

 private:
  void Flush();
  std::unique_ptr<TPlotOutput> out_;
  std::string buffer_;
  std::string endString_;
  std::string lastLineType_;
  std::string lastFillType_;
  std::string pointText_;
  uint32_t lastPolygon_ = 0;
  // The polygon in polygon mode ("PM0;" .. "PM2;"), unless written last.
  void WritePolygon(TRenderContext& rc, uint32_t polygon);
  // The FP or EP command under the polygon's line type.
  void WriteWithLineType(TRenderContext& rc, const char* command);
  int writeError_ = 0;
  int finishError_ = 0;
};

class TPDFMaker;
class TPDFContents;
class TPdfCanvas;
class TFontMetricsProvider;

// The PDF writer's page (render/pdf_device.cpp). Device coordinates are
// thousandths of a PDF unit (point), y upwards from the page's lower left
// corner; every writer call takes them x 0.001. Lines, fills, rectangles,
// clips and images go through the device's canvas, which writes them as
// operators of the current page; arcs without a line type are Bezier
// curves; text is written as PDF text.
class TPdfDevice : public TDevice {
 public:
  TPdfDevice();
  ~TPdfDevice() override;
  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override;
  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override;
  void SelectPen(TRenderContext& rc, int n, double w) override;
  void ResetPen(TRenderContext& rc) override;
  TDeviceContext* Canvas(TRenderContext& rc) const override;
  bool BackgroundColor(const TRenderContext& rc, uint32_t& color) const override;
  void QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const override;
  int32_t WidenedPenWidth(const TRenderContext& rc, double factor) const override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& window) override;
  void ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& window) override;
  void FillPolygon(TRenderContext& rc, uint32_t polygon, bool nonzero) override;
  void FillRectangle(TRenderContext& rc, double left, double bottom, double right, double top) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  void StartPage(TRenderContext& rc) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void FinishOutput(TRenderContext& rc) override;
  void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) override;
  void DrawFontText(TTextFrame& t) override;
  virtual void DrawPdfRasterBlock(TRenderContext& rc, const TRasterImage& node);
  void SetPageOverprint(bool on) override;
  int BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target) override;

  // ---- text (sizes in points, positions in device units) -----------------------
  virtual void SetFillColor(uint32_t color);
  virtual void SetFont(std::string_view face, uint8_t charset, double sizePt, bool bold);
  virtual void SetHorizontalScale(int percent);
  virtual void SetCharSpacing(double pt);
  virtual void SetTextAngle(double degrees);
  virtual void SetTextSlant(double degrees);
  virtual void SetTextMirror(bool mirrored);
  // Width of the text in points at the current font and scale.
  virtual double TextWidth(std::string_view text);
  virtual void TextOut(int32_t x, int32_t y, std::string_view text);

  // ---- the document ------------------------------------------------------------
  // Opens the document of an output on target.PlotFileName: page size from
  // the job's paper (PaperWidthMm, PaperHeightMm), colours by CMYK, title
  // from the file name. False (reported: "...: Can not create file !") when
  // the output cannot be created.
  bool BeginDocument(TRenderContext& rc, const TRunState& run, const std::string& output, bool cmyk,
                     const std::string& title);
  // Ends the current page and starts the next one at the job's paper size.
  void NextPage(TRenderContext& rc);
  // Where the finish reports (set by BeginDocument).
  const TRunState* Run = nullptr;
  // The paper of the page being made (millimetres; set before each page).
  double PaperWidthMm = 297, PaperHeightMm = 210;
  // A failure of the writer: the document is not written.
  bool Failed() const { return !error_.empty(); }
  // Keeps the first failure; the document is then not written.
  void Fail(const std::string& error);
  // The result of the last finish: true when the document was written.
  bool Written() const { return written_; }
  // The maker of the document in progress (null when none).
  TPDFMaker* Maker() const { return maker_.get(); }
  // The Bezier pieces of an arc (at most 120.1 degrees each) from a to b.
  static int ArcPieceCount(double a, double b);

  // The back end of the lines: code 2 draws to (X, Y), 3 moves there (PDF
  // units). LastPdfPoint and PdfSubpathOpen are cleared at every page start.
  void EmitPdfPoint(int code, double X, double Y);
  double LastPdfPointX = 0, LastPdfPointY = 0;
  bool PdfSubpathOpen = false;

 private:
  TPDFContents* Contents() const;
  void PdfArc(TRenderContext& rc, bool scaled, double sx, double sy, double cx, double cy, double r,
              double a0, double a1);
  void PdfArcPiece(TRenderContext& rc, bool scaled, double sx, double sy, double cx, double cy, double r,
                   double a, double b);
  void ApplyPen(TRenderContext& rc);
  std::unique_ptr<TFontMetricsProvider> metrics_;
  std::unique_ptr<TPDFMaker> maker_;
  std::unique_ptr<TPdfCanvas> canvas_;
  std::string error_;
  bool written_ = false;
};

// The CAD writers (DXF, IGES, SXF): labels become text entities.
class TCadDevice : public TDevice {
 public:
  using TDevice::TDevice;
  // Opens the page's file with the view's window; reports go to `report`.
  // False when it cannot be created (or the device has no writer yet).
  virtual bool OpenPage(TRenderContext& rc, const std::string& path,
                        std::function<void(const std::string&)> report);
  // The writer's result of the last finish: 0 or the errno of its writes.
  int FinishError() const { return finishError_; }
  void DrawFontText(TTextFrame& t) override;
  // One text entity: line holds the line's text, angle and spacing (in
  // extraSpace's place, plotter units); (wx, wy) is its start point in
  // plotter units and lineLength its length.
  virtual void WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t charset,
                              double lineLength) = 0;

 protected:
  // Arcs of equal scales in x and y stay arcs; others are drawn in strokes.
  static bool UniformScale(bool scaled, double xf, double yf);
  // The end angle of an arc from a0 to a1 in its direction: beyond a0 by
  // at most a full turn, so the sweep's sign is its direction.
  static double DirectedArcEnd(bool ccw, double a0, double a1);
  int finishError_ = 0;
};

class TDxfExport;
class TDxfDispatch;

// Begins a device block and ends it with the scope.
class TDeviceBlock {
 public:
  TDeviceBlock(TRenderContext& rc, bool fill);
  ~TDeviceBlock();
  TDeviceBlock(const TDeviceBlock&) = delete;
  TDeviceBlock& operator=(const TDeviceBlock&) = delete;

 private:
  TRenderContext& rc_;
  bool fill_;
};

// The DXF export's device (render/dxf_device.cpp): strokes, arcs, circles,
// labels and raster blocks go to the AC1015 writer of the open file.
class TDxfDevice : public TCadDevice {
 public:
  TDxfDevice();
  ~TDxfDevice() override;
  // Opens the page's file with the view's window and the writer's
  // language.
  bool OpenPage(TRenderContext& rc, const std::string& path,
                std::function<void(const std::string&)> report) override;
  TDxfExport& Writer();
  TDxfDispatch& Writers() { return *dxf_; }
  // Where the R12 writer makes its entities file (empty: the output's
  // folder).
  std::string R12TempFolder;
  void BeginBlock(TRenderContext& rc, bool fill) override;
  void EndBlock(TRenderContext& rc, bool fill) override;

  void SelectPen(TRenderContext& rc, int n, double w) override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void FinishOutput(TRenderContext& rc) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) override;
  // Fills become HATCH entities of the polygon's rings.
  bool WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule) override;
  bool WriteRectangleFill(TRenderContext& rc, double left, double bottom, double right, double top) override;
  void WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t charset,
                      double lineLength) override;
  virtual void WriteDxfRasterBlock(TRenderContext& rc, const TRasterImage& node);
  // rec's start point is in millimetres.
  virtual void WriteDxfText(int pen, const txtdatatyp& rec, uint8_t charset);

 private:
  // The writer's view of the renderer's state.
  void Sync(TRenderContext& rc);
  std::unique_ptr<TDxfDispatch> dxf_;
  bool inBlock_ = false;     // line work of a block goes out as LINEs
  bool hatchLines_ = false;  // the hatch lines of a fill are being drawn
  // The edges of the fill being written (kept for the next fill).
  struct THatchEdge {
    bool arc = false, ccw = true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a line's ends; an arc's centre in (x1, y1)
    double r = 0, a1 = 0, a2 = 0;
    int ring = 0;
  };
  std::vector<THatchEdge> edges_;
  bool keepPolyline_ = false;  // a move to an arc's end continues its polyline
  // Where the writer's pen is (centred device units), when known: an arc
  // that starts elsewhere begins a polyline of its own.
  bool penKnown_ = false;
  int32_t penX_ = 0, penY_ = 0;
};

class TIgesExport;

// The IGES export's device (render/iges_device.cpp): strokes, arcs,
// circles and labels go to the 80-column writer of the open file.
class TIgesDevice : public TCadDevice {
 public:
  TIgesDevice();
  ~TIgesDevice() override;
  bool OpenPage(TRenderContext& rc, const std::string& path,
                std::function<void(const std::string&)> report) override;
  TIgesExport& Writer() { return *iges_; }
  void SetDrawingLevel(uint8_t level) override;

  bool StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& label) const override;
  void SelectPen(TRenderContext& rc, int n, double w) override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void FinishOutput(TRenderContext& rc) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  void WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t charset,
                      double lineLength) override;
  virtual void WriteIgesText(int pen, const txtdatatyp& rec, uint8_t charset, double scale, double offsetX,
                             double offsetY, double lineLength);
  // Raster images have no IGES entity here: each is counted, and the page
  // names the count when it is finished.
  bool TakesRasterBlocks(const TRenderContext& rc) const override;

 private:
  void Sync(TRenderContext& rc);
  std::unique_ptr<TIgesExport> iges_;
  std::string path_;
  mutable int rastersLeftOut_ = 0;
};

class TSxfWriter;

// The SXF export's device (render/sxf_device.cpp): strokes, arcs, circles,
// labels and fills go to the SXF writer that the export lends it.
class TSxfDevice : public TCadDevice {
 public:
  TSxfDevice();
  // The export's writer (null outside an export) and its output area's
  // half width and height in plotter units.
  TSxfWriter* Writer = nullptr;
  double OriginX = 0, OriginY = 0;
  // Brings the writer's view of the renderer up to date.
  void Sync(TRenderContext& rc);

  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override;
  void SelectPen(TRenderContext& rc, int n, double w) override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  // Registers the fill area (collection pass); the hatch lines are drawn
  // as well.
  bool WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule) override;
  bool StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& label) const override;
  void WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t charset,
                      double lineLength) override;
  // The collection pass keeps the comments' fills and images, the writing
  // pass (and a device without a writer) leaves them out.
  TCommentFills CommentFills() const override;
  // One text line (start point in plotter units) to the writer, in the
  // label font WriteLabelLine chose.
  virtual void WriteSxfText(const txtdatatyp& rec, double scale, double offsetX, double offsetY,
                            double lineLength);

 private:
  std::string labelFont_;  // code page 932
};

// The conversion of the drawing into comment entities
// (render/comment_device.cpp).
std::unique_ptr<TDevice> MakeCommentDevice();

// ---- registration -------------------------------------------------------------

// The device object of a selector value, made by its registration (one
// line of the table in render/devices.cpp per device).
std::unique_ptr<TDevice> MakeDevice(TOutputDevice kind);

}  // namespace kv
