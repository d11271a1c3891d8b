// How `arv identify` and `arv scan` tell what a file is: one line for a person, or one JSON object
// (keys in arv(1)) for a program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/shelf/file_identity.h"

namespace arv {

using DigestValues = std::vector<std::pair<DigestKind, std::string>>;

// "a volume of an archive: disk 2 (middle), 3 entries begin on it, ..." without the file's name.
std::string IdentityText(const FileIdentity& identity);
// One JSON object on one line, without a line end.
std::string IdentityJson(const FileIdentity& identity, const DigestValues& hashes,
                         const std::string& hashProblem);

// The geometry in words: "FAT12, 1.44M: 2880 sectors of 512 bytes, 18 a track, 2 sides".
std::string GeometryText(const dos::ImageFacts& image);
// {"crc32":"...","md5":"..."}
std::string DigestsJson(const DigestValues& hashes);

}  // namespace arv
