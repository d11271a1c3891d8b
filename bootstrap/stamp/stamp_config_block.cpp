// Build step for `setup`: records in the program file's configuration block where that block lies
// (its SelfOffset), which only the finished file can tell. Run on every fresh link.
//
//   stamp_config_block PROGRAM
//
// The block is found by its signature words and reserved fill (archive/config_block_layout.h);
// exactly one must stand in the file. Exit status 0 when stamped, 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "archive/config_block_layout.h"
#include "platform/little_endian.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stamp_config_block PROGRAM\n");
    return 1;
  }
  const char* path = argv[1];
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "stamp_config_block: %s: cannot be read\n", path);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::size_t> found;
  for (std::size_t at = 0; at + kConfigBlockSize <= bytes.size(); ++at) {
    if (IsConfigBlock(bytes.data() + at)) found.push_back(at);
  }
  if (found.size() != 1 || found[0] > UINT32_MAX) {
    std::fprintf(stderr, "stamp_config_block: %s: %zu configuration blocks found, 1 needed\n", path,
                 found.size());
    return 1;
  }
  const auto offset = static_cast<uint32_t>(found[0]);
  uint8_t field[4];
  little_endian::Write32(field, offset);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset + kSelfOffsetAt));
  out.write(reinterpret_cast<const char*>(field), sizeof field);
  out.close();
  if (!out) {
    std::fprintf(stderr, "stamp_config_block: %s: cannot be written\n", path);
    return 1;
  }
  return 0;
}
