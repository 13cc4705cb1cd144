// The byte format of hoistel_fuzz inputs: the images that lie in Hoistel's folder, one after
// the other with a separator between them: Palmdex.exe, then Strokewatch.dll, then
// XTouch32EX.dll (the libraries Palmdex imports, which Hoistel reads in turn when they lie
// beside it). Fewer parts leave the later files out; a fourth part and beyond are ignored.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace hoistelfuzz {

char const kSeparator[] = "\n--next image--\n";
size_t const kSeparatorLength = sizeof kSeparator - 1;

char const* const kFileNames[] = {"Palmdex.exe", "Strokewatch.dll", "XTouch32EX.dll"};
size_t const kParts = sizeof kFileNames / sizeof kFileNames[0];

inline std::vector<std::string> Split(const unsigned char* data, size_t size) {
  std::string const bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < kParts) {
    size_t const end = bytes.find(kSeparator, start, kSeparatorLength);
    if (end == std::string::npos) {
      parts.push_back(bytes.substr(start));
      break;
    }
    parts.push_back(bytes.substr(start, end - start));
    start = end + kSeparatorLength;
  }
  return parts;
}

inline std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined.append(kSeparator, kSeparatorLength);
    joined += parts[i];
  }
  return joined;
}

}  // namespace hoistelfuzz
