// korvane: until the drawing windows exist, the program interprets the
// drawing named on its command line and reports what it read.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "interpreter/interpret.h"
#include "interpreter/record_dump.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: korvane FILE\n";
    return 2;
  }
  kv::TSettings settings;
  settings.MultiPageMode = true;
  kv::TDrawing drawing(&settings);
  const char* path = argv[argc - 1];
  const int rc = kv::InterpretFile(drawing, path);
  if (rc == kv::irCannotOpen) {
    std::cerr << "korvane: " << path << " open error ! (" << std::strerror(errno) << ")\n";
    return 1;
  }
  if (rc == kv::irOutOfMemory) {
    std::cerr << "korvane: out of memory while reading " << path << '\n';
    return 1;
  }
  std::cout << path << '\n';
  kv::PrintSummary(drawing, std::cout);
  return 0;
}
