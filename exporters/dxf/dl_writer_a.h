// The ASCII group-code writer of the DXF export (AC1015 files).
//
// Every group is two lines ended by CR LF: the group code right-aligned in
// three characters ("  5", " 10", "100"; wider codes such as 1071 in their
// own width), then the value. Integers are plain decimal, texts are written
// as they are (an empty text is an empty line), hexadecimal values are
// upper case with at least two digits, reals as WriteReal describes.
//
// The writer also hands out object handles: a counter that starts at 0x30
// and only grows. The fixed handles of the tables and objects lie below it.
//
// A writer made by Create writes to a temporary sibling of the target and
// renames it over the target when Close finds that every write succeeded,
// so a failed export never leaves a file under the output's name. A
// default-constructed writer keeps what it writes in memory (Text()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exporters/dxf/dl_attributes.h"

namespace kv {

class TReplacingFile;

// The handle counter and the DXF version of one file.
class DL_Writer {
 public:
  static constexpr int32_t kFirstHandle = 0x30;
  static constexpr uint8_t kVersionAC1015 = 3;

  int32_t GetNextHandle() const { return handle_; }
  void IncHandle() { ++handle_; }
  uint8_t Version() const { return version_; }

 protected:
  int32_t handle_ = kFirstHandle;
  uint8_t version_ = kVersionAC1015;
};

// The kinds of table record that WriteTableRecord writes.
enum TDxfTableRecordKind {
  dxfLayerRecord,     // "LAYER", "AcDbLayerTableRecord"
  dxfLineTypeRecord,  // "LTYPE", "AcDbLinetypeTableRecord"
  dxfAppIdRecord,     // "APPID", "AcDbRegAppTableRecord"
};

class DL_WriterA : public DL_Writer {
 public:
  DL_WriterA();   // writes into memory
  ~DL_WriterA();  // an unclosed file is removed
  DL_WriterA(const DL_WriterA&) = delete;
  DL_WriterA& operator=(const DL_WriterA&) = delete;

  // Creates the (temporary) file of `path` and resets the counter to 0x30;
  // 0 or the errno of the failure.
  int Create(const std::string& path, uint8_t version);
  // True when Create could not make the file.
  bool OpenFailed() const { return openError_ != 0; }
  int OpenError() const { return openError_; }
  // Writes what is buffered and, when every write succeeded, renames the
  // file over its target; else removes it. 0 or the errno of the first
  // failed step. Later writes are ignored.
  int Close();
  // What a memory writer has written.
  const std::string& Text() const { return buf_; }

  void WriteInt(int code, int32_t value);
  void WriteString(int code, std::string_view text);
  void WriteHex(int code, uint32_t value);
  // Rounded to 17 significant digits and at most 16 decimals, in fixed
  // notation with "." whatever the locale, trailing zeros cut so that one
  // digit stays after the point ("0.0", "-3.0", "3.1749999999999998").
  // From a magnitude of 1e17 on: the significant digits with a point after
  // the first when more follow, "E" and the exponent ("1E20", "-1.5E17").
  void WriteReal(int code, double value);
  // code x, code + 10 y, code + 20 z.
  void WriteCoord(int code, double x, double y, double z);
  // Replaces every `from` in `text` by `to`.
  static void ReplaceChar(std::string& text, char from, char to);

  void WriteComment(std::string_view text);  // 999 text
  void WriteSection(std::string_view name);  // 0 SECTION, 2 name
  void WriteSectionHeader() { WriteSection("HEADER"); }
  void WriteSectionTables() { WriteSection("TABLES"); }
  void WriteSectionBlocks() { WriteSection("BLOCKS"); }
  void WriteSectionEntities() { WriteSection("ENTITIES"); }
  void WriteSectionEnd();
  void WriteEof();

  // 0 TABLE, 2 name, 5 handle, 100 AcDbSymbolTable, 70 count.
  void WriteTable(std::string_view name, int32_t count, int32_t handle);
  void WriteTableLayer(int32_t count) { WriteTable("LAYER", count, 2); }
  void WriteTableLineType(int32_t count) { WriteTable("LTYPE", count, 5); }
  void WriteTableAppId(int32_t count) { WriteTable("APPID", count, 9); }
  void WriteTableEnd();
  // A table record's start with `handle`, or the next handle when it is 0.
  void WriteTableRecord(TDxfTableRecordKind kind, int32_t handle);
  // BLOCK and ENDBLK with `handle` (0: the next); 67 1 for the paper
  // space handles 1C and 1D.
  void WriteBlockStart(int32_t handle);
  void WriteBlockEnd(int32_t handle);
  // 0 name and the next handle.
  void WriteEntity(std::string_view name);
  // Only the attributes that are set.
  void WriteEntityAttributes(const DL_Attributes& attributes);
  // The counter as a hexadecimal group, then the counter plus one.
  void WriteHandle(int code);
  // A fixed handle as it is, 0 as WriteHandle.
  void WriteFixedHandle(int code, int32_t handle);

 private:
  void Code(int code);
  void BlockBoundary(std::string_view name, int32_t handle, int32_t paperSpace, std::string_view marker);
  void Flush();

  std::string buf_;
  std::unique_ptr<TReplacingFile> file_;
  int openError_ = 0;
  int writeError_ = 0;
  bool closed_ = false;
};

}  // namespace kv
