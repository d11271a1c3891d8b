#include "bootstrap/bootstrap_state.h"

namespace bootstrap {

char ScratchPath[kPathLimit + 1];
char LaunchCommand[kPathLimit + 1];
char SystemDir[kPathLimit + 1];
char ArchivePath[kPathLimit + 1];
char TempDir[kPathLimit + 1];
uint16_t ErrorCode = 0;
bool TempDirMade = false;
DirectoryIdentity TempDirIdentity;
char SourceDir[kPathLimit + 1];
bool SourceDirMade = false;
DirectoryIdentity SourceDirIdentity;

// Stored with its initial contents so that it can be found in the built program file.
constinit ConfigBlockLayout Config = UnstampedConfigBlock();

}  // namespace bootstrap
