// The FAT12 floppy writer: the names and labels it takes, what does not fit, and the fields a
// reader relies on (empty files, a first byte of 0xE5, the FAT's chains, the serial number).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "producer/floppy_image.h"

namespace {

uint16_t FatEntry(const std::vector<uint8_t>& image, uint32_t cluster) {
  const uint16_t pair = little_endian::Read16(image.data() + 512 + cluster * 3 / 2);
  return cluster % 2 == 0 ? (pair & 0xFFF) : (pair >> 4);
}

FloppyFile File(const std::string& name, std::size_t size) {
  return {name, std::vector<uint8_t>(size, 0x5A), 0x2A6B6A00, 0x20};
}

TEST(FloppyImage, NamesAndLabelsAreTakenOnlyAsDosStoresThem) {
  const struct {
    const char* name;
    bool file, label;
  } cases[] = {
      {"SETUP.EXE", true, false},
      {"README", true, true},
      {"A.B", true, false},
      {"setup.exe", false, false},
      {"TOOLONGNAME.TXT", false, false},
      {"NAME.TOOL", false, false},
      {"A.B.C", false, false},
      {".INF", false, false},
      {"NAME.", false, false},
      {"BAD*.TXT", false, false},
      {"MY DISK", false, true},
      {"MY DISK 123", false, true},
      {"MY DISK 1234", false, false},
      {" LEAD", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(IsFloppyFileName(c.name, why), c.file) << c.name;
    EXPECT_EQ(IsFloppyLabel(c.name, why), c.label) << c.name;
  }
}

TEST(FloppyImage, FilesLieInChainsOneAfterTheOther) {
  FloppyImageRequest request;
  request.format = FindFloppyFormat("720k");  // clusters of 1024 bytes
  request.label = "DISK 1";
  request.files = {File("EMPTY.TXT", 0), File("\xE5TWO.BIN", 2049), File("ONE.BIN", 1024)};
  std::vector<uint8_t> image;
  std::string why;
  ASSERT_TRUE(BuildFloppyImage(request, image, why)) << why;
  ASSERT_EQ(image.size(), 737280u);
  EXPECT_EQ(image[510], 0x55);
  EXPECT_EQ(image[21], 0xF9);
  EXPECT_EQ(FatEntry(image, 0), 0xFF9);
  // Root directory after the boot sector and two FATs of 3 sectors.
  const uint8_t* root = image.data() + 512 * 7;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root), 11), "DISK 1     ");
  EXPECT_EQ(root[11], 0x08);
  const uint8_t* empty = root + 32;
  EXPECT_EQ(little_endian::Read16(empty + 26), 0);  // no cluster
  const uint8_t* two = root + 64;
  EXPECT_EQ(two[0], 0x05);  // 0xE5 would read as deleted
  EXPECT_EQ(little_endian::Read16(two + 26), 2);
  EXPECT_EQ(little_endian::Read32(two + 28), 2049u);
  EXPECT_EQ(FatEntry(image, 2), 3);
  EXPECT_EQ(FatEntry(image, 3), 4);
  EXPECT_EQ(FatEntry(image, 4), 0xFFF);
  EXPECT_EQ(little_endian::Read16(root + 96 + 26), 5);
  EXPECT_EQ(FatEntry(image, 5), 0xFFF);
  EXPECT_EQ(FatEntry(image, 6), 0);
  // Both FATs agree.
  EXPECT_TRUE(std::equal(image.begin() + 512, image.begin() + 512 * 4, image.begin() + 512 * 4));

  // The same files give the same serial number; other bytes another.
  std::vector<uint8_t> again;
  ASSERT_TRUE(BuildFloppyImage(request, again, why));
  EXPECT_TRUE(again == image);
  request.files[2].data[0] = 0;
  ASSERT_TRUE(BuildFloppyImage(request, again, why));
  EXPECT_NE(little_endian::Read32(again.data() + 39), little_endian::Read32(image.data() + 39));
}

TEST(FloppyImage, WhatDoesNotFitIsRefused) {
  const FloppyFormat& dmf = *FindFloppyFormat("1.68m");
  EXPECT_EQ(FloppyFileRoom(dmf), 838 * 2048);
  EXPECT_EQ(FloppyFormatOfSize(1474560), FindFloppyFormat("1.44M"));
  EXPECT_EQ(FloppyFormatOfSize(1000000), nullptr);
  FloppyImageRequest request;
  request.format = &dmf;
  request.files = {File("ALL.BIN", 838 * 2048)};
  std::vector<uint8_t> image;
  std::string why;
  EXPECT_TRUE(BuildFloppyImage(request, image, why)) << why;
  request.files[0].data.push_back(0);
  EXPECT_FALSE(BuildFloppyImage(request, image, why));
  EXPECT_NE(why.find("take"), std::string::npos) << why;
  // DMF's root directory holds 16 entries, the label among them.
  request.files.clear();
  request.label = "FULL";
  for (int i = 0; i < 15; ++i) request.files.push_back(File("F" + std::to_string(i), 1));
  EXPECT_TRUE(BuildFloppyImage(request, image, why)) << why;
  request.files.push_back(File("ONEMORE", 1));
  EXPECT_FALSE(BuildFloppyImage(request, image, why));
  EXPECT_NE(why.find("16 entries"), std::string::npos) << why;
}

}  // namespace
