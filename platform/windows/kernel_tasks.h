// Shared by the kernel's files: the table of module records behind instance and module handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/kernel.h"

namespace kernel_tasks {

// Handles: slot i's module record is selector kModuleBase + 8 i, its instance kInstanceBase + 8 i.
// Slot 0 is the running program itself.
constexpr int kSlots = 64;
constexpr uint16_t kModuleBase = 0x1000;
constexpr uint16_t kInstanceBase = 0x2000;

// A slot for a program about to be started; -1 when every slot holds a live process.
int ReserveChildSlot();
// Records a started program in a reserved slot; returns its instance handle.
HINSTANCE RecordChild(int slot, int processId, int endFd, const char* dosProgramPath);
// The DOS program path of a started program's instance or module handle; null for others.
const char* ChildProgramPath(uint16_t handle);

// Whether the task's start found SIGXFSZ at its default and ignored it: started programs then get
// the default back, as they would have had it from the task's own parent.
bool SizeSignalIgnoredAtStart();
// Keeps the images of the source disks that A: stands on (the task start's choice).
void SetSourceDiskImages(std::vector<std::string> images);

}  // namespace kernel_tasks
