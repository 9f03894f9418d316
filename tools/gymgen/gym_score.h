// A small score language for the Genesis sound chips, compiled to a GYM
// register log: FM voices and notes for the YM2612, square tones and noise
// for the SN76496, drum samples for the YM2612's DAC, 1/60-second frames.
//
// One statement per line; words are separated by blanks; a word that starts
// with '#' starts a comment (inside a note such as F#2 it is a sharp).
// Numbers are decimal.
//
//   title TEXT | game TEXT | publisher TEXT | emulator TEXT | dumper TEXT
//   comment TEXT       the GYMX tag's texts (the rest of the line; 32
//                      characters at most, the comment 256)
//   untagged           write the bare command stream, with no GYMX tag
//   row N              frames per pattern row from here on (default 8)
//
//   voice NAME ALG FB [AMS PMS]
//     op MUL DT TL AR D1R D2R SL RR KS AM     four lines: operators 1 to 4
//                      an FM instrument; the fields are the registers' own
//                      values (DT 0-7, TL 0-127, AR 0-31, ...)
//   sample NAME KIND BYTES FRAMES
//                      a DAC drum synthesized here: KIND kick or snare,
//                      BYTES written per frame for FRAMES frames
//
//   pattern NAME ROWS
//     fm1 .. fm6 VOICE [L|R|C]   FM channel; cells: a note (C4, F#2), '.'
//                                holds, '-' keys off
//     sq1 .. sq3 ATT [DECAY]     PSG tone at attenuation ATT (0 loudest,
//                                15 off), one step softer every DECAY frames;
//                                cells: a note, '.', '-' silences
//     noise ATT DECAY RATE       PSG white noise, shift rate 0-3 (3: at the
//                                rate of sq3); cells: 'x' hits, '.', '-'
//     dac                        cells: a sample's name starts it, '.'
//   end                          every channel line holds ROWS cells after ':'
//
//   play NAME...       the patterns, in order
//   wait N             N frames in which nothing new starts
//   ym0 REG VALUE | ym1 REG VALUE | psg VALUE     a raw write, now
//   loop               where the stream resumes after its end (the tag's
//                      loop start); also silences every channel, because
//                      the player resets the FM chip when it jumps here
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gymgen {

constexpr uint32_t YM_CLOCK = 7670442;
constexpr uint32_t PSG_CLOCK = 3579580;

// The 11-bit frequency number of a semitone (0 = C ... 11 = B) at the
// block equal to its octave, and the 10-bit PSG tone period of a note
// (0 when the PSG cannot reach it).
int FmFrequencyNumber(int semitone);
int PsgPeriod(int semitone, int octave);

// Compiles score text into a whole GYM file. On failure returns false and
// says why, with the line number.
bool CompileScore(const std::string& text, std::vector<uint8_t>* gym, std::string* error);

}  // namespace gymgen
