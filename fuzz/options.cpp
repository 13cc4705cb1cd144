// Sanitizer defaults of both fuzz targets (the environment's ASAN_OPTIONS and UBSAN_OPTIONS
// still win).
//
// Palmdex allocates nothing; only the stand-in's containers come and go. ASan's default
// quarantine of 256 MB of freed memory made each run several times slower and half a gigabyte
// large without guarding anything of the program's.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
