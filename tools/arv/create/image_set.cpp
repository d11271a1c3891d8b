/*
 * Gathers each volume of an archive in memory and turns it into one floppy image per disk.
 * PrepareImageSet must succeed first, because it fills the ImageSet that ImageVolumes keeps only
 * by reference. The writer then drives BeginVolume, Append, Overwrite and EndVolume for each disk,
 * with the volume's bytes collecting in a buffer until EndVolume builds the image. Images stay
 * pending in files_ until Commit gives them their final names. Image paths and disk labels both
 * get their number through WithDisk.
 */
#include "tools/arv/create/image_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/dos_stamp.h"
#include "producer/host_entry.h"
#include "producer/source_date.h"
#include "tools/arv/create/volume_size.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/text/dos_names.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFloppySizes = "360k, 720k, 1.2M, 1.44M, 1.68M (DMF) or 2.88M";

// At most one %d and no other %.
bool GoodPattern(const std::string& pattern) {
  // No % at all is accepted too: such a pattern names one image, and BeginVolume refuses a second
  // disk for it. A lone % at the end fails, as there is no 'd' to compare.
  const std::size_t at = pattern.find('%');
  if (at == std::string::npos) return true;
  return pattern.compare(at, 2, "%d") == 0 && pattern.find('%', at + 1) == std::string::npos;
}

// Puts the number in place of the first %d, so "disk%d.img" for disk 3 gives "disk3.img". Text
// without %d comes back as it is.
std::string WithDisk(const std::string& text, uint16_t disk) {
  std::string out = text;
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(disk));
  return out;
}

// Tries the text as a format's name first and only then as a size whose byte count must match a
// format. Null when neither fits.
const FloppyFormat* FormatNamed(const std::string& text) {
  if (const FloppyFormat* format = FindFloppyFormat(text)) return format;
  int64_t bytes = 0;
  std::string why;
  return ParseVolumeSize(text, bytes, why) ? FloppyFormatOfSize(bytes) : nullptr;
}

// A file for the first disk, under its own name made DOS-like.
bool ReadAddedFile(const std::string& host, FloppyFile& file, std::string& why) {
  // stat follows symbolic links, so a link to a regular file is accepted and the target's data is
  // read.
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "is not a regular file";
    return false;
  }
  file.name = StoredName({fs::path(host).filename().string()}, why);
  if (file.name.empty() || !IsFloppyFileName(file.name, why)) return false;
  std::ifstream in(host, std::ios::binary);
  file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A failed open shows in the stream state, while a short read or a file that changed size since
  // stat shows in the byte count.
  if (!in || in.bad() || file.data.size() != static_cast<std::size_t>(info.st_size)) {
    why = "cannot be read";
    return false;
  }
  file.dateTime = DosDateTimeFromHost(ClampToSourceDate(info.st_mtime));
  // Without host attributes the file gets 0x20, the DOS archive bit.
  if (!ReadHostAttributes(host, file.attributes)) file.attributes = 0x20;
  return true;
}

// Needs the format, archive name, label and volume size in `set` already, since each of them
// enters the checks below.
bool ReadAddedFiles(const ImageSetRequest& request, ImageSet& set, std::string& subject,
                    std::string& why) {
  int64_t room = 0;
  for (const std::string& host : request.addFiles) {
    subject = host;
    FloppyFile file;
    if (!ReadAddedFile(host, file, why)) return false;
    // The archive shares the first disk's root directory with these files, so its name counts as
    // taken from the start.
    bool taken = file.name == set.archiveName;
    for (const FloppyFile& other : set.firstDiskFiles) taken = taken || other.name == file.name;
    if (taken) {
      why = "two files would be " + file.name + " on the first disk";
      return false;
    }
    room += FloppyFileFootprint(*set.format, static_cast<int64_t>(file.data.size()));
    set.firstDiskFiles.push_back(std::move(file));
  }
  // One entry goes to the archive's own file and one more to a label if there is one: two added
  // files with a label make 2 + 1 + 1 = 4.
  const std::size_t entries = set.firstDiskFiles.size() + 1 + (set.label.empty() ? 0 : 1);
  // May go below zero when the files are larger than the disk; the type is signed, so the
  // comparison below still catches that.
  set.firstVolumeSize = set.volumeSize - room;
  if (entries > set.format->rootEntries || set.firstVolumeSize < 4096) {
    subject = "--add-file";
    why = "the files take " + std::to_string(room) + " of the " + std::to_string(set.volumeSize) +
          " bytes a " + set.format->name + " disk holds (and " + std::to_string(entries) + " of " +
          std::to_string(set.format->rootEntries) +
          " root entries), which leaves too little for the archive";
    return false;
  }
  return true;
}

}  // namespace

fs::path ImagePath(const std::string& pattern, uint16_t disk) {
  return WithDisk(pattern, disk);
}

// Stops at the first missing number, so images 1, 2 and 4 give only 1 and 2. symlink_status does
// not follow links, so a dangling link counts as standing.
std::vector<fs::path> StandingImages(const std::string& pattern) {
  std::vector<fs::path> standing;
  std::error_code error;
  for (uint16_t disk = 1; disk < 0xFFFF; ++disk) {
    const fs::path path = ImagePath(pattern, disk);
    if (!fs::exists(fs::symlink_status(path, error))) break;
    standing.push_back(path);
    // Without %d each number leads to the same path, which would otherwise be listed over and
    // over.
    if (pattern.find("%d") == std::string::npos) break;
  }
  return standing;
}

void WarnOfLaterImages(const std::string& pattern, std::size_t written) {
  if (pattern.find("%d") == std::string::npos) return;
  std::error_code error;
  // With 3 images written the search starts at disk 4. The counter is wider than 16 bits, so it
  // cannot wrap round before the limit ends the loop.
  for (std::size_t disk = written + 1; disk < 0xFFFF; ++disk) {
    const fs::path path = ImagePath(pattern, static_cast<uint16_t>(disk));
    if (!fs::exists(fs::symlink_status(path, error))) break;
    Complain(nullptr, path.string(), "is no part of this set (left from an earlier run)");
  }
}

bool PrepareImageSet(const ImageSetRequest& request, ImageSet& set, std::string& subject,
                     std::string& why) {
  // The subject is set ahead of each check, so that a false return already names the option or
  // argument at fault.
  subject = "--image";
  if (request.pattern.empty() || !GoodPattern(request.pattern)) {
    why = "the name may hold one %d, where the disk number goes (disk%d.img), and no other %";
    return false;
  }
  set.pattern = request.pattern;
  subject = "--volume-size";
  set.format = FormatNamed(request.sizeText.empty() ? "1.44M" : request.sizeText);
  if (set.format == nullptr) {
    why = std::string("with --image, give the size of a floppy: ") + kFloppySizes;
    return false;
  }
  set.volumeSize = FloppyFileRoom(*set.format);
  subject = request.archive;
  set.archiveName = StoredName({request.archive}, why);
  // The archive lies in the root directory of the image, so a path with directories has no meaning
  // here.
  if (request.archive.find('/') != std::string::npos || set.archiveName.empty() ||
      !IsFloppyFileName(set.archiveName, why)) {
    why = "with --image, ARCHIVE is the archive's 8.3 name on the disks (such as SETUPMN.ARV)";
    return false;
  }
  subject = "--label";
  set.label = request.label;
  for (char& c : set.label) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  // The loop above also raised the placeholder: "disk%d" became "DISK%D" and is now "DISK%d", the
  // form WithDisk looks for.
  if (const std::size_t at = set.label.find("%D"); at != std::string::npos) set.label[at + 1] = 'd';
  // Tried with disk 1 only. From disk 10 on the number is a digit longer, so EndVolume checks the
  // label again for each disk.
  if (!set.label.empty() && !IsFloppyLabel(WithDisk(set.label, 1), why)) return false;
  set.stamp = DosDateTimeFromHost(ClampToSourceDate(std::time(nullptr)));
  return ReadAddedFiles(request, set, subject, why);
}

bool ImageVolumes::BeginVolume(uint16_t diskNumber, std::string& why) {
  const fs::path path = ImagePath(set_.pattern, diskNumber);
  // With no number in the name, a second disk would have the same path as the first.
  if (diskNumber > 1 && set_.pattern.find("%d") == std::string::npos) {
    why = "the archive needs more than one disk: give --image a name with %d for the disk number";
    return Failed("--image", why);
  }
  // Asked before any of this disk's bytes are gathered. Disk 1 is not checked at this point.
  if (diskNumber > 1 && !OutputMayBeMade(path, replace_, why)) return Failed(path.string(), why);
  disk_ = diskNumber;
  volume_.clear();
  return true;
}

// Touches memory only, so it has no failure to report; file errors come up in EndVolume.
bool ImageVolumes::Append(const uint8_t* data, std::size_t size, std::string&) {
  volume_.insert(volume_.end(), data, data + size);
  return true;
}

// Patches bytes in place, with the offset counted from the start of the current volume. The range
// must lie within what Append has already added, as the buffer does not grow here: offset 10 and
// size 4 change bytes 10 to 13.
bool ImageVolumes::Overwrite(int64_t offset, const uint8_t* data, std::size_t size, std::string&) {
  std::copy(data, data + size, volume_.begin() + offset);
  return true;
}

bool ImageVolumes::EndVolume(bool, std::string& why) {
  FloppyImageRequest request;
  request.format = set_.format;
  request.label = WithDisk(set_.label, disk_);
  request.labelStamp = set_.stamp;
  if (!request.label.empty() && !IsFloppyLabel(request.label, why)) {
    return Failed("--label", "\"" + request.label + "\" " + why);
  }
  // Only disk 1 carries the added files, and they go in ahead of the archive's file.
  // PrepareImageSet has already taken their room off firstVolumeSize.
  if (disk_ == 1) request.files = set_.firstDiskFiles;
  request.files.push_back({set_.archiveName, std::move(volume_), set_.stamp, 0x20});
  // A moved-from vector has no promised content, so it is emptied explicitly.
  volume_.clear();
  std::vector<uint8_t> image;
  const fs::path path = ImagePath(set_.pattern, disk_);
  if (!BuildFloppyImage(request, image, why)) return Failed(path.string(), why);
  std::error_code error;
  // create_directories also returns false when the directory already exists, hence the test before
  // it.
  if (path.has_parent_path() && !fs::is_directory(path.parent_path(), error) &&
      !fs::create_directories(path.parent_path(), error)) {
    return Failed(path.parent_path().string(), "cannot be made: " + error.message());
  }
  if (!files_.Begin(path, replace_, why) ||
      !WriteReplacement(files_.current(), image.data(), image.size(), why)) {
    return Failed(path.string(), why);
  }
  // Recorded only once the image is fully written to its pending file, so a failed disk adds no
  // path.
  paths_.push_back(path);
  return true;
}

}  // namespace arv
