// `create --image`: the volumes of the set written straight onto FAT12 floppy images, volume N on
// image N under the archive's name, the files given with --add-file beside it on the first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "producer/floppy_image.h"
#include "tools/arv/create/volume_files.h"

namespace arv {

struct ImageSetRequest {
  std::string pattern;   // "out/disk%d.img": %d is the disk number
  std::string sizeText;  // --volume-size: a floppy size
  std::string archive;   // the archive's name on the disks
  std::string label;     // empty: none; %d is the disk number
  std::vector<std::string> addFiles;
};

struct ImageSet {
  std::string pattern;
  const FloppyFormat* format = nullptr;
  std::string archiveName;  // 8.3, code page
  std::string label;
  std::vector<FloppyFile> firstDiskFiles;
  uint32_t stamp = 0;  // of the archive's file and the label: now, held to SOURCE_DATE_EPOCH
  int64_t volumeSize = 0;
  int64_t firstVolumeSize = 0;  // what the files added to the first disk leave
};

// Checks the request and reads the files to add; false with the subject and text of a complaint.
bool PrepareImageSet(const ImageSetRequest& request, ImageSet& set, std::string& subject,
                     std::string& why);

// The image of disk `disk`.
std::filesystem::path ImagePath(const std::string& pattern, uint16_t disk);

// The images of the pattern that stand already, from the first on, up to the first missing one.
std::vector<std::filesystem::path> StandingImages(const std::string& pattern);

// Names the images of the pattern that follow the `written` ones (of an earlier, longer set):
// they are no part of this one and are left as they are.
void WarnOfLaterImages(const std::string& pattern, std::size_t written);

class ImageVolumes : public CreatedVolumes {
 public:
  ImageVolumes(const ImageSet& set, bool replace) : set_(set), replace_(replace) {}

  bool BeginVolume(uint16_t diskNumber, std::string& why) override;
  bool Append(const uint8_t* data, std::size_t size, std::string& why) override;
  bool Overwrite(int64_t offset, const uint8_t* data, std::size_t size, std::string& why) override;
  bool EndVolume(bool last, std::string& why) override;
  bool Commit() override { return files_.CommitAll(failure_); }

 private:
  const ImageSet& set_;
  bool replace_;
  uint16_t disk_ = 0;
  std::vector<uint8_t> volume_;
  PendingFiles files_;
};

}  // namespace arv
