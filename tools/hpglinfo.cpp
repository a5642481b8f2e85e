// hpglinfo: interprets an HPGL/2 file and prints what the interpreter read:
// the page count, each page's extents, the error count and a histogram of
// record opcodes; with --records, every record.
//
//   hpglinfo [--multipage] [--records] FILE
#include <cstring>
#include <iostream>

#include "hpgl/interpret.h"
#include "model/record_dump.h"

int main(int argc, char** argv) {
  kv::TInterpretOptions options;
  bool records = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--multipage") == 0)
      options.MultiPageMode = true;
    else if (std::strcmp(argv[i], "--records") == 0)
      records = true;
    else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::cerr << "unknown option " << argv[i] << '\n';
      return 2;
    } else
      path = argv[i];
  }
  if (!path) {
    std::cerr << "usage: hpglinfo [--multipage] [--records] FILE\n";
    return 2;
  }
  kv::TDrawing drawing(options);
  const int rc = kv::InterpretFile(drawing, path);
  if (rc == kv::irCannotOpen) {
    std::cerr << "hpglinfo: cannot open " << path << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  if (rc == kv::irOutOfMemory) {
    std::cerr << "hpglinfo: out of memory while reading " << path << '\n';
    return 1;
  }
  kv::PrintSummary(drawing, std::cout);
  if (records) kv::DumpRecords(drawing, std::cout);
  return 0;
}
