/*
 * Exercises the key queue: what push refuses when full, what pop returns, and when shift flags
 * change.
 */
#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(Keyboard, HoldsSixteenKeysInOrderAndDropsTheRest) {
  pc::Keyboard kb;
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(kb.push(static_cast<uint8_t>(i), static_cast<uint8_t>('a' + i)));
  EXPECT_FALSE(kb.push(99, 'z'));
  // Scan code in the high byte, character in the low: the second key pops as 0x0162.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kb.pop(), (i << 8) | ('a' + i));
  EXPECT_EQ(kb.pop(), 0);
}

TEST(Keyboard, ScriptedShiftIsSeenOnceTheKeyIsRead) {
  pc::Keyboard kb;
  kb.push(pc::SCAN_LEFT, 0, 0x02);
  kb.push(pc::SCAN_LEFT, 0, 0);
  EXPECT_EQ(kb.shift_flags, 0);
  kb.pop();
  EXPECT_EQ(kb.shift_flags, 0x02);
  kb.pop();
  EXPECT_EQ(kb.shift_flags, 0);
}

}  // namespace
