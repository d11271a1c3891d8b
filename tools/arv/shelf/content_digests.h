// Checksums of content as catalogues list them (CRC-32, MD5, SHA-1, SHA-256), folded in as the
// bytes go by so that nothing is read twice.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace arv {

enum class DigestKind { kCrc32, kMd5, kSha1, kSha256 };

// "crc32", "md5", "sha1", "sha256".
const char* DigestName(DigestKind kind);
// The tag a checksum line of several kinds carries: "CRC32", "MD5", "SHA1", "SHA256".
const char* DigestTag(DigestKind kind);

// The kinds a text such as "md5,sha256" names, in the order given, each once; nullopt with
// `why` set for a name that is none of them.
std::optional<std::vector<DigestKind>> ParseDigestKinds(const std::string& text, std::string& why);

struct DigestState;
struct DigestStateFree {
  void operator()(DigestState* state) const;
};

// The running checksums of one stream of bytes.
struct Digests {
  std::vector<DigestKind> kinds;
  std::unique_ptr<DigestState, DigestStateFree> state;
};

// Starts (or starts again) every kind.
void StartDigests(Digests& digests, const std::vector<DigestKind>& kinds);
void UpdateDigests(Digests& digests, const void* data, std::size_t size);
// Each kind with its value in lower-case hexadecimal, in the order asked for.
std::vector<std::pair<DigestKind, std::string>> FinishDigests(Digests& digests);

// The lines `sha256sum -c` (md5sum, sha1sum) checks a file named `name` by: "HEX  NAME" for one
// kind, "SHA256 (NAME) = HEX" for each of several; a name holding a backslash or a line end is
// escaped as those tools escape it. Each line ends in '\n'.
std::string ChecksumLines(const std::vector<std::pair<DigestKind, std::string>>& values,
                          const std::string& name);

// The checksums of a whole host file; nullopt with `why` set when it cannot be read.
std::optional<std::vector<std::pair<DigestKind, std::string>>> DigestFile(
    const std::string& path, const std::vector<DigestKind>& kinds, std::string& why);

}  // namespace arv
