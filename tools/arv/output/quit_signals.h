// A quit signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2, SIGPIPE)
// ends arv at once with 128 + the signal. The files being written under temporary names at that
// moment are removed first, so that an interrupted run leaves nothing half-written. SIGXFSZ is
// ignored instead: a write past the file size limit fails as on a full disk.
#pragma once

#include <signal.h>

#include <string>

namespace arv {

void InstallQuitHandlers();

// The file in progress: `name` inside the directory open as `directoryFd` (AT_FDCWD: a path
// from the current directory). Only one at a time; a new one replaces the old.
void SetPendingFile(int directoryFd, const std::string& name);
void ClearPendingFile();

// Further files in progress beside that one, each in its own directory: entries written at once.
// The slot to give back to RemovePendingFile, or -1 when every slot is taken (more than
// 2 x kMostJobs + 16 files at once).
int AddPendingFile(int directoryFd, const std::string& name);
void RemovePendingFile(int slot);

// Files kept in progress beside that one (the finished volumes of an archive still being
// written), removed by a quit signal as well.
void AddPendingPath(const std::string& path);
void RemovePendingPath(const std::string& path);

// Holds the quit signals back for the rest of the run: from the moment a finished set of files
// starts taking its final names, a signal could only leave it half in place.
void HoldQuitSignalsUntilExit();

// Holds the quit signals back for its lifetime: made around the creation of a file and its
// registration as pending, so that no signal lands between the two and leaves the file behind.
// A signal that came meanwhile is taken when it ends. Main thread only: the other threads take
// no signals.
struct QuitSignalsHeld {
  QuitSignalsHeld();
  ~QuitSignalsHeld();
  QuitSignalsHeld(const QuitSignalsHeld&) = delete;
  QuitSignalsHeld& operator=(const QuitSignalsHeld&) = delete;
};

}  // namespace arv
