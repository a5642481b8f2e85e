// SXF feature files for the tests: the text of an .sfc file around its
// feature lines, and a read of one through the importer from a folder of
// its own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "importers/sxf/sxf_reader.h"
#include "program/settings.h"

namespace kvtest::sfc {

namespace fs = std::filesystem;

inline const std::string kLibraries = fs::path(KORVANE_QUILLET).parent_path().string();

struct TempDir {
  TempDir() {
    char t[] = "/tmp/kv-sxfr-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An .sfc file of the given version holding the given feature lines.
inline std::string Sfc(const std::string& data, const char* version = "3.1") {
  return std::string("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('SXF feature comment file'),'2;1');\n") +
         "FILE_NAME('t.sfc','2005-03-07T10:00:00',('Hanako'),('Office'),'hand$$" + version +
         "','by hand','');\nFILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\n/*SXF\n" + data +
         "SXF*/\nENDSEC;\nEND-ISO-10303-21;\n";
}

struct Read {
  int code = -1;
  std::string hpgl, info, message;
};

// Reads text saved as name in a folder of its own; decimal coordinates.
inline Read ReadSfc(const std::string& text, const std::string& name = "t.sfc") {
  kv::SetSxfReaderLibraryFolder(kLibraries);
  TempDir dir;
  const std::string path = dir.path + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  kv::TSettings settings;
  kv::TImportRequest request{path, settings, dir.path};
  kv::TImportResult result;
  Read r;
  r.code = kv::ReadSxfFile(request, result);
  if (!result.hpglPath.empty()) r.hpgl = Slurp(result.hpglPath);
  r.info = result.info;
  r.message = result.message;
  return r;
}

}  // namespace kvtest::sfc
