// Media keys on Win32: Windows has no desktop player service to publish to,
// but the keyboard's media keys reach the focused window as WM_APPCOMMAND,
// and those the program takes here. Nothing is published.
#include "platform/media_controls.h"

#include "platform/win32/win32_internal.h"

namespace platform {
namespace {

MediaRequestHandler g_handler = nullptr;
void* g_context = nullptr;

}  // namespace

namespace win32 {

bool ReceiveAppCommand(int command) {
  if (!g_handler) return false;
  MediaRequest request;
  switch (command) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE: request = MediaRequest::PlayPause; break;
    case APPCOMMAND_MEDIA_PLAY: request = MediaRequest::Play; break;
    case APPCOMMAND_MEDIA_PAUSE: request = MediaRequest::Pause; break;
    case APPCOMMAND_MEDIA_STOP: request = MediaRequest::Stop; break;
    case APPCOMMAND_MEDIA_NEXTTRACK: request = MediaRequest::Next; break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK: request = MediaRequest::Previous; break;
    default: return false;  // the volume keys stay the system's
  }
  g_handler(request, g_context);
  return true;
}

}  // namespace win32

bool MediaControlsStart(const char*, const char*, MediaRequestHandler handler, void* context) {
  g_handler = handler;
  g_context = context;
  return true;
}

void MediaControlsPublish(const MediaState&) {}

void MediaControlsStop() {
  g_handler = nullptr;
  g_context = nullptr;
}

}  // namespace platform
