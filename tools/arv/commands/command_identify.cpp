/*
 * Identifies each named file in turn and prints one JSON object, its checksum lines or one line of
 * plain text for it. The checksum names are parsed before the first file is looked at, so a bad
 * list ends the run with nothing on standard output. A file that fails changes the final status
 * but does not stop the loop.
 */
#include "tools/arv/commands/commands.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/shelf/file_identity.h"
#include "tools/arv/shelf/identity_text.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// The drive an image is mounted on while its root is read; the read sessions use another.
constexpr char kIdentifyDrive = 'I';

}  // namespace

ExitStatus RunIdentify(const IdentifyOptions& options) {
  std::vector<DigestKind> kinds;
  if (!options.hashes.empty()) {
    std::string why;
    std::optional<std::vector<DigestKind>> parsed = ParseDigestKinds(options.hashes, why);
    if (!parsed) {
      Complain(nullptr, "--hashes", why);
      return ExitStatus::Unusable;
    }
    kinds = *parsed;
  }
  ExitStatus status = ExitStatus::Done;
  for (const std::string& file : options.files) {
    const FileIdentity identity = IdentifyFile(file, kIdentifyDrive);
    if (identity.kind == FileKind::kUnreadable) status = ExitStatus::SomeFailed;
    DigestValues hashes;
    std::string hashProblem;
    if (!kinds.empty() && identity.kind != FileKind::kUnreadable) {
      if (auto values = DigestFile(file, kinds, hashProblem)) hashes = *values;
      // The headers may have been read and the checksums still fail, so this is a second way to
      // SomeFailed. Later files that succeed never set the status back.
      if (!hashProblem.empty()) status = ExitStatus::SomeFailed;
    }
    if (options.json) {
      PutOut(IdentityJson(identity, hashes, hashProblem) + "\n");
    } else if (!kinds.empty()) {
      // The lines a checksum tool reads, nothing else.
      PutOut(ChecksumLines(hashes, file));
      if (identity.kind == FileKind::kUnreadable || !hashProblem.empty()) {
        Complain(nullptr, file,
                 "cannot be read: " + (hashProblem.empty() ? identity.why : hashProblem));
      }
    } else {
      Say(nullptr, TerminalPath(file) + ": " + IdentityText(identity));
    }
  }
  return status;
}

}  // namespace arv
