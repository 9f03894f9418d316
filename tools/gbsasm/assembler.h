// gbsasm: a small two-pass assembler for the Game Boy CPU (SM83), enough to
// write a GBS music module in readable source.
//
// Source syntax, one statement a line, ';' starts a comment:
//   name:               a label (".name:" is local to the last plain label)
//   NAME = expr         a constant (also "NAME equ expr")
//   org expr            place what follows at this address
//   db 1, "text", x+2   bytes; dw expr, ...  16-bit words, low byte first
//   ds count [, fill]   count bytes of fill (default 0)
//   include "file"      read relative to the including file
//   gbs_title "t"  gbs_author "a"  gbs_copyright "c"
//   gbs_songs n  gbs_first_song n  gbs_init addr  gbs_play addr  gbs_stack addr
//   gbs_timer modulo, control           values for the module header
// Memory operands are written (hl) or [hl]; (hl+) (hl-) (c) ($ff00+c) too.
// Numbers: 42, $2A, 0x2A, %101010, 0b101010, 'c'. Expressions: + - * /,
// parentheses, low(x), high(x), labels and constants.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gbsasm {

// The module header values that the gbs_ directives give.
struct HeaderFields {
  std::optional<int64_t> songCount, firstSong, init, play, stack, timerModulo, timerControl;
  std::optional<std::string> title, author, copyright;
};

struct Program {
  std::vector<uint8_t> image;  // from the lowest address written to the highest
  uint16_t origin = 0;         // the address of image[0]
  std::map<std::string, int64_t> symbols;  // local labels as "scope.name"
  HeaderFields header;
  std::vector<std::string> errors;  // "file:line: message", in source order
  bool Ok() const { return errors.empty(); }
};

// The text of a file, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

Program Assemble(const std::string& path, const FileReader& read);
Program AssembleFile(const std::string& path);
// Assembles text under the name "source"; includes go through read.
Program AssembleText(const std::string& text, const FileReader& read = {});

}  // namespace gbsasm
