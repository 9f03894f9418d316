// tunelark-spcdemo OUTDIR: writes the example snapshots examples/demo.spc and
// examples/demo.rsn. Every byte comes from here: a small SPC700 sequencer
// program, assembled below, BRR samples encoded from waveforms computed
// below, the DSP set-up, the song data and an ID666 text tag.
//
// The sequencer: timer 0 ticks at 8000 / TIMER_TARGET Hz; every
// ticksPerRow ticks it reads one row of four bytes, one per voice (0 keep
// the note, 0xFF key off, else a note number into the pitch table), writes
// the pitches, then KOFF and KON, and at the last row starts over.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/rarwriter/rar_writer.h"

namespace {

constexpr size_t SPC_SIZE = 0x10200;
constexpr int VOICES = 4;
constexpr uint8_t TIMER_TARGET = 160;  // 50 Hz ticks

// Where things live in the SPC700's RAM.
constexpr uint16_t PROGRAM = 0x0200;
constexpr uint16_t INIT_TABLE = 0x0400;
constexpr uint16_t PITCH_TABLE = 0x0500;
constexpr uint16_t SEQUENCE = 0x0600;
constexpr uint16_t DIRECTORY = 0x1000;
constexpr uint16_t SAMPLES = 0x1100;
constexpr uint8_t ECHO_PAGE = 0xD0;  // 0xD000, EDL 4: 8 KB up to 0xEFFF
constexpr uint8_t ECHO_DELAY = 4;    // 64 ms

// Zero-page variables of the program.
enum : uint8_t { ROW_PTR = 0x00, COUNTDOWN = 0x02, KON_MASK = 0x03, KOFF_MASK = 0x04,
                 VOICE_BASE = 0x06, VOICE_BIT = 0x07, ROWS_LEFT = 0x08 };

// ---- a small SPC700 assembler: the instructions the sequencer uses -----------

class Assembler {
 public:
  Assembler(std::vector<uint8_t>& ram, uint16_t origin) : ram_(ram), pc_(origin) {}

  void Label(const std::string& name) { labels_[name] = pc_; }
  void Bytes(std::initializer_list<int> bytes) {
    for (int b : bytes) ram_[pc_++] = uint8_t(b);
  }
  // A relative branch (opcode, then the offset) to a label, resolved later.
  void Branch(int opcode, const std::string& target) {
    Bytes({opcode});
    branches_.push_back({pc_, target});
    Bytes({0});
  }
  void Jump(const std::string& target) {  // JMP !abs
    Bytes({0x5F});
    jumps_.push_back({pc_, target});
    Bytes({0, 0});
  }
  void Absolute(int opcode, uint16_t address) { Bytes({opcode, address & 0xFF, address >> 8}); }

  // Fills in the label offsets; false when one is missing or out of reach.
  bool Resolve() {
    for (const Fixup& f : branches_) {
      auto it = labels_.find(f.target);
      if (it == labels_.end()) return false;
      const int offset = int(it->second) - int(f.at + 1);
      if (offset < -128 || offset > 127) return false;
      ram_[f.at] = uint8_t(int8_t(offset));
    }
    for (const Fixup& f : jumps_) {
      auto it = labels_.find(f.target);
      if (it == labels_.end()) return false;
      ram_[f.at] = uint8_t(it->second);
      ram_[f.at + 1] = uint8_t(it->second >> 8);
    }
    return true;
  }

 private:
  struct Fixup {
    uint16_t at;
    std::string target;
  };
  std::vector<uint8_t>& ram_;
  uint16_t pc_;
  std::map<std::string, uint16_t> labels_;
  std::vector<Fixup> branches_, jumps_;
};

enum : int { BEQ = 0xF0, BNE = 0xD0, BRA = 0x2F };

bool AssembleSequencer(std::vector<uint8_t>& ram, int rows, int ticksPerRow) {
  Assembler a(ram, PROGRAM);
  a.Bytes({0x20});               // CLRP
  a.Bytes({0xCD, 0xEF, 0xBD});   // MOV X,#$EF; MOV SP,X
  // DSP set-up from the table of (register, value) pairs, 0xFF ends it.
  a.Bytes({0x8D, 0x00});         // MOV Y,#0
  a.Label("init");
  a.Absolute(0xF6, INIT_TABLE);  // MOV A,!INIT+Y
  a.Bytes({0x68, 0xFF});         // CMP A,#$FF
  a.Branch(BEQ, "timer");
  a.Bytes({0xC4, 0xF2, 0xFC});   // MOV $F2,A; INC Y
  a.Absolute(0xF6, INIT_TABLE);  // MOV A,!INIT+Y
  a.Bytes({0xC4, 0xF3, 0xFC});   // MOV $F3,A; INC Y
  a.Branch(BRA, "init");
  a.Label("timer");
  a.Bytes({0x8F, TIMER_TARGET, 0xFA});  // MOV $FA,#target
  a.Bytes({0x8F, 0x01, 0xF1});          // MOV $F1,#1: timer 0 on, ROM off
  a.Label("song");
  a.Bytes({0x8F, SEQUENCE & 0xFF, ROW_PTR, 0x8F, SEQUENCE >> 8, ROW_PTR + 1});
  a.Bytes({0x8F, rows, ROWS_LEFT});
  a.Label("row");
  a.Bytes({0x8F, 0x00, KON_MASK, 0x8F, 0x00, KOFF_MASK});
  a.Bytes({0x8F, 0x00, VOICE_BASE, 0x8F, 0x01, VOICE_BIT});
  a.Bytes({0x8D, 0x00});               // MOV Y,#0
  a.Label("voice");
  a.Bytes({0xF7, ROW_PTR});            // MOV A,[ROW_PTR]+Y
  a.Branch(BEQ, "next");
  a.Bytes({0x68, 0xFF});               // CMP A,#$FF
  a.Branch(BNE, "note");
  a.Bytes({0xE4, KOFF_MASK, 0x04, VOICE_BIT, 0xC4, KOFF_MASK});  // KOFF_MASK |= bit
  a.Branch(BRA, "next");
  a.Label("note");
  a.Bytes({0x1C, 0x5D});               // ASL A; MOV X,A
  a.Bytes({0xE4, VOICE_BASE, 0x08, 0x02, 0xC4, 0xF2});  // $F2 = base | P(L)
  a.Absolute(0xF5, PITCH_TABLE);       // MOV A,!PITCH+X
  a.Bytes({0xC4, 0xF3});
  a.Bytes({0xE4, VOICE_BASE, 0x08, 0x03, 0xC4, 0xF2});  // $F2 = base | P(H)
  a.Absolute(0xF5, PITCH_TABLE + 1);   // MOV A,!PITCH+1+X
  a.Bytes({0xC4, 0xF3});
  a.Bytes({0xE4, KON_MASK, 0x04, VOICE_BIT, 0xC4, KON_MASK});    // KON_MASK |= bit
  a.Label("next");
  a.Bytes({0xE4, VOICE_BASE, 0x60, 0x88, 0x10, 0xC4, VOICE_BASE});  // base += 16
  a.Bytes({0x0B, VOICE_BIT, 0xFC});    // ASL VOICE_BIT; INC Y
  a.Bytes({0xAD, VOICES});             // CMP Y,#VOICES
  a.Branch(BNE, "voice");
  // Releases first, so a voice released last row can start again.
  a.Bytes({0x8F, 0x5C, 0xF2, 0xE4, KOFF_MASK, 0xC4, 0xF3});
  a.Bytes({0x8F, 0x4C, 0xF2, 0xE4, KON_MASK, 0xC4, 0xF3});
  a.Bytes({0xE4, ROW_PTR, 0x60, 0x88, VOICES, 0xC4, ROW_PTR});   // pointer += VOICES
  a.Bytes({0xE4, ROW_PTR + 1, 0x88, 0x00, 0xC4, ROW_PTR + 1});
  a.Bytes({0x8F, ticksPerRow, COUNTDOWN});
  a.Label("wait");
  a.Bytes({0xE4, 0xFD});               // MOV A,$FD: reading clears the counter
  a.Branch(BEQ, "wait");
  a.Bytes({0x8B, COUNTDOWN});          // DEC COUNTDOWN
  a.Branch(BNE, "wait");
  a.Bytes({0x8B, ROWS_LEFT});          // DEC ROWS_LEFT
  a.Branch(BEQ, "again");
  a.Jump("row");
  a.Label("again");
  a.Jump("song");
  return a.Resolve();
}

// ---- BRR ------------------------------------------------------------------------

// One decoded sample as the DSP makes it, from the last two outputs p1
// (newest) and p2, in the doubled form the DSP keeps them.
int DecodeBrr(int nybble, int shift, int filter, int p1, int p2) {
  int s = (nybble << shift) >> 1;
  p2 >>= 1;
  switch (filter) {
    case 1: s += (p1 >> 1) + ((-p1) >> 5); break;
    case 2: s += p1 - p2 + (p2 >> 4) + ((p1 * -3) >> 6); break;
    case 3: s += p1 - p2 + ((p1 * -13) >> 7) + ((p2 * 3) >> 4); break;
    default: break;
  }
  if (s > 32767) s = 32767;
  if (s < -32768) s = -32768;
  return int16_t(uint16_t(s) << 1);
}

// Encodes 16-sample blocks of `wave` (values about ±16000), choosing for each
// block the filter and shift with the least squared error against what the
// DSP will decode. The first block uses filter 0, since the loop comes back
// to it with whatever the last block left. Every block carries the loop
// flag; the last one also the end flag.
std::vector<uint8_t> EncodeBrr(const std::vector<int>& wave) {
  std::vector<uint8_t> out;
  int p1 = 0, p2 = 0;
  const size_t blocks = wave.size() / 16;
  for (size_t b = 0; b < blocks; ++b) {
    long long bestError = -1;
    uint8_t best[9] = {};
    int bestP1 = 0, bestP2 = 0;
    for (int filter = 0; filter < (b == 0 ? 1 : 4); ++filter) {
      for (int shift = 0; shift <= 12; ++shift) {
        uint8_t block[9] = {};
        int q1 = p1, q2 = p2;
        long long error = 0;
        for (int i = 0; i < 16; ++i) {
          const int target = wave[b * 16 + size_t(i)] * 2;  // in the doubled form
          int chosen = 0, chosenOut = 0;
          long long chosenError = -1;
          for (int n = -8; n <= 7; ++n) {
            const int o = DecodeBrr(n, shift, filter, q1, q2);
            const long long e = (long long)(o - target) * (o - target);
            if (chosenError < 0 || e < chosenError) {
              chosenError = e;
              chosen = n;
              chosenOut = o;
            }
          }
          error += chosenError;
          block[1 + i / 2] |= uint8_t((chosen & 0x0F) << (i % 2 ? 0 : 4));
          q2 = q1;
          q1 = chosenOut;
        }
        if (bestError < 0 || error < bestError) {
          bestError = error;
          std::memcpy(best, block, 9);
          best[0] = uint8_t(shift << 4 | filter << 2 | 0x02 | (b + 1 == blocks ? 0x01 : 0));
          bestP1 = q1;
          bestP2 = q2;
        }
      }
    }
    p1 = bestP1;
    p2 = bestP2;
    out.insert(out.end(), best, best + 9);
  }
  return out;
}

constexpr double PI = 3.14159265358979323846;

// One period of 32 samples, so a pitch of P plays at P * 32000 / 4096 / 32 Hz.
std::vector<int> Waveform(const std::vector<double>& harmonics, double level) {
  std::vector<int> wave(32);
  for (int i = 0; i < 32; ++i) {
    double v = 0;
    for (size_t h = 0; h < harmonics.size(); ++h) v += harmonics[h] * std::sin(2 * PI * double(h + 1) * i / 32);
    wave[size_t(i)] = int(std::lround(v * level));
  }
  return wave;
}

// ---- songs ------------------------------------------------------------------------

struct VoiceSetup {
  uint8_t volL, volR, source, adsr1, adsr2, gain;
};

struct Song {
  std::string title, game, artist, comment;
  int seconds;   // before the fade
  int fadeMs;
  int ticksPerRow;
  VoiceSetup voices[VOICES];
  uint8_t echoVoices, noiseVoices;
  std::string parts[VOICES];  // one token a row: a note (C4, F#3), "-" keep, "." key off
};

// Pitch of a note number (1 = C1, 13 = C2, ...) for a 32-sample period.
uint16_t Pitch(int note) {
  const double hz = 440.0 * std::pow(2.0, (note + 23 - 69) / 12.0);
  const long p = std::lround(hz * 4096.0 * 32.0 / 32000.0);
  return uint16_t(p > 0x3FFF ? 0x3FFF : p);
}

// "C4" -> note number; 0 for none.
int NoteNumber(const std::string& token) {
  static const int semitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (token.size() < 2 || token[0] < 'A' || token[0] > 'G') return 0;
  int n = semitone[token[0] - 'A'];
  size_t i = 1;
  if (token[i] == '#') ++n, ++i;
  if (i >= token.size() || token[i] < '1' || token[i] > '8') return 0;
  return (token[i] - '0') * 12 + n - 11;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string t; in >> t;)
    if (t != "|") out.push_back(t);
  return out;
}

void PutText(std::vector<uint8_t>& spc, size_t at, size_t width, const std::string& text) {
  std::memcpy(&spc[at], text.data(), std::min(width, text.size()));
}

// Builds one snapshot; empty with a message on stderr when the song is bad.
std::vector<uint8_t> BuildSnapshot(const Song& song) {
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  PutText(spc, 0, 33, "SNES-SPC700 Sound File Data v0.30");
  spc[0x21] = spc[0x22] = 26;
  spc[0x23] = 26;  // a text tag follows
  spc[0x24] = 30;
  spc[0x25] = PROGRAM & 0xFF;
  spc[0x26] = PROGRAM >> 8;
  spc[0x2A] = 0x02;  // PSW: Z
  spc[0x2B] = 0xEF;
  PutText(spc, 0x2E, 32, song.title);
  PutText(spc, 0x4E, 32, song.game);
  PutText(spc, 0x6E, 16, "spcdemo");
  PutText(spc, 0x7E, 32, song.comment);
  PutText(spc, 0x9E, 11, "12/18/2026");
  char number[8];
  std::snprintf(number, sizeof number, "%03d", song.seconds);
  PutText(spc, 0xA9, 3, number);
  std::snprintf(number, sizeof number, "%05d", song.fadeMs);
  PutText(spc, 0xAC, 5, number);
  PutText(spc, 0xB1, 32, song.artist);

  std::vector<uint8_t> ram(0x10000, 0);

  // Samples: a bright lead, a round bass and a silent loop under the noise.
  const std::vector<std::vector<int>> waves = {
      Waveform({1.0, 0.5, 0.33, 0.12}, 7000),
      Waveform({1.0, 0.0, 0.11, 0.0, 0.04}, 9000),
      std::vector<int>(16, 0),
  };
  uint16_t at = SAMPLES;
  for (size_t i = 0; i < waves.size(); ++i) {
    const std::vector<uint8_t> brr = EncodeBrr(waves[i]);
    const uint16_t entry = uint16_t(DIRECTORY + 4 * i);
    ram[entry] = ram[entry + 2] = uint8_t(at);
    ram[entry + 1] = ram[entry + 3] = uint8_t(at >> 8);
    std::memcpy(&ram[at], brr.data(), brr.size());
    at = uint16_t(at + brr.size());
  }

  for (int note = 1; note < 128; ++note) {
    const uint16_t p = Pitch(note);
    ram[PITCH_TABLE + 2 * note] = uint8_t(p);
    ram[PITCH_TABLE + 2 * note + 1] = uint8_t(p >> 8);
  }

  // DSP set-up: echo writes stay off until the buffer is placed.
  std::vector<uint8_t> init = {0x6C, 0x20, 0x4C, 0x00, 0x5C, 0x00};
  auto set = [&init](int reg, int value) {
    init.push_back(uint8_t(reg));
    init.push_back(uint8_t(value));
  };
  for (int v = 0; v < VOICES; ++v) {
    const VoiceSetup& s = song.voices[v];
    set(v * 16 + 0, s.volL);
    set(v * 16 + 1, s.volR);
    set(v * 16 + 4, s.source);
    set(v * 16 + 5, s.adsr1);
    set(v * 16 + 6, s.adsr2);
    set(v * 16 + 7, s.gain);
  }
  set(0x0C, 0x50);  // main volume
  set(0x1C, 0x50);
  set(0x2C, 0x24);  // echo volume
  set(0x3C, 0x24);
  set(0x0D, 0x48);  // feedback
  const int fir[8] = {0x40, 0x20, 0x10, 0x08, 0x04, 0, 0, 0};
  for (int i = 0; i < 8; ++i) set(i * 16 + 0x0F, fir[i]);
  set(0x2D, 0x00);  // no pitch modulation
  set(0x3D, song.noiseVoices);
  set(0x4D, song.echoVoices);
  set(0x5D, DIRECTORY >> 8);
  set(0x6D, ECHO_PAGE);
  set(0x7D, ECHO_DELAY);
  set(0x6C, 0x1C);  // running, echo writes on, noise clock 0x1C
  init.push_back(0xFF);
  if (init.size() > 255) return {};  // the program walks it with an 8-bit index
  std::memcpy(&ram[INIT_TABLE], init.data(), init.size());

  std::vector<std::string> parts[VOICES];
  size_t rows = 0;
  for (int v = 0; v < VOICES; ++v) {
    parts[v] = Tokens(song.parts[v]);
    if (v > 0 && parts[v].size() != rows) {
      std::fprintf(stderr, "tunelark-spcdemo: %s: voice %d has %zu rows, not %zu\n",
                   song.title.c_str(), v, parts[v].size(), rows);
      return {};
    }
    rows = parts[v].size();
  }
  if (rows == 0 || rows > 255 || SEQUENCE + rows * VOICES > DIRECTORY) {
    std::fprintf(stderr, "tunelark-spcdemo: %s: %zu rows\n", song.title.c_str(), rows);
    return {};
  }
  for (size_t r = 0; r < rows; ++r) {
    for (int v = 0; v < VOICES; ++v) {
      const std::string& t = parts[v][r];
      uint8_t code = 0;
      if (t == ".") {
        code = 0xFF;
      } else if (t == "x") {
        code = uint8_t(NoteNumber("C4"));  // noise voices: only the key-on counts
      } else if (t != "-") {
        code = uint8_t(NoteNumber(t));
        if (code == 0) {
          std::fprintf(stderr, "tunelark-spcdemo: %s: bad note %s\n", song.title.c_str(), t.c_str());
          return {};
        }
      }
      ram[SEQUENCE + r * VOICES + size_t(v)] = code;
    }
  }

  if (!AssembleSequencer(ram, int(rows), song.ticksPerRow)) {
    std::fprintf(stderr, "tunelark-spcdemo: the sequencer does not assemble\n");
    return {};
  }
  std::memcpy(&spc[0x100], ram.data(), ram.size());
  // The DSP starts reset and muted with echo writes off; the program sets it up.
  spc[0x10100 + 0x6C] = 0xE0;
  // Extra RAM (0x101C0) stays zero, like the top of the RAM image.
  return spc;
}

// Instruments: lead and harmony on ADSR, bass on a bent-line GAIN, a noise
// tick on a fast ADSR decay.
constexpr VoiceSetup LEAD = {0x48, 0x30, 0, 0xBF, 0x8A, 0x00};
constexpr VoiceSetup HARMONY = {0x20, 0x30, 0, 0xDA, 0xC0, 0x00};
constexpr VoiceSetup BASS = {0x50, 0x50, 1, 0x00, 0x00, 0xFC};
constexpr VoiceSetup TICK = {0x18, 0x18, 2, 0xFF, 0x14, 0x00};
// A lead that holds its level over a softer bass, for the short songs of
// the archive.
constexpr VoiceSetup HELD_LEAD = {0x58, 0x58, 0, 0x8F, 0xE0, 0x00};
constexpr VoiceSetup SOFT_BASS = {0x20, 0x20, 1, 0x00, 0x00, 0xFC};

Song DemoSong() {
  Song s;
  s.title = "Tunelark Demo";
  s.game = "Tunelark Deck Examples";
  s.artist = "Tunelark Deck";
  s.comment = "Four voices, echo, ADSR and GAIN";
  s.seconds = 8;
  s.fadeMs = 3000;
  s.ticksPerRow = 6;  // 8.3 rows a second
  s.voices[0] = LEAD;
  s.voices[1] = HARMONY;
  s.voices[2] = BASS;
  s.voices[3] = TICK;
  s.echoVoices = 0x03;
  s.noiseVoices = 0x08;
  s.parts[0] = "E5 - - C5 A4 - C5 - | F5 - - C5 A4 - C5 - | G5 - - E5 C5 - E5 - | D5 - - B4 G4 - . -";
  s.parts[1] = "C4 - - - - - - - | A3 - - - - - - - | E4 - - - - - - - | B3 - - - - - . -";
  s.parts[2] = "A2 - . - A2 - E2 - | F2 - . - F2 - C3 - | C2 - . - C3 - G2 - | G2 - . - G2 - D3 -";
  s.parts[3] = "x - x - x - x x | x - x - x - x x | x - x - x - x x | x - x - x - x x";
  return s;
}

// The archive's songs: each holds one lead note over a moving bass, so a
// listener (or a test) can tell them apart by pitch.
Song ShortSong(const std::string& title, const char* lead, const char* bass, int seconds, int fadeMs) {
  Song s;
  s.title = title;
  s.game = "Tunelark Deck Examples";
  s.artist = "Tunelark Deck";
  s.comment = "A short song of demo.rsn";
  s.seconds = seconds;
  s.fadeMs = fadeMs;
  s.ticksPerRow = 6;
  s.voices[0] = HELD_LEAD;
  s.voices[1] = HARMONY;
  s.voices[2] = SOFT_BASS;
  s.voices[3] = TICK;
  s.echoVoices = 0x01;
  s.noiseVoices = 0x08;
  s.parts[0] = std::string(lead) + " - - - - - - -";
  s.parts[1] = "- - - - - - - -";
  s.parts[2] = bass;
  s.parts[3] = "x - - - x - - -";
  return s;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tunelark-spcdemo OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint8_t> demo = BuildSnapshot(DemoSong());
  const std::vector<uint8_t> intro = BuildSnapshot(ShortSong("Intro", "A4", "A2 - - - E2 - - -", 1, 1000));
  const std::vector<uint8_t> theme = BuildSnapshot(ShortSong("Theme", "E5", "C3 - - - G2 - - -", 2, 1000));
  const std::vector<uint8_t> coda = BuildSnapshot(ShortSong("Coda", "C5", "F2 - - - C3 - - -", 3, 2000));
  if (demo.empty() || intro.empty() || theme.empty() || coda.empty()) return 1;
  const std::string notes =
      "demo.rsn: three short songs of the SPC example, and this note, which the\r\n"
      "player passes over: only the .spc members are songs.\r\n";
  const std::vector<rarwriter::Member> members = {
      {"1-intro.spc", intro, {}},
      {"notes.txt", std::vector<uint8_t>(notes.begin(), notes.end()), {}},
      {"2-theme.spc", theme, {}},
      {"3-coda.spc", coda, {}},
  };
  if (!WriteFile(dir + "/demo.spc", demo)) {
    std::fprintf(stderr, "tunelark-spcdemo: cannot write %s/demo.spc\n", dir.c_str());
    return 1;
  }
  if (std::string why = rarwriter::WriteArchiveFile(dir + "/demo.rsn", members); !why.empty()) {
    std::fprintf(stderr, "tunelark-spcdemo: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
