/*
 * Checks that the WNet calls are answered by the installed table of operations, and that without
 * one the host refuses them. The table is shared by the whole process, so the test that replaces
 * it keeps the previous one and puts it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/messages.h"

namespace {

TEST(NetworkServices, TheHostHasNoNetworkDrives) {
  EXPECT_NE(WNetAddConnection(R"(\\SERVER\APPS)", "", "D:"), WN_SUCCESS);
  EXPECT_NE(WNetCancelConnection("D:", true), WN_SUCCESS);
}

struct Calls {
  std::vector<std::string> log;
};

uint16_t AddOnF(const char* networkName, const char* password, const char* localName,
                void* context) {
  static_cast<Calls*>(context)->log.push_back(std::string("add ") + networkName + " [" + password +
                                              "] " + localName);
  // Compared as strings, since == on the two pointers would compare addresses.
  return std::string(localName) == "F:" ? WN_SUCCESS : WN_NOT_SUPPORTED;
}

uint16_t Cancel(const char* name, bool force, void* context) {
  static_cast<Calls*>(context)->log.push_back(std::string("cancel ") + name +
                                              (force ? " force" : ""));
  return WN_SUCCESS;
}

TEST(NetworkServices, CallsGoThroughTheInstalledTable) {
  Calls calls;
  const NetworkServices host = SetNetworkServices({AddOnF, Cancel, &calls});
  EXPECT_EQ(WNetAddConnection(R"(\\S\A)", "", "E:"), WN_NOT_SUPPORTED);
  EXPECT_EQ(WNetAddConnection(R"(\\S\A)", "pw", "F:"), WN_SUCCESS);
  EXPECT_EQ(WNetCancelConnection("F:", true), WN_SUCCESS);
  EXPECT_EQ(calls.log, (std::vector<std::string>{R"(add \\S\A [] E:)", R"(add \\S\A [pw] F:)",
                                                 "cancel F: force"}));
  // Putting the previous table back restores the host's behaviour; null operations mean it too.
  const NetworkServices replaced = SetNetworkServices(host);
  EXPECT_EQ(replaced.context, &calls);
  EXPECT_NE(WNetAddConnection(R"(\\S\A)", "", "F:"), WN_SUCCESS);
  // One null operation is enough to get the host's answer to an add, even with Cancel set, and the
  // log doesn't grow.
  SetNetworkServices({nullptr, Cancel, &calls});
  EXPECT_NE(WNetAddConnection(R"(\\S\A)", "", "F:"), WN_SUCCESS);
  EXPECT_EQ(calls.log.size(), 3u);
  // The table must not keep a pointer to calls once the test returns.
  SetNetworkServices(host);
}

}  // namespace
