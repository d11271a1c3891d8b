// A source directory on a network path, reached through a drive letter for the time of the run.
#pragma once

// The local name tried or connected ("D:"), the letter being tried, and whether a connection was
// made that must be cancelled at the end.
namespace bootstrap {
extern char NetDriveName[3];
extern char NetDriveLetter;
extern bool NetConnected;
}  // namespace bootstrap

// When `sourceDir` (256 bytes) begins with two backslashes, connects the whole path to the first
// drive letter from D to Z that takes it and rewrites `sourceDir` in place as the same place seen
// through that drive: \\SERVER\APPS\DISK1 on D: becomes D:\DISK1, the share's root D:\. When no
// letter can be connected the path stays as it is. Sets NetConnected.
void ConnectNetworkSource(char* sourceDir);

// Cancels the connection made by ConnectNetworkSource, with force, ignoring the result; nothing
// when none was made.
void ReleaseNetworkSource();
