/* The program the launcher starts under Wine: records its command line, working directory and
   HOISTEL_PROBE_MARK into the file named by HOISTEL_PROBE_RECORD. Built with PROBE_DRIVER, it
   imports XTouch32EX.dll at load time and records the file that library came from. */
#include <windows.h>
#include <stdio.h>

#ifdef PROBE_DRIVER
__declspec(dllimport) int ProbeDriverMark(void);
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show)
{
    (void)instance; (void)previous; (void)cmdLine; (void)show;
    char record[MAX_PATH], cwd[MAX_PATH], mark[64];
    if (!GetEnvironmentVariableA("HOISTEL_PROBE_RECORD", record, sizeof record)) return 2;
    if (!GetEnvironmentVariableA("HOISTEL_PROBE_MARK", mark, sizeof mark)) lstrcpyA(mark, "(none)");
    GetCurrentDirectoryA(sizeof cwd, cwd);
    FILE* out = fopen(record, "w");
    if (out == NULL) return 3;
    fprintf(out, "cmdline=%s\ncwd=%s\nmark=%s\n", GetCommandLineA(), cwd, mark);
#ifdef PROBE_DRIVER
    char driver[MAX_PATH] = "?";
    GetModuleFileNameA(GetModuleHandleA("XTouch32EX.dll"), driver, sizeof driver);
    fprintf(out, "driver=%s (%d)\n", driver, ProbeDriverMark());
#endif
    fclose(out);
    return 0;
}
