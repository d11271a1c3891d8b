/*
 * Puts what is known of a file into words for a person or into one JSON object for a program. Each
 * form switches on the kind and passes a volume or an image to a helper, and the image helpers
 * pass each archive found on the image back to the volume helpers. Stored names go through
 * TerminalName in text and JsonName in JSON. Nothing here opens a file or keeps state: the result
 * rests on the arguments alone.
 */
#include "tools/arv/shelf/identity_text.h"

#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 entries begin".
std::string Plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Without damage, a middle disk 2 with one entry gives "disk 2 (middle), 1 entry begins on it",
// then any entry that crosses in from the disk before or out to the next.
std::string VolumeText(const VolumeFacts& volume) {
  std::string text = "disk " + std::to_string(volume.disk) + " (" + PositionWord(volume.position) +
                     "), " + Plural(volume.entries, "entry begins", "entries begin") + " on it";
  if (volume.continuedFrom) text += ", opens inside " + TerminalName(*volume.continuedFrom);
  if (volume.continues) text += ", ends inside " + TerminalName(*volume.continues);
  if (!volume.damage.empty()) {
    text += "; damaged: " + volume.damage;
    // The name follows the damage text with nothing between them, so that text must end ready for
    // a name. A cut entry is told only together with damage.
    if (volume.cutEntry) text += TerminalName(*volume.cutEntry);
  }
  return text;
}

std::string OptionalJsonName(const std::optional<std::string>& name) {
  return name ? JsonName(*name) : "null";
}

// Gives bare members, with no braces and no leading comma, because callers set them among the
// members of an object they have already begun.
std::string VolumeJson(const VolumeFacts& volume) {
  std::string damage = volume.damage;
  std::string json = "\"offset\":" + std::to_string(volume.offset) +
                     ",\"disk\":" + std::to_string(volume.disk) + ",\"position\":\"" +
                     PositionWord(volume.position) +
                     "\",\"entries\":" + std::to_string(volume.entries) +
                     ",\"pieces\":" + std::to_string(volume.pieces) +
                     ",\"continued_from\":" + OptionalJsonName(volume.continuedFrom) +
                     ",\"continues\":" + OptionalJsonName(volume.continues) + ",\"damage\":";
  if (damage.empty()) return json + "null";
  // The damage text is the system's own; the entry it names is a stored name.
  std::string named = JsonName(damage + volume.cutEntry.value_or(""));
  return json + named;
}

// Starts with a comma, since it continues the object that IdentityJson has begun after "kind".
std::string ImageJson(const FileIdentity& identity) {
  const dos::ImageFacts& image = identity.image;
  std::string json = ",\"container\":\"" + image.container + "\"";
  // An image that could not be read ends here: the geometry keys and "archives" are then absent,
  // not null.
  if (!identity.why.empty()) return json + ",\"damage\":" + JsonPath(identity.why);
  json += ",\"fat\":\"" + std::string(image.fat16 ? "FAT16" : "FAT12") +
          "\",\"format\":" + (image.format.empty() ? "null" : "\"" + image.format + "\"") +
          ",\"sectors\":" + std::to_string(image.totalSectors) +
          ",\"sector_size\":" + std::to_string(image.bytesPerSector) +
          ",\"sectors_per_track\":" + std::to_string(image.sectorsPerTrack) +
          ",\"sides\":" + std::to_string(image.heads) +
          ",\"label\":" + (image.label.empty() ? "null" : JsonName(image.label)) +
          ",\"unreadable_bytes\":" + std::to_string(image.unreadableBytes) + ",\"archives\":[";
  for (std::size_t i = 0; i < identity.volumes.size(); ++i) {
    // Only the first object goes without a comma before it; no volumes at all leave an empty list.
    json += (i ? ",{\"name\":" : "{\"name\":") + JsonName(identity.volumes[i].name) + "," +
            VolumeJson(identity.volumes[i].volume) + "}";
  }
  return json + "]";
}

std::string ImageText(const FileIdentity& identity) {
  const dos::ImageFacts& image = identity.image;
  std::string text = "disk image (" + image.container;
  // Geometry and label are left out when the image could not be read, as in the JSON form.
  if (!identity.why.empty()) return text + "), cannot be read: " + identity.why;
  text += ", " + GeometryText(image) + ")";
  text += image.label.empty() ? ", no label" : ", label " + TerminalName(image.label);
  if (image.unreadableBytes > 0) {
    text += ", " + std::to_string(image.unreadableBytes) + " bytes unreadable";
  }
  if (identity.volumes.empty()) return text + "; no archive on it";
  for (const ImageVolume& found : identity.volumes) {
    text += "; " + TerminalName(found.name) + ": " + VolumeText(found.volume);
  }
  return text;
}

}  // namespace

std::string GeometryText(const dos::ImageFacts& image) {
  std::string text = std::string(image.fat16 ? "FAT16" : "FAT12") + ", ";
  text += image.format.empty() ? "non-standard geometry" : image.format;
  text += ": " + std::to_string(image.totalSectors) + " sectors of " +
          std::to_string(image.bytesPerSector) + " bytes";
  // Zero sectors per track drops the sides as well, so the text then ends after the sector size.
  if (image.sectorsPerTrack != 0) {
    text += ", " + std::to_string(image.sectorsPerTrack) + " a track, " +
            Plural(image.heads, "side", "sides");
  }
  return text;
}

// Keeps the order of the pairs and writes the values unescaped, so they must hold no quote or
// backslash. No pairs give "{}".
std::string DigestsJson(const DigestValues& hashes) {
  std::string json = "{";
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    json += (i ? ",\"" : "\"") + std::string(DigestName(hashes[i].first)) + "\":\"" +
            hashes[i].second + "\"";
  }
  return json + "}";
}

std::string IdentityText(const FileIdentity& identity) {
  switch (identity.kind) {
    case FileKind::kVolume:
      return "archive volume, " + VolumeText(identity.volume);
    case FileKind::kProgram:
      return identity.program + " program with an archive appended at offset " +
             std::to_string(identity.volume.offset) + ": " + VolumeText(identity.volume);
    case FileKind::kImage:
      return ImageText(identity);
    case FileKind::kUnreadable:
      return "cannot be read: " + identity.why;
    case FileKind::kOther:
      break;
  }
  // Reached for kOther alone, as the other kinds return inside the switch. A plain program gives,
  // for example, "not ours (elf program)".
  return identity.program.empty() ? "not ours" : "not ours (" + identity.program + " program)";
}

// The opening brace and the first two members are written first, so whatever a kind adds must
// begin with a comma. A new kind needs a case here and in IdentityText.
std::string IdentityJson(const FileIdentity& identity, const DigestValues& hashes,
                         const std::string& hashProblem) {
  std::string json =
      "{\"file\":" + JsonPath(identity.path) + ",\"kind\":\"" + KindWord(identity.kind) + "\"";
  switch (identity.kind) {
    case FileKind::kVolume:
      json += "," + VolumeJson(identity.volume);
      break;
    case FileKind::kProgram:
      json += ",\"program\":\"" + identity.program + "\"," + VolumeJson(identity.volume);
      break;
    case FileKind::kImage:
      json += ImageJson(identity);
      break;
    case FileKind::kUnreadable:
      json += ",\"error\":" + JsonPath(identity.why);
      break;
    case FileKind::kOther:
      if (!identity.program.empty()) json += ",\"program\":\"" + identity.program + "\"";
      break;
  }
  // Digests and the problem in getting them are told apart from each other: either key, both or
  // neither may appear, whatever the kind.
  if (!hashes.empty()) json += ",\"hashes\":" + DigestsJson(hashes);
  if (!hashProblem.empty()) json += ",\"hash_error\":" + JsonPath(hashProblem);
  return json + "}";
}

}  // namespace arv
