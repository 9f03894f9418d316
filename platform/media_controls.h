// The desktop's media controls (media keys, the panel's player widget): the
// program publishes what plays and receives the user's transport requests.
// Where the desktop offers no such service, every call does nothing.
// Window thread only; requests arrive through the message loop.
#pragma once

#include <cstdint>

namespace platform {

enum class MediaRequest { Play, Pause, PlayPause, Stop, Next, Previous, Raise, Quit };
enum class MediaStatus { Stopped, Playing, Paused };

struct MediaState {
  MediaStatus status;
  int entry;              // the playlist entry shown as the current track, -1 for none
  const char* title;      // of the current entry
  const char* album;      // the driver's second info line
  const char* artist;     // the driver's third info line
  int64_t lengthMicroseconds;    // 0: the entry has no length
  int64_t positionMicroseconds;  // the time played of the current entry
};

using MediaRequestHandler = void (*)(MediaRequest request, void* context);

// Offers the controls under the program's name; false (and nothing more)
// when there is no session to offer them to.
bool MediaControlsStart(const char* identity, const char* desktopEntry, MediaRequestHandler handler,
                        void* context);
// The state now; the desktop is told only of what changed.
void MediaControlsPublish(const MediaState& state);
void MediaControlsStop();

}  // namespace platform
