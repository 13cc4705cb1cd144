/* Starts Hoistel.exe (in C:\hoistel\probe dir, beside the probe) with an exact command line,
   which a Unix shell cannot hand through Wine unaltered: the text after Hoistel's name is read
   from the file named as the only argument. A text "short:PATH" stands for the 8.3 short form
   of PATH, which the runner writes to C:\hoistel\command.txt. Hoistel runs in C:\hoistel\work
   with the probe's folder and C:\hoistel\path dir on PATH; its exit code goes to
   C:\hoistel\exit.txt. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    char text[1024] = "";
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) return 3;
    size_t length = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[length] = 0;
    if (strncmp(text, "short:", 6) == 0) {
        char shortPath[MAX_PATH];
        DWORD got = GetShortPathNameA(text + 6, shortPath, sizeof shortPath);
        if (got == 0 || got >= sizeof shortPath) return 6;
        lstrcpyA(text, shortPath);
        FILE* out = fopen("C:\\hoistel\\command.txt", "w");
        if (out == NULL) return 7;
        fputs(text, out);
        fclose(out);
    }

    char path[4096];
    DWORD got = GetEnvironmentVariableA("PATH", path, sizeof path);
    char newPath[4200];
    snprintf(newPath, sizeof newPath, "C:\\hoistel\\probe dir;C:\\hoistel\\path dir;%s",
             got ? path : "");
    SetEnvironmentVariableA("PATH", newPath);
    SetEnvironmentVariableA("HOISTEL_PROBE_RECORD", "C:\\hoistel\\record.txt");
    SetEnvironmentVariableA("HOISTEL_PROBE_MARK", "passed-on");

    char command[1200];
    snprintf(command, sizeof command, "\"C:\\hoistel\\probe dir\\Hoistel.exe\" %s", text);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, "C:\\hoistel\\work", &si, &pi))
        return 4;
    DWORD code = 99;
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    FILE* out = fopen("C:\\hoistel\\exit.txt", "w");
    if (out == NULL) return 5;
    fprintf(out, "exit=%lu\n", (unsigned long)code);
    fclose(out);
    return 0;
}
