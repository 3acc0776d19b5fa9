#include "app/message_filter.h"

namespace {

// The values of the Windows headers, kept here so the list stays portable.
constexpr uint32_t kCopyGlobalData = 0x0049;  // WM_COPYGLOBALDATA, not in the public headers
constexpr uint32_t kCopyData = 0x004A;        // WM_COPYDATA
constexpr uint32_t kDropFiles = 0x0233;       // WM_DROPFILES

}  // namespace

std::vector<uint32_t> MessagesAllowedIntoElevatedWindow(uint32_t activateMessage, uint32_t taskbarCreatedMessage) {
  return {activateMessage, taskbarCreatedMessage, kDropFiles, kCopyData, kCopyGlobalData};
}
