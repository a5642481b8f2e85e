// The HPGL/2 text that the DXF reader writes, and the primitives every
// drawing routine of the reader writes it with. Positions come in plotter
// units (0.025 mm: drawing units times 40); the primitives multiply them
// once more by the output scale. Commands follow each other without line
// breaks; "PA" takes no terminator (the next command's letters end it).
//
// The text is collected in a buffer and written to the output file in
// large pieces; the first write error is kept and reported at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct TSettings;

// The DXF colour numbers' colours: red, green, blue in ten-thousandths
// (0..10000) of full intensity, indexed by colour number 0..255.
using TDxfColor = std::array<uint16_t, 3>;
const std::array<TDxfColor, 256>& DxfColorTable();

// The lineweights a DXF file may name (hundredths of a millimetre).
bool IsDxfLineWeight(int32_t code);

class TDxfOutput {
 public:
  // fd < 0 keeps the whole text in memory (Text()).
  TDxfOutput(const TSettings& settings, int fd);
  TDxfOutput(const TDxfOutput&) = delete;
  TDxfOutput& operator=(const TDxfOutput&) = delete;

  // ---- writing --------------------------------------------------------------------
  void Write(std::string_view s);
  // Writes what is buffered; returns 0 or the errno of the first failed write.
  int Flush();
  int Error() const { return error_; }
  // The text written so far (all of it when there is no file).
  const std::string& Text() const { return buffer_; }
  // The number of bytes written so far (flushed or buffered).
  uint64_t Written() const { return flushed_ + buffer_.size(); }

  // ---- the primitives --------------------------------------------------------------
  // 1 / $DIMSCALE, or the specified scale (held within 0.001..100), by the
  // reading-scale setting; a result of 0 or less (or not finite) gives 1.
  double OutputScale() const;
  void PenUp();
  void PenDown();
  std::string FormatCoord(double x) const;
  // x and y times OutputScale, each as FormatCoord gives it, joined by ",".
  std::string FormatPair(double x, double y) const;
  void MoveAbs(double x, double y);
  void ArcAbs(double cx, double cy, double sweep);
  void SelectPen(int32_t n);
  void SetPenWidth(int32_t code);
  // "IN;PW;PU;AD1,1611;" and the colours of pens 1 to 255.
  void WriteDxfHpglHeader();

  // ---- entities --------------------------------------------------------------------
  // The largest plotter-unit coordinate the interpreter draws (HPGL/2's
  // range): an entity with a coordinate beyond it, after its transform and
  // the output scale, is dropped whole, so that it neither sets the
  // drawing's extents nor shrinks everything else to a dot.
  static constexpr double kPlotterRange = 1073741823.0;
  // Marks the start of one entity's text (entities within it are part of
  // it). EndEntity drops what the entity wrote, and puts the pen state
  // back, when a coordinate of it lay beyond kPlotterRange.
  void BeginEntity();
  void EndEntity();
  // Whether the point (plotter units, before the output scale) lies beyond
  // kPlotterRange; MarkBeyond drops the open entity as a written point
  // beyond it does: for points a native arc reaches without writing them.
  bool Beyond(double x, double y) const;
  void MarkBeyond() { outOfRange_ = true; }
  // The entities EndEntity dropped.
  uint64_t DroppedEntities = 0;

  // ---- state -----------------------------------------------------------------------
  bool PenIsUp = true;
  int32_t CurrentPen = -1;
  std::array<int32_t, 256> PenWidthTable;
  std::string CurrentLineType;
  // Coordinates with up to two decimals (a temporary output) instead of
  // rounded integers (a named output).
  bool DecimalCoords = false;
  // $DIMSCALE of the file, read by OutputScale.
  double DimScale = 1.0;

 private:
  void AppendCoord(std::string& out, double x) const;
  void AppendPair(std::string& out, double x, double y) const;

  const TSettings& settings_;
  int fd_;
  // The open entity (depth 0: none): where its text begins in the buffer
  // (npos when a flush took it), the pen state before it, and whether a
  // coordinate of it lay beyond the plotter's range.
  int entityDepth_ = 0;
  std::size_t entityMark_ = 0;
  bool savedPenIsUp_ = true;
  int32_t savedPen_ = -1;
  std::string savedLineType_;
  mutable bool outOfRange_ = false;
  int error_ = 0;
  std::string buffer_;
  uint64_t flushed_ = 0;
};

}  // namespace kv
