// Saves a settings file the ways text editors do, as a Windows process, so the file's opens
// carry share modes that the program under test can see.
//
//   editor inplace TARGET SOURCE [CHUNKS [PAUSE_MS [SHARE [HOLD_MS [flush]]]]]
//       opens TARGET for writing (truncating it), writes SOURCE's bytes in CHUNKS parts with
//       PAUSE_MS between them, flushes them when asked, keeps the file open HOLD_MS more, closes
//       it. SHARE: r (others may read) or rw (others may read and write). Defaults: 1 chunk,
//       0 ms, r, 0 ms.
//   editor rename TARGET SOURCE     writes TARGET.tmp, then renames it over TARGET
//   editor replace TARGET SOURCE    writes TARGET.tmp, then ReplaceFile with TARGET.bak as backup
//   editor removefirst TARGET SOURCE PAUSE_MS
//       writes TARGET.tmp, deletes Palmdex.ini, and PAUSE_MS later renames TARGET.tmp onto TARGET
//   editor lines TARGET SOURCE PAUSE_MS
//       writes SOURCE's lines one at a time, each opening TARGET to append (the first to
//       truncate) and closing it, PAUSE_MS apart: a batch file's "echo ...>> TARGET"
//
// The ways and their words are the table's (editor-saves.tsv).
// Exit code 0 when every step succeeded, 1 (with the failing step on stderr) otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char content[1 << 16];
DWORD contentSize;

bool Fail(const char* step, const std::string& name) {
  std::fprintf(stderr, "editor: %s %s failed, error %lu\n", step, name.c_str(), GetLastError());
  return false;
}

bool ReadSource(const char* source) {
  HANDLE const file = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("open", source);
  bool const ok = ReadFile(file, content, sizeof content, &contentSize, nullptr) != FALSE;
  CloseHandle(file);
  return ok || Fail("read", source);
}

bool WriteAll(HANDLE file, const char* data, DWORD size, const std::string& name) {
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr) || written != size) return Fail("write", name);
  return true;
}

bool InPlace(const std::string& target, int chunks, DWORD pause, DWORD share, DWORD hold,
             bool flush) {
  HANDLE const file = CreateFileA(target.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("create", target);
  DWORD const part = (contentSize + chunks - 1) / chunks;
  bool ok = true;
  for (int i = 0; i < chunks && ok; ++i) {
    if (i > 0) Sleep(pause);
    DWORD const from = i * part;
    DWORD const size = from >= contentSize ? 0 : (contentSize - from < part ? contentSize - from : part);
    ok = WriteAll(file, content + from, size, target);
  }
  if (ok && flush && !FlushFileBuffers(file)) ok = Fail("flush", target);
  Sleep(hold);
  CloseHandle(file);
  return ok;
}

bool WriteTemporary(const std::string& temporary) {
  return InPlace(temporary, 1, 0, FILE_SHARE_READ, 0, false);
}

bool Lines(const std::string& target, DWORD pause) {
  DWORD from = 0;
  for (int line = 0; from < contentSize; ++line) {
    if (line > 0) Sleep(pause);
    DWORD end = from;
    while (end < contentSize && content[end] != '\n') ++end;
    if (end < contentSize) ++end;
    HANDLE const file = CreateFileA(target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    line == 0 ? CREATE_ALWAYS : OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("open", target);
    bool const ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                    WriteAll(file, content + from, end - from, target);
    CloseHandle(file);
    if (!ok) return false;
    from = end;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: editor inplace|rename|replace|removefirst|lines TARGET SOURCE [WORDS...]\n");
    return 2;
  }
  std::string const how = argv[1], target = argv[2];
  if (!ReadSource(argv[3])) return 1;
  bool ok = false;
  if (how == "inplace") {
    int const chunks = argc > 4 ? std::atoi(argv[4]) : 1;
    DWORD const pause = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0;
    DWORD const share = argc > 6 && std::strcmp(argv[6], "rw") == 0
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE
                            : FILE_SHARE_READ;
    DWORD const hold = argc > 7 ? std::strtoul(argv[7], nullptr, 10) : 0;
    bool const flush = argc > 8 && std::strcmp(argv[8], "flush") == 0;
    ok = InPlace(target, chunks < 1 ? 1 : chunks, pause, share, hold, flush);
  } else if (how == "rename") {
    std::string const temporary = target + ".tmp";
    ok = WriteTemporary(temporary) &&
         (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ||
          Fail("rename onto", target));
  } else if (how == "replace") {
    std::string const temporary = target + ".tmp", backup = target + ".bak";
    ok = WriteTemporary(temporary) &&
         (ReplaceFileA(target.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr, nullptr) ||
          Fail("replace", target));
  } else if (how == "removefirst") {
    std::string const temporary = target + ".tmp";
    DWORD const pause = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
    ok = WriteTemporary(temporary) && (DeleteFileA("Palmdex.ini") || Fail("delete", "Palmdex.ini"));
    if (ok) {
      Sleep(pause);
      ok = MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ||
           Fail("rename onto", target);
    }
  } else if (how == "lines") {
    ok = Lines(target, argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0);
  } else {
    std::fprintf(stderr, "editor: unknown way %s\n", how.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}
