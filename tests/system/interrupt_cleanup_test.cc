#include "system/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovask {
namespace {

TEST(InterruptCleanupTest, TemporariesTakeAFixedNumberOfSlots) {
  ASSERT_EQ(registered_temporaries(), 0);
  std::vector<int> slots;
  for (int i = 0; i < kTemporarySlots; ++i) {
    slots.push_back(register_temporary("/board/.FILE" + std::to_string(i) + ".tovask-tmp"));
    EXPECT_GE(slots.back(), 0);
  }
  EXPECT_EQ(registered_temporaries(), kTemporarySlots);
  EXPECT_EQ(register_temporary("/board/.ONE.MORE.tovask-tmp"), -1);

  clear_temporary(slots[3]);
  EXPECT_EQ(registered_temporaries(), kTemporarySlots - 1);
  EXPECT_EQ(register_temporary("/board/.AGAIN.tovask-tmp"), slots[3]);
  for (int slot : slots) clear_temporary(slot);
  clear_temporary(-1);
  EXPECT_EQ(registered_temporaries(), 0);

  // A path the slot cannot hold whole is not registered at all.
  EXPECT_EQ(register_temporary(std::string(5000, 'x')), -1);
  EXPECT_EQ(register_temporary(""), -1);
  EXPECT_EQ(registered_temporaries(), 0);
}

}  // namespace
}  // namespace tovask
