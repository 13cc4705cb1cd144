/* The program the launcher starts under Wine: records its command line, working directory and
   HOISTEL_PROBE_MARK into the file named by HOISTEL_PROBE_RECORD. */
#include <windows.h>
#include <stdio.h>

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
    fclose(out);
    return 0;
}
