// What the fuzz harnesses share: a private scratch folder for the files a
// harness hands to the code under test, a check that ends the run the way
// a sanitizer would, and a fake host whose audio services let a driver's
// playback thread write an exact number of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin_api/input_driver.h"

namespace fuzz {

// A folder of this process alone (under $TMPDIR), removed at exit.
const std::string& ScratchDir();
// Writes data to ScratchDir()/name, replacing what was there; the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// Prints the reason and aborts: libFuzzer keeps the input as a crash, and a
// corpus test fails.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(cond, ...)          \
  do {                                 \
    if (!(cond)) ::fuzz::Fail(__VA_ARGS__); \
  } while (0)

// Audio services of the fake host. OpenAudio answers 44100. After Arm,
// GetWritableBytes allows exactly `blocks` writes of `blockBytes` and then
// answers 0. Every write is checked against what was allowed and read
// through to its last byte; any call after Disarm fails the run.
HostAudioServices* AudioServices();
void ArmAudio(int blockBytes, int blocks);
// Waits until the armed blocks are written; a thread that does not get
// there within a minute has hung.
void WaitForBlocks();
// After the driver's Stop returned: from here on no audio call may come.
void DisarmAudio();
int AudioOpens();

// Binds the RAR library of FUZZ_RAR_DIR (the folder that holds unrar.so) to
// the access layer linked into this program, as the player's start folder
// would. Later binds by the drivers find it bound.
void BindRarLibrary();

// "Rar!": what the archive-aware harnesses take for an archive.
bool LooksLikeRar(const uint8_t* data, size_t size);

// What a driver promises the host about a playlist it filled: a count of 0
// to 256, a current entry inside it, terminated paths and titles.
void CheckPlaylist(const PlaylistBlock& block);
// Each info line is a terminated text of at most 32 characters.
void CheckInfoTexts(InputDriverRecord* driver);
// The host's way of playing entry `index`: Play, let the playback thread
// write `blocks` blocks of `blockBytes`, Stop. Afterwards no audio call may
// come and the process has the threads it had before.
void PlayFor(InputDriverRecord* driver, PlaylistBlock* block, int index, int blockBytes, int blocks);

}  // namespace fuzz
