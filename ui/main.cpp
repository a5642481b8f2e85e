// korvane: until the drawing windows exist, the program prepares its work
// folder and settings, interprets the drawing named on its command line,
// reports what it read and writes the settings back.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "interpreter/error_report.h"
#include "interpreter/interpret.h"
#include "interpreter/record_dump.h"
#include "interpreter/start_up.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: korvane FILE\n";
    return 2;
  }
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TWindowPlacement window;
  kv::TWorkFolder work;
  work.InitFolder = kv::FindInitFolder();
  if (kv::StartWorkFolderAndSettings(work, settings, pens, window) != 0) return 1;
  settings.MultiPageMode = true;
  kv::TDrawing drawing(&settings, &pens);
  const char* path = argv[argc - 1];
  kv::RunState().CurrentFileName = path;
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
  kv::SaveSettings(settings, kv::SettingsPath(work), window);
  return 0;
}
