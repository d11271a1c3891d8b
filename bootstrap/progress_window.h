// The progress window: a small borderless box, centred on the screen, with icon 100 and the text
// "Starting setup, please wait.", shown while the bootstrap unpacks the installer. It is painted
// once and takes no input.
#pragma once

#include "platform/windows/gdi.h"
#include "platform/windows/user.h"

constexpr uint16_t kProgressDialogId = 100;

// Dialog template 100.
extern const DialogTemplate kProgressDialogTemplate;

// The button-face brush of the window; 0 while no window is initialised.
extern HBRUSH ProgressBrush;

uint16_t ProgressDialogProc(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);

// Makes template 100 and icon 100 known to the window services (done by ShowProgressWindow).
void RegisterProgressResources();

// Creates the window from template 100 with no owner, paints it at once and sets the hourglass
// cursor. Returns the window, or 0 when it could not be made (the run goes on without it).
HWND ShowProgressWindow(uint16_t instance);
// Destroys the window; nothing happens for 0.
void CloseProgressWindow(HWND window);
