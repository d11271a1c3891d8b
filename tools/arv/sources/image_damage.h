// `arv ls-image --damage`, and the note a failed read on a damaged disk image gets.
#pragma once

#include <string>

#include "tools/arv/commands/exit_status.h"

namespace arv {

struct ReadSession;

// The unreadable sectors of the image, the files on them and the archive entries whose data lies
// there; the image is mounted on `drive` to read the archives. Exit status 1 when there is damage.
ExitStatus RunImageDamage(char drive, const std::string& image);

// What the image cannot give, for a message after a failed read: empty when it is whole.
std::string UnreadableSectorsText(const std::string& image);

// After reads of a session that failed: when the disk image in use is damaged, says where.
void ReportImageDamage(const ReadSession& session);

}  // namespace arv
