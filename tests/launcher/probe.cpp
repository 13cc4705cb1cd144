// The program the launcher tests start. It records that it ran into the file named by
// HOISTEL_PROBE_RECORD: its working directory, its arguments, HOISTEL_PROBE_MARK from its
// environment, and whether the descriptor named by HOISTEL_PROBE_FD was inherited. When
// HOISTEL_PROBE_GATE names a fifo, it then waits for one byte on it before it ends, so a test
// decides how long it runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  alarm(30);  // never outlive a test that forgot us

  const char* record = getenv("HOISTEL_PROBE_RECORD");
  if (record == nullptr) {
    return 2;
  }
  // The gate is opened for reading and writing, so it is open before the record says we run,
  // and a read waits for the test's byte instead of seeing an end of file.
  const char* gatePath = getenv("HOISTEL_PROBE_GATE");
  int gate = gatePath != nullptr ? open(gatePath, O_RDWR) : -1;

  std::string text;
  char cwd[4096];
  text += "cwd=" + std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  text += "argc=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) {
    text += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
  }
  const char* mark = getenv("HOISTEL_PROBE_MARK");
  text += "mark=" + std::string(mark != nullptr ? mark : "(none)") + "\n";
  const char* fd = getenv("HOISTEL_PROBE_FD");
  bool inherited = fd != nullptr && fcntl(atoi(fd), F_GETFD) != -1;
  text += std::string("inherited=") + (inherited ? "yes" : "no") + "\n";

  // Written aside and renamed, so a reader never sees half a record.
  std::string partial = std::string(record) + ".partial";
  FILE* out = fopen(partial.c_str(), "w");
  if (out == nullptr || fputs(text.c_str(), out) < 0 || fclose(out) != 0 ||
      rename(partial.c_str(), record) != 0) {
    return 3;
  }

  if (gate != -1) {
    char byte;
    if (read(gate, &byte, 1) != 1) {
      return 4;
    }
  }
  return 0;
}
