/*
 * Builds a library's full path in a fixed buffer and loads it, giving null rather than a shortened
 * path.
 */
#include "engine/system_library.h"

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // Zero means failure; MAX_PATH or more is the size needed, not a length written.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  if (path[length - 1] != '\\') path[length++] = '\\';
  for (const char* c = name; *c; ++c) {
    // Keeps one char free for the terminator.
    if (length + 1 >= MAX_PATH) return nullptr;
    path[length++] = *c;
  }
  path[length] = '\0';
  return LoadLibraryA(path);
}
