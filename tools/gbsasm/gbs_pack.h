// The GBS file: a 0x70-byte header in front of the module's bytes, which
// belong at the load address onwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gbsasm/assembler.h"

namespace gbsasm {

constexpr size_t GBS_HEADER_SIZE = 0x70;
constexpr size_t GBS_TEXT_SIZE = 32;

struct GbsHeader {
  uint8_t songCount = 0;
  uint8_t firstSong = 1;  // counted from 1
  uint16_t load = 0, init = 0, play = 0, stack = 0;
  uint8_t timerModulo = 0, timerControl = 0;
  std::string title, author, copyright;  // at most 32 bytes each
};

// The header a program's gbs_ directives describe, loaded at its origin.
// False with a message when a required value is missing or out of range.
bool HeaderFromProgram(const Program& program, GbsHeader* header, std::string* error);

// The whole file; false with a message when a text does not fit its field.
bool PackGbs(const GbsHeader& header, const std::vector<uint8_t>& data, std::vector<uint8_t>* file,
             std::string* error);

}  // namespace gbsasm
