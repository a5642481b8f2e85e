// LeakSanitizer suppressions of this test program: fontconfig keeps the
// parsed configuration for the life of the process and never frees parts
// of it, which LeakSanitizer reports at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
