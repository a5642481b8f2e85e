// LeakSanitizer suppressions of the program (used in sanitizer builds only):
// the system libraries below Qt (fontconfig, D-Bus, the X client
// libraries) keep process-lifetime allocations that they never free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libxcb\nleak:libX11\n";
}
