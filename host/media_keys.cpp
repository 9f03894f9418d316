/*
 * Links the desktop's player controls to the program in both directions. Requests arrive in
 * OnRequest, which weighs them against the current status and turns most of them into ordinary
 * commands. MediaKeysUpdate builds a fresh state from playlist, driver and transport and publishes
 * it. Both directions rely on Status, and updates do nothing until MediaKeysStart has succeeded.
 */
#include "host/media_keys.h"

#include <cstdio>

#include "host/commands.h"
#include "host/main_window.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "platform/media_controls.h"

namespace {

bool g_started = false;

platform::MediaStatus Status() {
  // Closed output means stopped whatever the paused flag says, so it is tested first.
  if (!WaveIsOpen()) return platform::MediaStatus::Stopped;
  return Transport().paused ? platform::MediaStatus::Paused : platform::MediaStatus::Playing;
}

// The requests as the keys would give them: P, A (pause or resume), S, N, V,
// Esc; a pause while paused and a play while playing change nothing.
void OnRequest(platform::MediaRequest request, void* context) {
  // The window handle given to MediaControlsStart comes back as the context.
  TlWindow hwnd = context;
  using R = platform::MediaRequest;
  const platform::MediaStatus status = Status();
  switch (request) {
    case R::Play:
      if (status != platform::MediaStatus::Playing) RunCommand(hwnd, CMD_PLAY);
      break;
    case R::Pause:
      // CMD_PAUSE also resumes, so sending it while paused would start the song again.
      if (status == platform::MediaStatus::Playing) RunCommand(hwnd, CMD_PAUSE);
      break;
    case R::PlayPause:
      RunCommand(hwnd, status == platform::MediaStatus::Stopped ? CMD_PLAY : CMD_PAUSE);
      break;
    case R::Stop: RunCommand(hwnd, CMD_STOP); break;
    case R::Next: RunCommand(hwnd, CMD_NEXT); break;
    case R::Previous: RunCommand(hwnd, CMD_PREVIOUS); break;
    case R::Raise: MainWindowPresent(); break;
    case R::Quit: RunCommand(hwnd, CMD_EXIT); break;
  }
}

}  // namespace

void MediaKeysStart(TlWindow hwnd) {
  g_started = platform::MediaControlsStart("Tunelark Deck", "tunelark-deck", OnRequest, hwnd);
}

void MediaKeysUpdate(TlWindow hwnd) {
  if (!g_started) return;
  const PlaylistBlock& block = *Playlist();
  platform::MediaState state{};
  state.status = Status();
  // Stays -1 when the playlist is empty or current lies outside it.
  state.entry = -1;
  if (block.count > 0 && block.current >= 0 && block.current < block.count) {
    const PlaylistEntry& e = block.entries[block.current];
    state.entry = block.current;
    state.title = e.title;
    // Each call may reuse the driver's one text buffer: copied at once.
    static char album[64], artist[64];
    // Emptied on each update, so that without a driver the previous song's album and artist are
    // not published again.
    album[0] = artist[0] = 0;
    if (InputDriverRecord* driver = CurrentDriver()) {
      const char* text = driver->GetInfoText(hwnd, 1);
      std::snprintf(album, sizeof album, "%s", text ? text : "");
      text = driver->GetInfoText(hwnd, 2);
      std::snprintf(artist, sizeof artist, "%s", text ? text : "");
    }
    state.album = album;
    state.artist = artist;
    // Widened to 64 bits before multiplying: 3,600 seconds are 3,600,000,000 microseconds, more
    // than a 32-bit int holds.
    state.lengthMicroseconds = int64_t(e.lengthSeconds) * 1000000;
    state.positionMicroseconds = int64_t(Transport().elapsedSeconds) * 1000000;
  }
  platform::MediaControlsPublish(state);
}

void MediaKeysStop() {
  if (g_started) platform::MediaControlsStop();
  g_started = false;
}
