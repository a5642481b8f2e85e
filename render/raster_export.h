// Off-screen renders of the drawing: the raster export (TIFF, JPEG, BMP,
// GIF, PNG, PCX), the EMF export, the metafile copies of the view and the
// surface measurement. Each one sets the output device and a temporary view
// for its own duration and restores the window's view afterwards.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exporters/export_dialogs.h"
#include "program/program_context.h"
#include "render/render_view.h"

namespace kv {

// Fills the view for an off-screen canvas whose device coordinates run
// -W..W and -H..H around the centre of the world rectangle: W = H = halfSize,
// the shorter side reduced in proportion. Returns true when the rectangle
// holds the whole drawing extents.
bool SetOffscreenView(TRenderView& form, int32_t halfSize, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The file of one page of an export: the base name for the first page of
// the range; for later pages the page number goes before the extension of
// the file name (at most 10 characters from its last "."; a dot in a folder
// name is no extension): plan.png, plan2.png, plan3.png.
std::string RasterFileName(int32_t page, int32_t firstPage, const std::string& base);

// Interactive TIFF exports settle an existing output with the user before
// the first page (the name may change); false writes nothing.
using TSettleOutput = std::function<bool(std::string& output)>;

struct TConverterProgram;

// Everything an export needs besides the view: the program (the settings it
// applies, the run mode, where reports go), the output in progress and what
// the dialogs read.
struct TExportJob {
  TProgramContext& program;
  TExportSession& session;
  TExportContext context;
  // A batch run: nothing is asked, and the batch letter's own rules apply
  // (the caller decides; the window's commands and thumbnails leave it).
  bool unattended = false;
  // The window's TIFF command: settles an existing output with the user
  // before the first page.
  TSettleOutput settleOutput = nullptr;
  // The outside converter of the converter formats; nullptr: the installed
  // tracemill.
  const TConverterProgram* converter = nullptr;
};

// The context of a form's drawing: its extents, pages and input name.
TExportContext ExportContextOf(TRenderView& form, const std::string& currentFileName);

// Renders the page range into bitmaps of the export's paper at its
// resolution and saves them in the raster format of `kind` (a kind of
// kRasterFormats, 0 for TIFF; TIFF: one file, a page per drawing page),
// with the settings in force (an unattended run applies the kind's dialog
// first: app/export_formats.h); interactively a TIFF output is settled
// through the job's settleOutput. Returns the number of pages written;
// failures go to ReportError.
int ExportRasterImage(TRenderView& form, int kind, TExportJob& job);

// The EMF export: one metafile per page. Returns the number of files
// written.
int ExportEmf(TRenderView& form, TExportJob& job);

// An enhanced metafile of the visible view on the colour or monochrome
// metafile device with a virtual resolution of 2 x halfSize + 1 units (600
// or 15000 for the copy commands).
std::vector<uint8_t> CopyViewAsMetafile(TRenderView& form, int32_t halfSize, bool monochrome = false);

// The visible view drawn as the metafile copy draws it, into a picture whose
// longer side has about width or height pixels (its shape is the view's);
// a null image when that memory cannot be had.
QImage CopyViewAsImage(TRenderView& form, bool monochrome, int width, int height);

// The colour or monochrome metafile copy of the view put on the clipboard as "image/x-emf" (halfSize 600 for
// the 1,200-pixel copies, 15000 for the 30,000-pixel ones), and beside it the same view as "image/png" at the
// given size (the drawing window's client size). False when there is no clipboard (no application object).
bool CopyViewToClipboard(TRenderView& form, bool monochrome, int32_t halfSize, int pictureWidth,
                         int pictureHeight);
constexpr char kMetafileMimeType[] = "image/x-emf";
constexpr char kPictureMimeType[] = "image/png";

// The surface measurement: renders the drawing in black on white at the
// surface resolution, flood-fills from the picked world point up to black
// pixels and returns the number of pixels reached (with zeroWidthLines,
// plus the share of the bounding lines). The reached pixels are painted in
// markColor on the window's back buffer. -1 when the bitmap would be too
// large (reported).
int64_t MeasureSurfaceArea(TRenderView& form, TProgramContext& program, double pickX, double pickY,
                           uint32_t markColor);

}  // namespace kv
