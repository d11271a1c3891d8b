#include "bootstrap/bootstrap_state.h"

char ScratchPath[256];
char LaunchCommand[256];
char SystemDir[256];
char ArchivePath[256];
char TempDir[256];
uint16_t ErrorCode = 0;
bool TempDirMade = false;
DirectoryIdentity TempDirIdentity;

// Stored with its initial contents so that it can be found in the built program file.
constinit ConfigBlockLayout Config = UnstampedConfigBlock();
