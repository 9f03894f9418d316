/*
 * Default header bookkeeping for devices: preparing sets one flag bit atomically, and unpreparing
 * leaves a queued header unchanged.
 */
#include "platform/audio_device.h"

namespace platform {

bool AudioDevice::Prepare(WaveHeader* header) {
  header->flags.fetch_or(WAVE_HDR_PREPARED);
  return true;
}

bool AudioDevice::Unprepare(WaveHeader* header) {
  if (header->flags.load() & WAVE_HDR_INQUEUE) return false;
  header->flags.fetch_and(~WAVE_HDR_PREPARED);
  return true;
}

}  // namespace platform
