// Containers a floppy disk is kept in, each recognised by its first bytes and decoded whole into
// memory. A new container is one reader in a file of its own and one line in the table of
// disk_containers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/sector_source.h"

namespace dos::detail {

struct ContainerKind {
  const char* name;  // as a message names it: "ImageDisk image"
  bool (*recognises)(const uint8_t* head, std::size_t size);
  // The disk the container's bytes hold: "" or what is wrong with them.
  std::string (*decode)(const std::vector<uint8_t>& file, DecodedDisk& out);
};
const std::vector<ContainerKind>& ContainerKinds();

// The container kind whose first bytes these are, if any.
const ContainerKind* RecogniseContainer(const uint8_t* head, std::size_t size);

// The readers, one file each.
bool IsImageDisk(const uint8_t* head, std::size_t size);
std::string DecodeImageDisk(const std::vector<uint8_t>& file, DecodedDisk& out);
bool IsTeledisk(const uint8_t* head, std::size_t size);
std::string DecodeTeledisk(const std::vector<uint8_t>& file, DecodedDisk& out);
// The 16-bit check of Teledisk headers and sectors (polynomial A097h, MSB first, from 0).
uint16_t TelediskCrc(const uint8_t* data, std::size_t size);
bool IsPackedImage(const uint8_t* head, std::size_t size);
std::string DecodePackedImage(const std::vector<uint8_t>& file, DecodedDisk& out);

}  // namespace dos::detail
