/*
 * Computes a CRC-32 with zlib and MD5, SHA-1 and SHA-256 with nettle in a single pass over the
 * bytes. StartDigests sets up the state, UpdateDigests feeds each block to every running hash and
 * FinishDigests turns the state into hexadecimal text. The list of kinds fixes what is reported
 * and in which order, while the running hashes sit in an array indexed by kind. DigestFile runs
 * the whole cycle over a host file, and ChecksumLines formats such results.
 */
#include "tools/arv/shelf/content_digests.h"

#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace arv {

// A running hash: its algorithm and the context it works in (null when not asked for).
struct RunningHash {
  const nettle_hash* algorithm = nullptr;
  std::unique_ptr<uint8_t[]> context;
};

struct DigestState {
  uLong crc = 0;
  // Indexed by the enumerator's value, so the size must cover the highest one. The CRC-32 slot
  // stays empty, as its running value is `crc`.
  std::array<RunningHash, 4> hashes{};  // by DigestKind
};

// Defined here because the header only declares DigestState; with the default deleter, code
// destroying a Digests would need the full type.
void DigestStateFree::operator()(DigestState* state) const {
  delete state;
}

namespace {

const nettle_hash* Algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::kMd5:
      return &nettle_md5;
    case DigestKind::kSha1:
      return &nettle_sha1;
    case DigestKind::kSha256:
      return &nettle_sha256;
    // No nettle algorithm serves this kind; the null result makes StartDigests skip it.
    case DigestKind::kCrc32:
      break;
  }
  return nullptr;
}

constexpr DigestKind kAllKinds[] = {DigestKind::kCrc32, DigestKind::kMd5, DigestKind::kSha1,
                                    DigestKind::kSha256};

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

const char* DigestName(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return "crc32";
    case DigestKind::kMd5:
      return "md5";
    case DigestKind::kSha1:
      return "sha1";
    case DigestKind::kSha256:
      return "sha256";
  }
  return "";
}

const char* DigestTag(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return "CRC32";
    case DigestKind::kMd5:
      return "MD5";
    case DigestKind::kSha1:
      return "SHA1";
    case DigestKind::kSha256:
      return "SHA256";
  }
  return "";
}

std::optional<std::vector<DigestKind>> ParseDigestKinds(const std::string& text, std::string& why) {
  std::vector<DigestKind> kinds;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(',', begin);
    // For the last name `end` is npos and the length is huge, which substr cuts to the rest of the
    // text. An empty text or a trailing comma gives an empty name, which is refused below.
    const std::string name = text.substr(begin, end - begin);
    const auto* found = std::find_if(std::begin(kAllKinds), std::end(kAllKinds),
                                     [&](DigestKind kind) { return name == DigestName(kind); });
    if (found == std::end(kAllKinds)) {
      why = "no such checksum: \"" + name + "\" (crc32, md5, sha1, sha256)";
      return std::nullopt;
    }
    // A repeated kind keeps its first place: "md5,sha1,md5" gives md5, sha1.
    if (std::find(kinds.begin(), kinds.end(), *found) == kinds.end()) kinds.push_back(*found);
    if (end == std::string::npos) return kinds;
    begin = end + 1;
  }
}

void StartDigests(Digests& digests, const std::vector<DigestKind>& kinds) {
  digests.kinds = kinds;
  // A new state replaces any earlier one with its contexts, so the same Digests can serve another
  // stream.
  digests.state.reset(new DigestState);
  digests.state->crc = crc32(0L, Z_NULL, 0);
  for (DigestKind kind : kinds) {
    const nettle_hash* algorithm = Algorithm(kind);
    if (algorithm == nullptr) continue;
    RunningHash& hash = digests.state->hashes[static_cast<std::size_t>(kind)];
    hash.algorithm = algorithm;
    hash.context = std::make_unique<uint8_t[]>(algorithm->context_size);
    algorithm->init(hash.context.get());
  }
}

void UpdateDigests(Digests& digests, const void* data, std::size_t size) {
  if (!digests.state || size == 0) return;
  const auto* bytes = static_cast<const Bytef*>(data);
  // Goes in pieces of at most 1 GiB, each continuing from the CRC of the one before: 2.5 GiB takes
  // three rounds. The CRC is kept up even when it was not asked for.
  for (std::size_t done = 0; done < size;) {  // zlib counts in 32 bits
    const auto piece = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
    digests.state->crc = crc32(digests.state->crc, bytes + done, piece);
    done += piece;
  }
  for (RunningHash& hash : digests.state->hashes) {
    if (hash.algorithm != nullptr) {
      hash.algorithm->update(hash.context.get(), size, static_cast<const uint8_t*>(data));
    }
  }
}

// Call it once per stream: nettle's digest function also resets its context, so a second call
// would give the hash of no bytes, while the CRC would keep its value.
std::vector<std::pair<DigestKind, std::string>> FinishDigests(Digests& digests) {
  std::vector<std::pair<DigestKind, std::string>> values;
  if (!digests.state) return values;
  for (DigestKind kind : digests.kinds) {
    if (kind == DigestKind::kCrc32) {
      // Eight digits and the terminating null; the mask below keeps to 32 bits where uLong is
      // wider.
      char text[9];
      std::snprintf(text, sizeof text, "%08lx", digests.state->crc & 0xFFFFFFFFul);
      values.emplace_back(kind, text);
      continue;
    }
    RunningHash& hash = digests.state->hashes[static_cast<std::size_t>(kind)];
    if (hash.algorithm == nullptr) continue;
    // Sized for the longest of the three hashes, which the assertion below checks.
    uint8_t value[SHA256_DIGEST_SIZE];
    static_assert(SHA256_DIGEST_SIZE >= SHA1_DIGEST_SIZE && SHA256_DIGEST_SIZE >= MD5_DIGEST_SIZE);
    hash.algorithm->digest(hash.context.get(), hash.algorithm->digest_size, value);
    values.emplace_back(kind, Hex(value, hash.algorithm->digest_size));
  }
  return values;
}

std::string ChecksumLines(const std::vector<std::pair<DigestKind, std::string>>& values,
                          const std::string& name) {
  std::string escaped;
  for (char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  // Escaping only ever lengthens a name, so a changed size means something was escaped. The
  // leading backslash then tells the checking tool to undo it.
  const std::string mark = escaped.size() != name.size() ? "\\" : "";
  std::string lines;
  for (const auto& [kind, hex] : values) {
    if (values.size() == 1) {
      lines += mark + hex + "  " + escaped + "\n";
    } else {
      lines += mark + DigestTag(kind) + " (" + escaped + ") = " + hex + "\n";
    }
  }
  return lines;
}

std::optional<std::vector<std::pair<DigestKind, std::string>>> DigestFile(
    const std::string& path, const std::vector<DigestKind>& kinds, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  Digests digests;
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  StartDigests(digests, kinds);
  std::vector<char> buffer(1 << 16);
  // A short last block makes read() fail yet still delivers bytes, hence the gcount test. A file
  // of 100000 bytes comes as 65536, then 34464, then 0, which ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    UpdateDigests(digests, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means a real read error, and
  // then no partial checksum is returned.
  if (in.bad()) {
    why = "read error";
    return std::nullopt;
  }
  return FinishDigests(digests);
}

}  // namespace arv
