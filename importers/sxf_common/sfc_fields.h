// The field maps of the feature-comment form: for every record the SXF
// library exchanges (tables, assemblies, features), its keyword in the file
// and its arguments in file order, each with the record field it fills, its
// type, its range and its unit. The reader and the writer both walk these
// maps, so the two directions cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sxf::sfc {

enum class FieldType : uint8_t {
  Int,       // int32, checked against [lo, hi] unless lo > hi
  Real,      // double
  Slant,     // double: radians in the record, degrees in the file
  Text,      // char[size]: at most 256 bytes and the terminating zero
  Ints,      // int32[size], one parenthesised list of exactly size values
  Reals,     // double[size], likewise
  Count,     // int32: the length of the array that follows (written as that length)
  XArray,    // std::vector<double>: X values of a point list
  YArray,    // std::vector<double>: Y values, as many as the X values
  IntArray,  // std::vector<int32_t>: boundary numbers
};

struct Field {
  FieldType type;
  uint16_t offset;
  uint16_t size;  // Text: field bytes; Ints, Reals: element count
  int32_t lo = 1, hi = 0;
};

enum class RecordClass : uint8_t { Table, Assembly, Feature };

struct RecordType {
  const char* keyword;  // as written in the file
  RecordClass cls;
  int kind;  // table kind 1 to 7, assembly kind 1 to 3, feature type code 0 to 23
  size_t size;
  void* (*make)();  // a zeroed record, or null when memory is short
  void (*destroy)(void*);
  std::span<const Field> fields;
};

// The record type of a keyword (compared without regard to case), or null.
const RecordType* FindKeyword(std::string_view keyword);
// The record type of a table kind 1 to 7, an assembly kind 1 to 3 or a
// feature type name (exact), or null.
const RecordType* TableType(int kind);
const RecordType* AssemblyType(int kind);
const RecordType* FeatureType(std::string_view name);
const RecordType* FeatureTypeOfCode(int code);

// Limits checked before anything is sized by them.
inline constexpr size_t kMaxFileBytes = size_t(1) << 30;
inline constexpr size_t kMaxStringBytes = 65536;
inline constexpr int32_t kMaxPoints = 1000000;     // per point list
inline constexpr int32_t kMaxBoundaries = 100000;  // inner boundaries of one area
inline constexpr int kMaxTextBytes = 256;          // of a text field
inline constexpr int kMaxHeaderBytes = 257;        // of a header text

// Longest prefix of text, at most limit bytes, that does not split a
// Shift-JIS pair.
size_t SjisCut(const char* text, size_t length, size_t limit);

}  // namespace sxf::sfc
