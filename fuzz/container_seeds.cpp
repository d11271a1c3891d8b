// Writes seeds for the container readers from raw images: container_seeds <directory> IMAGE...
// fills <directory>/corpus-imd_image/ and corpus-td0_image/ with ImageDisk and Teledisk
// (stored and compressed) images of each, made by the tests' writers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/disk_containers.h"

namespace {

bool Store(const std::filesystem::path& file, const containers::Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: container_seeds <directory> IMAGE...\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory / "corpus-imd_image");
  std::filesystem::create_directories(directory / "corpus-td0_image");
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const containers::Bytes raw{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    // The seeds' small images stand for one head of 8 sectors a track.
    const containers::Geometry g{1, 8, 512};
    const std::string stem = std::filesystem::path(argv[i]).stem().string();
    containers::ImdOptions maps;
    maps.interleave = maps.maps = true;
    maps.unavailable = {{0, 0, 8}};
    maps.readErrors = {{1, 0, 2}};
    containers::Td0Options td0;
    td0.comment = "seed";
    td0.noData = {{0, 0, 8}};
    td0.runs = {{0, 0, 1}, {0, 0, 2}};
    containers::Td0Options packed = td0;
    packed.advanced = true;
    const bool ok =
        Store(directory / "corpus-imd_image" / (stem + ".imd"), containers::ImageDisk(raw, g)) &&
        Store(directory / "corpus-imd_image" / (stem + "-maps.imd"),
              containers::ImageDisk(raw, g, maps)) &&
        Store(directory / "corpus-td0_image" / (stem + ".td0"),
              containers::Teledisk(raw, g, td0)) &&
        Store(directory / "corpus-td0_image" / (stem + "-packed.td0"),
              containers::Teledisk(raw, g, packed));
    if (!ok) {
      std::fprintf(stderr, "container_seeds: cannot write seeds of %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
