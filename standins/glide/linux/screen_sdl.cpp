// The Glide stand-in's screen as an SDL2 window.
#include <SDL.h>

#include "standins/glide/screen.h"

namespace glide_screen {
namespace {

SDL_Window* window = nullptr;
bool ownsEvents = false;
bool ownsSdl = false;  // nothing of SDL ran before the window opened

}  // namespace

bool Open(int width, int height) {
  const bool hostRunsVideo = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  const bool sdlRunning = SDL_WasInit(SDL_INIT_EVERYTHING) != 0;
  // SDL would turn SIGINT and SIGTERM into quit events that a host without
  // SDL never reads.
  if (!sdlRunning) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  window = SDL_CreateWindow("Glide 2.x", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  ownsEvents = !hostRunsVideo;
  ownsSdl = !sdlRunning;
  return true;
}

void Show(const uint32_t* pixels, int width, int height) {
  if (!window) return;
  if (ownsEvents) {  // nobody else gathers this window's events
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return;
  SDL_Surface* shown = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                          width * 4, SDL_PIXELFORMAT_RGB888);
  if (!shown) return;
  SDL_BlitSurface(shown, nullptr, target, nullptr);
  SDL_FreeSurface(shown);
  SDL_UpdateWindowSurface(window);
}

void Close() {
  if (!window) return;
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL's global state would outlive this library once it is unloaded.
  if (ownsSdl && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  window = nullptr;
}

}  // namespace glide_screen
