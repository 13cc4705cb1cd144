// A private current directory for the fuzz targets: Palmdex reads and writes .\Palmdex.ini in
// whatever directory it runs in. Each input runs inside the directory and leaves it afterwards,
// so libFuzzer's relative paths (corpus folders, files to run) keep the meaning they had on the
// command line. A crash leaves from inside an input, so the paths libFuzzer writes findings to
// are made absolute before it reads its flags.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzdir {

inline std::string& Directory() {
  static std::string directory;
  return directory;
}

inline std::string& Home() {
  static std::string home;
  return home;
}

// From LLVMFuzzerInitialize, which may rewrite the arguments before libFuzzer parses them.
inline void Setup(int* argc, char*** argv, const char* name) {
  Home() = std::filesystem::current_path().string();
  static std::vector<std::string> texts;
  bool prefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      size_t const length = std::strlen(flag);
      if (arg.compare(0, length, flag) != 0) continue;
      if (std::strcmp(flag, "-artifact_prefix=") == 0) prefixGiven = true;
      std::string const path = arg.substr(length);
      if (!path.empty() && path[0] != '/') arg = flag + Home() + "/" + path;
    }
    texts.push_back(arg);
  }
  if (!prefixGiven) texts.push_back("-artifact_prefix=" + Home() + "/");
  static std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = pointers.data();

  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  Directory() = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
  });
}

inline void Enter() {
  if (chdir(Directory().c_str()) != 0) std::abort();
}

inline void Leave() {
  if (chdir(Home().c_str()) != 0) std::abort();
}

}  // namespace fuzzdir
