// What the headers' static assertions cannot show: a record written the way
// a separately built driver would write it reads back field for field.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_api/dsp_plugin.h"
#include "plugin_api/input_driver.h"

TEST(PlaylistLayout, EntryFieldsSitAtPublishedOffsets) {
  static PlaylistBlock block;
  std::memset(&block, 0, sizeof block);
  auto* raw = reinterpret_cast<uint8_t*>(&block);
  // Entry 3 as a foreign module writes it, by byte offset.
  uint8_t* e = raw + 3 * 524;
  std::memcpy(e, "a.gbs", 6);
  std::memcpy(e + 256, "Song", 5);
  const int32_t track = 7, length = 185, data = -4;
  std::memcpy(e + 512, &track, 4);
  std::memcpy(e + 516, &length, 4);
  std::memcpy(e + 520, &data, 4);
  const int32_t count = 4, current = 3;
  std::memcpy(raw + 134144, &count, 4);
  std::memcpy(raw + 134148, &current, 4);

  EXPECT_STREQ(block.entries[3].path, "a.gbs");
  EXPECT_STREQ(block.entries[3].title, "Song");
  EXPECT_EQ(block.entries[3].track, 7);
  EXPECT_EQ(block.entries[3].lengthSeconds, 185);
  EXPECT_EQ(block.entries[3].driverData, -4);
  EXPECT_EQ(block.count, 4);
  EXPECT_EQ(block.current, 3);
}

TEST(PlaylistLayout, FlagsHaveTheirPublishedValues) {
  EXPECT_EQ(AUDIO_STEREO | AUDIO_16BIT, 0x12);
  EXPECT_STREQ(TL_PLUGIN_EXPORT_NAME, "QuorbelPluginInterface");
}
