// Small Windows images for the launcher tests: headers, one section and an import table
// naming the libraries asked for, laid out the way linkers lay them out, with the offsets a
// test needs to break one field at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace images {

uint32_t const kPeHeader = 0x40;  // where the DOS header says the PE header is
uint32_t const kOptionalHeader = kPeHeader + 24;
uint32_t const kSectionRaw = 0x200;       // file offset of the one section's data
uint32_t const kSectionAddress = 0x1000;  // its address relative to the image base

struct Image {
  std::vector<uint8_t> bytes;
  uint32_t sectionTable;  // file offset of the section's header
  uint32_t importField;   // file offset of the import directory's address
  uint32_t firstName;     // file offset of the first library name
  uint32_t descriptors;   // file offset of the import table, which ends the file
};

inline void Put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Sets the one section's size, in memory and in the file, to end where the file ends.
inline void EndSectionWithFile(Image& image) {
  uint32_t const size = static_cast<uint32_t>(image.bytes.size()) - kSectionRaw;
  Put32(image.bytes, image.sectionTable + 8, size);
  Put32(image.bytes, image.sectionTable + 16, size);
}

// An image importing `libraries`, in that order; PE32+ (64-bit) when `wide`.
inline Image Build(const std::vector<std::string>& libraries, bool wide = false) {
  uint32_t const optionalSize = wide ? 240 : 224;
  Image image;
  image.sectionTable = kOptionalHeader + optionalSize;
  image.importField = kOptionalHeader + (wide ? 112 : 96) + 8;

  // The section: an empty thunk list that every descriptor points at, the names, then the
  // descriptors, one per library and the empty one that ends them, closing the section.
  uint32_t const thunk = 0;
  std::vector<uint8_t> section(8);
  image.firstName = kSectionRaw + 8;
  std::vector<uint32_t> nameAt;
  for (const std::string& library : libraries) {
    nameAt.push_back(static_cast<uint32_t>(section.size()));
    section.insert(section.end(), library.begin(), library.end());
    section.push_back(0);
  }
  section.resize((section.size() + 3) & ~size_t{3});
  uint32_t const descriptors = static_cast<uint32_t>(section.size());
  image.descriptors = kSectionRaw + descriptors;
  section.resize(section.size() + 20 * (libraries.size() + 1));
  for (size_t i = 0; i < libraries.size(); ++i) {
    uint32_t const entry = descriptors + 20 * static_cast<uint32_t>(i);
    Put32(section, entry, kSectionAddress + thunk);           // names of the functions
    Put32(section, entry + 12, kSectionAddress + nameAt[i]);  // the library's name
    Put32(section, entry + 16, kSectionAddress + thunk);      // addresses filled at load
  }

  std::vector<uint8_t>& b = image.bytes;
  b.assign(kSectionRaw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPeHeader);
  std::memcpy(&b[kPeHeader], "PE\0\0", 4);
  Put16(b, kPeHeader + 4, wide ? 0x8664 : 0x14C);  // machine
  Put16(b, kPeHeader + 6, 1);                      // sections
  Put16(b, kPeHeader + 20, optionalSize);
  Put16(b, kPeHeader + 22, 0x0102);  // executable, 32-bit words
  Put16(b, kOptionalHeader, wide ? 0x20B : 0x10B);
  Put32(b, kOptionalHeader + (wide ? 108 : 92), 16);  // data directories
  Put32(b, image.importField, kSectionAddress + descriptors);
  Put32(b, image.importField + 4, 20 * static_cast<uint32_t>(libraries.size() + 1));
  std::memcpy(&b[image.sectionTable], ".idata\0\0", 8);
  Put32(b, image.sectionTable + 8, static_cast<uint32_t>(section.size()));
  Put32(b, image.sectionTable + 12, kSectionAddress);
  Put32(b, image.sectionTable + 16, static_cast<uint32_t>(section.size()));
  Put32(b, image.sectionTable + 20, kSectionRaw);
  b.insert(b.end(), section.begin(), section.end());
  return image;
}

inline void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace images
