// The window messages an elevated main window must still accept from programs
// without elevation (User Interface Privilege Isolation drops them otherwise):
// a second start's activate message, the taskbar's restart notice, and files
// dropped from Explorer, which arrive as WM_DROPFILES after WM_COPYDATA and
// WM_COPYGLOBALDATA (0x0049) carry their data across. Pure; main thread.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint32_t> MessagesAllowedIntoElevatedWindow(uint32_t activateMessage, uint32_t taskbarCreatedMessage);
