// A temp directory mounted as drive C, the current drive, for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "support/temp_dir.h"

class DriveC : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::UnmountAll();
    ASSERT_TRUE(dos::MountDrive('C', root.str()));
    dos::SelectDrive(2);
    LastError = 0;
  }
  void TearDown() override { dos::UnmountAll(); }

  std::string Host(const std::string& relative) const { return (root / relative).string(); }

  TempDir root;
};
