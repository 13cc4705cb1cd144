/* Starts Hoistel.exe (in C:\hoistel\probe dir, beside the probe) with an exact command line,
   which a Unix shell cannot hand through Wine unaltered: the text after Hoistel's name is read
   from the file named as the only argument. A text "short:PATH" stands for the 8.3 short form
   of PATH, which the runner writes to C:\hoistel\command.txt. Hoistel runs in C:\hoistel\work
   with the probe's folder and C:\hoistel\path dir on PATH; its exit code goes to
   C:\hoistel\exit.txt. Hoistel does not wait for what it starts, so the runner waits, up to
   20 s, until no copy of the probe runs any more (under any of the names the table gives it);
   a probe still running then is named in exit.txt as "left=NAME". The Wine session itself
   stays up between rows. */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <string.h>

static const char* const probeNames[] = {"Palmdex.exe", "UserSetup.exe", "Uninstall.exe", "other.exe"};

/* The name of a running copy of the probe, or NULL when none runs. */
static const char* RunningProbe(char* name, size_t size)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return NULL;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    const char* found = NULL;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
        for (size_t i = 0; i < sizeof probeNames / sizeof probeNames[0]; ++i) {
            if (lstrcmpiA(entry.szExeFile, probeNames[i]) == 0) {
                lstrcpynA(name, entry.szExeFile, (int)size);
                found = name;
                break;
            }
        }
    }
    CloseHandle(snapshot);
    return found;
}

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
    char left[MAX_PATH];
    const char* running = RunningProbe(left, sizeof left);
    DWORD const began = GetTickCount();
    while (running && GetTickCount() - began < 20000) {
        Sleep(20);
        running = RunningProbe(left, sizeof left);
    }
    FILE* out = fopen("C:\\hoistel\\exit.txt", "w");
    if (out == NULL) return 5;
    fprintf(out, "exit=%lu\n", (unsigned long)code);
    if (running) fprintf(out, "left=%s\n", running);
    fclose(out);
    return 0;
}
