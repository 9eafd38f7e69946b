// The records keep the Windows layout, so sizes that callers pass (GetCommConfig with
// 52) mean the same here.
#include <gtest/gtest.h>

#include "platform/ports/simdevice.h"
#include "platform/win/thread.h"
#include "platform/win/win32.h"

TEST(Win32Records, KeepWindowsSizes) {
  EXPECT_EQ(sizeof(win::DCB), 28u);
  EXPECT_EQ(sizeof(win::COMMTIMEOUTS), 20u);
  EXPECT_EQ(sizeof(win::COMSTAT), 12u);
  EXPECT_EQ(sizeof(win::COMMCONFIG), 52u);
  EXPECT_EQ(sizeof(win::HANDLE), sizeof(void *));
  EXPECT_NE(win::INVALID_HANDLE_VALUE, nullptr);
}
