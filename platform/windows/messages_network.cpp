// Network connections: the host has none, and the operations can be replaced.
#include "platform/windows/messages.h"

namespace {

uint16_t HostAddConnection(const char*, const char*, const char*, void*) {
  return WN_NOT_SUPPORTED;
}

uint16_t HostCancelConnection(const char*, bool, void*) {
  return WN_NOT_CONNECTED;
}

// Both operation pointers are non-null from here on, since SetNetworkServices fills any gap; the
// two WNet calls therefore use them without a check.
NetworkServices services = {HostAddConnection, HostCancelConnection, nullptr};

}  // namespace

// Each operation falls back on its own, so a replacement may supply just one. Passing the returned
// table in again restores the earlier operations together with their context.
NetworkServices SetNetworkServices(NetworkServices replacement) {
  const NetworkServices previous = services;
  services.addConnection =
      replacement.addConnection ? replacement.addConnection : HostAddConnection;
  services.cancelConnection =
      replacement.cancelConnection ? replacement.cancelConnection : HostCancelConnection;
  services.context = replacement.context;
  return previous;
}

uint16_t WNetAddConnection(const char* networkName, const char* password, const char* localName) {
  return services.addConnection(networkName, password, localName, services.context);
}

uint16_t WNetCancelConnection(const char* name, bool force) {
  return services.cancelConnection(name, force, services.context);
}
