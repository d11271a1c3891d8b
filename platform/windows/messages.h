// The task's message queue, the cooperative wait, and the network connection services.
//
// SIGINT, SIGTERM and SIGHUP become a quit request: the next PeekMessage that finds no other
// message waiting delivers WM_QUIT (wParam 128 + the signal), and QuitSignal() tells which signal
// it was. While the queue is empty, PeekMessage yields by blocking on the started programs' ends,
// the signals and the window system, with no time-out, so a wait loop sleeps until one of them
// has something to say.
#pragma once

#include <cstdint>

#include "platform/windows/user.h"

constexpr uint16_t WM_NULL = 0x0000;
constexpr uint16_t WM_QUIT = 0x0012;
constexpr uint16_t WM_USER = 0x0400;

constexpr uint16_t PM_NOREMOVE = 0x0000;
constexpr uint16_t PM_REMOVE = 0x0001;
constexpr uint16_t PM_NOYIELD = 0x0002;

struct MSG {
  HWND hwnd;
  uint16_t message;
  WPARAM wParam;
  LPARAM lParam;
  uint32_t time;  // GetCurrentTime when posted
};

// Installs the quit signals' handlers (idempotent). StartTask does this; tests call it directly.
void StartMessageQueue();
// Puts the signals back to their default handling and empties the queue and the quit request.
void StopMessageQueue();

// Takes the next message for `window` (0: any) whose number lies in first..last (0, 0: any).
// Posted messages come first, in order; WM_QUIT only when none is left. When nothing is waiting
// and PM_NOYIELD is not given, it first yields (blocks until a started program ends, a quit
// signal or a window event comes, or the idle wait passes) and looks again. With no started
// program running, a yield blocks 50 ms at most.
bool PeekMessage(MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t flags);
// There are no keyboard messages to translate; false.
bool TranslateMessage(const MSG* message);
// Hands the message to the dispatcher set with SetMessageDispatcher; 0 when there is none.
int32_t DispatchMessage(const MSG* message);
// Asks for WM_QUIT with `exitCode` as its wParam; the first request stands.
void PostQuitMessage(int exitCode);
// Appends a message to the queue; false when the queue is full.
bool PostMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);

// The signal behind the latest quit request, 0 when PostQuitMessage made it.
int QuitSignal();
// Takes in the quit signals that have arrived; true while a quit request waits (a modal loop
// ends on it and leaves the request queued).
bool QuitPending();
// Becomes readable when a quit signal arrives, for a modal loop's wait; -1 before
// StartMessageQueue.
int QuitSignalFd();

// Where DispatchMessage sends messages (the window layer, or a test).
using MessageDispatcher = int32_t (*)(const MSG* message, void* context);
void SetMessageDispatcher(MessageDispatcher dispatcher, void* context);

// How long one yield may block at most, in milliseconds; negative (the default): no limit.
constexpr int kNoIdleLimit = -1;
void SetIdleWait(int milliseconds);

// --- Network connections ----------------------------------------------------------------------

constexpr uint16_t WN_SUCCESS = 0x0000;
constexpr uint16_t WN_NOT_SUPPORTED = 0x0001;
constexpr uint16_t WN_NOT_CONNECTED = 0x0030;

// The operations behind WNetAddConnection and WNetCancelConnection. The host has no network
// drives: by default every connection fails with WN_NOT_SUPPORTED and nothing is cancelled.
struct NetworkServices {
  uint16_t (*addConnection)(const char* networkName, const char* password, const char* localName,
                            void* context);
  uint16_t (*cancelConnection)(const char* name, bool force, void* context);
  void* context;
};
// Installs `services` (null operations mean the host's) and returns the table in use before.
NetworkServices SetNetworkServices(NetworkServices services);

// 0 when `localName` (for example "D:") now reaches `networkName`.
uint16_t WNetAddConnection(const char* networkName, const char* password, const char* localName);
uint16_t WNetCancelConnection(const char* name, bool force);
