// What the rig's Windows programs share: the one clock every log line carries, the line format
// ("<microseconds> <pid> <text>\n"), and Unix paths made reachable.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace rigline {

// QueryPerformanceCounter in microseconds: one clock for every process of the machine, so the
// driver's and the probe's lines can be matched.
inline long long NowMicroseconds() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (long long)(now.QuadPart / frequency) * 1000000 + (long long)(now.QuadPart % frequency) * 1000000 / frequency;
}

// Formats one whole line into line[size], newline included, and returns its length; a line too
// long is cut, keeping what fitted.
inline int Format(char* line, int size, long long at, const char* format, va_list args) {
  int n = std::snprintf(line, size_t(size), "%lld %lu ", at, (unsigned long)GetCurrentProcessId());
  int room = size - n - 1;  // one byte kept for the newline
  int m = std::vsnprintf(line + n, size_t(room), format, args);
  n += m < 0 ? 0 : (m < room ? m : room - 1);
  line[n++] = '\n';
  return n;
}

// Runners pass Unix paths; Wine reaches the Unix root through drive Z:.
inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return path;
}

}  // namespace rigline
