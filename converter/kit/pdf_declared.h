// The object counts a PDF declares, checked against its size before the
// PDF library reads it: the library sizes its cross-reference table by the
// largest of them (a trailer's /Size, a cross-reference stream's /Index, a
// table's subsection, an object number when it rebuilds the table) before
// it reads any object, so a few kilobytes declaring ten million objects
// took 671 MB.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv {

// The largest object count or number the bytes declare: /Size values,
// /Index ranges (first + count), cross-reference subsections (first +
// count) and the numbers of objects whose "N G obj" begins a line.
uint64_t PdfLargestDeclaredObject(std::span<const uint8_t> data);

// Objects a PDF of `bytes` may declare: every object takes at least a byte
// of the file (objects packed in a compressed stream too, at any ratio a
// real file has), and some.
inline uint64_t PdfObjectsAllowed(uint64_t bytes) { return bytes + 4096; }

// Whether the bytes, or the file, declare no more objects than they can
// hold; a refusal is said on standard error ("tracemill: the file declares
// N objects, more than its B bytes can hold (damaged); it is not read"). A
// file that cannot be mapped passes: the library then says why it cannot
// be read. Every open of a PDF by the library goes through one of these.
bool PdfDeclaredObjectsFit(std::span<const uint8_t> bytes);
bool PdfFileDeclaredObjectsFit(const std::string& path);

}  // namespace kv
