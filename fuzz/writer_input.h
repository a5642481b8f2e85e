// The shared half of the writer fuzz targets (fuzz_pdf_writer,
// fuzz_dxf_writer, fuzz_iges_writer, fuzz_sxf_writer): the input becomes a
// drawing, and the drawing is exported through one writer.
//
// The input is not read as HPGL/2 text (fuzz_hpgl does that) but as a
// program of drawing instructions, so that nearly every input gives a
// display list full of records: the first byte chooses settings, then each
// byte picks an instruction from a table and the bytes after it give its
// numbers (small, large or extreme values such as 1e30 and -2^31), label
// text or raster rows. The instructions are written out as HPGL/2 and
// interpreted into the display list the writer plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv::fuzz {

enum class TWriterKind { Pdf, Dxf, Iges, Sxf };

// The HPGL/2 program of an input, after its settings byte.
std::string WriterProgram(std::span<const uint8_t> input);

// Interprets the input's program and exports its pages (at most four)
// through one writer into a scratch folder, which is emptied afterwards.
// Aborts when the export claims a file it did not leave.
void RunWriter(TWriterKind kind, std::span<const uint8_t> input);

}  // namespace kv::fuzz
