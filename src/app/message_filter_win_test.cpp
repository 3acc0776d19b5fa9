// The list is checked against the system's own message numbers.
#include "app/message_filter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/win_include.h"

TEST(MessageFilter, DroppedFilesReachAnElevatedWindow) {
  const std::vector<uint32_t> allowed = MessagesAllowedIntoElevatedWindow(0xC001, 0xC002);
  // Each passed-in number and the header's own WM_DROPFILES and WM_COPYDATA values must be in the
  // list, so the file's hard-coded numbers are checked against the system's.
  for (const uint32_t message : {0xC001u, 0xC002u, static_cast<uint32_t>(WM_DROPFILES),
                                 static_cast<uint32_t>(WM_COPYDATA), 0x0049u}) {
    SCOPED_TRACE(message);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), message), allowed.end());
  }
}
