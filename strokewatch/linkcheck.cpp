// Links against Strokewatch's import library exactly as Palmdex does, so check-exports.sh can
// confirm that a caller built from strokewatch.h imports the plain names from Strokewatch.dll.
// It is never run.
#include "platform/win.h"
#include "strokewatch/strokewatch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  (void)HookStart(162, 2, 500, NULL, 0x8002);
  HookEnd();
  return 0;
}
