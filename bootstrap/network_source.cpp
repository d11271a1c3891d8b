#include "bootstrap/network_source.h"

#include <cstring>

#include "platform/windows/messages.h"

namespace bootstrap {
char NetDriveName[3];
char NetDriveLetter;
bool NetConnected = false;
}  // namespace bootstrap
using bootstrap::NetConnected;
using bootstrap::NetDriveLetter;
using bootstrap::NetDriveName;

namespace {

// The text behind the backslash that ends the share name, or the end of the path when the path
// names the share itself.
const char* BelowShare(const char* networkPath) {
  const char* serverEnd = std::strchr(networkPath + 2, '\\');
  if (serverEnd == nullptr) return networkPath + std::strlen(networkPath);
  const char* shareEnd = std::strchr(serverEnd + 1, '\\');
  return shareEnd == nullptr ? networkPath + std::strlen(networkPath) : shareEnd + 1;
}

}  // namespace

void ConnectNetworkSource(char* sourceDir) {
  NetConnected = false;
  if (sourceDir[0] != '\\' || sourceDir[1] != '\\') return;
  for (NetDriveLetter = 'D'; NetDriveLetter <= 'Z'; ++NetDriveLetter) {
    NetDriveName[0] = NetDriveLetter;
    NetDriveName[1] = ':';
    NetDriveName[2] = '\0';
    if (WNetAddConnection(sourceDir, "", NetDriveName) == WN_SUCCESS) {
      NetConnected = true;
      break;
    }
  }
  if (!NetConnected) return;
  const char* remainder = BelowShare(sourceDir);
  // The remainder and its new place may overlap.
  std::memmove(sourceDir + 3, remainder, std::strlen(remainder) + 1);
  sourceDir[0] = NetDriveLetter;
  sourceDir[1] = ':';
  sourceDir[2] = '\\';
}

void ReleaseNetworkSource() {
  if (NetConnected) WNetCancelConnection(NetDriveName, true);
}
