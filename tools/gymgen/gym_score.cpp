/*
 * Compiles score text in two passes. The parsing pass checks one line at a time and fills maps of
 * voices, samples and patterns plus a list of song items; the emitting pass walks that list and
 * appends register writes and frame waits to one byte stream. Cells are checked while parsing, so
 * the emitting code looks them up without checks of its own. It also tracks what each channel was
 * last told, and that state carries over from one pattern to the next. Compile puts the optional
 * tag in front of the stream.
 */
#include "tools/gymgen/gym_score.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace gymgen {
namespace {

// The wait command stands alone and ends a frame; the two YM commands are followed by a register
// and a value, the PSG command by one value.
constexpr uint8_t GYM_WAIT = 0x00;
constexpr uint8_t GYM_YM_PORT0 = 0x01;
constexpr uint8_t GYM_YM_PORT1 = 0x02;
constexpr uint8_t GYM_PSG = 0x03;
// Four bytes of magic, five texts of 32, one of 256 and two 4-byte numbers: 4 + 160 + 256 + 8 =
// 428.
constexpr size_t GYMX_HEADER_SIZE = 428;

// Equal temperament in millihertz, octave 4 (A4 = 440 Hz).
constexpr int64_t kOctave4MilliHz[12] = {261626, 277183, 293665, 311127, 329628, 349228,
                                         369994, 391995, 415305, 440000, 466164, 493883};

// Adds half the divisor before truncating, so 1082.69 becomes 1083. This rounds correctly only for
// a num that is not negative and a positive den, as both callers pass.
int64_t RoundedDivide(int64_t num, int64_t den) { return (num + den / 2) / den; }

// Each field is the raw value its register takes, so LoadVoice only shifts and combines them. The
// limits in the op statement must match the register widths, or a value would spill into its
// neighbour.
struct Operator {
  int mul = 1, dt = 0, tl = 127, ar = 31, d1r = 0, d2r = 0, sl = 0, rr = 15, ks = 0, am = 0;
};

struct Voice {
  int alg = 0, fb = 0, ams = 0, pms = 0;
  std::array<Operator, 4> op;
};

// A drum's whole waveform as unsigned DAC bytes. The number written per frame sets the playback
// rate: 100 per frame is 6000 a second.
struct Sample {
  std::vector<uint8_t> bytes;
  int perFrame = 0;
};

enum class ChannelKind { Fm, Square, Noise, Dac };

struct ChannelLine {
  ChannelKind kind;
  int index = 0;  // fm 0-5, square 0-2
  std::string voice;
  int pan = 3;  // bit 1 left, bit 0 right
  int att = 0, decay = 0, rate = 0;
  std::vector<std::string> cells;
  int line = 0;
};

struct Pattern {
  int rows = 0;
  int frames = 8;  // per row, as `row` said where the pattern was written
  std::vector<ChannelLine> channels;
};

// Play uses name, Wait uses frames, and Write uses command, a and b. The line is kept for errors
// that only Emit can find.
struct SongItem {
  enum Kind { Play, Wait, Write, Loop } kind;
  std::string name;
  int frames = 0;
  uint8_t command = 0, a = 0, b = 0;
  int line = 0;
};

// What a channel is doing while the stream is written.
struct ToneState {
  bool sounding = false;
  // An att of 15 is silence. The decay is the number of frames per softer step, 0 for none, and
  // countdown is the frames left until the next step.
  int att = 15, decay = 0, countdown = 0;
};

// Holds one score's state from parsing to the finished stream. Nothing clears the maps or the
// stream, so an object serves a single Compile call.
class Compiler {
 public:
  bool Compile(const std::string& text, std::vector<uint8_t>* gym, std::string* error);

 private:
  bool Fail(int line, const std::string& why) {
    error_ = "line " + std::to_string(line) + ": " + why;
    return false;
  }
  bool ParseLines(const std::string& text);
  bool ParseStatement(std::vector<std::string>& words, const std::string& rest, int line);
  bool ParseChannelLine(const std::vector<std::string>& words, int line);
  bool Emit();
  void EmitPattern(const Pattern& p);
  void RowEvents(const Pattern& p, int row);
  void FrameEnd();
  void Silence();

  void Ym(int part, int reg, int value) {
    stream_.insert(stream_.end(), {part ? GYM_YM_PORT1 : GYM_YM_PORT0, uint8_t(reg), uint8_t(value)});
  }
  void Psg(int value) { stream_.insert(stream_.end(), {GYM_PSG, uint8_t(value)}); }
  void LoadVoice(int channel, const Voice& v, int pan);
  void FmNote(int channel, int semitone, int octave);
  void FmOff(int channel);

  std::string error_;
  std::array<std::string, 6> texts_;  // title, game, publisher, emulator, dumper, comment
  bool tagged_ = true;
  int rowFrames_ = 8;
  std::map<std::string, Voice> voices_;
  std::map<std::string, Sample> samples_;
  std::map<std::string, Pattern> patterns_;
  std::vector<SongItem> song_;
  // Set by any dac line, even in a pattern that is not played. It switches the DAC on and bars
  // fm6.
  bool usesDac_ = false;

  // While parsing: the voice whose op lines are due, and the open pattern.
  Voice* openVoice_ = nullptr;
  int voiceOps_ = 0;
  Pattern* openPattern_ = nullptr;
  std::string openPatternName_;
  int openPatternLine_ = 0;

  // While writing.
  std::vector<uint8_t> stream_;
  size_t loopStart_ = 0;
  bool loopSeen_ = false;
  std::array<std::string, 6> fmLoaded_;  // voice and pan written to each FM channel
  std::array<bool, 6> fmSounding_{};
  std::array<ToneState, 4> tones_;       // sq1-sq3, noise
  // Points into samples_, whose map nodes do not move; null while no drum plays.
  const Sample* dacSample_ = nullptr;
  size_t dacAt_ = 0;
};

// Accepts plain decimal digits and writes the result only on success. At most nine digits are
// read, and 999999999 fits an int, so the sum cannot overflow before the range check.
bool ParseInt(const std::string& word, int lo, int hi, int* out) {
  if (word.empty() || word.size() > 9) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "C4", "F#2": semitone 0-11 and octave 0-7.
bool ParseNote(const std::string& word, int* semitone, int* octave) {
  static const int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (word.size() < 2 || word.size() > 3 || word[0] < 'A' || word[0] > 'G') return false;
  int s = kLetters[word[0] - 'A'];
  size_t at = 1;
  if (word[at] == '#') {
    s = (s + 1) % 12;
    ++at;
    if (word[0] == 'B') return false;  // B# is C of the next octave: write that
  }
  // The length test must come first: for "C#" the index is already 2, where the word has no digit.
  if (at + 1 != word.size() || word[at] < '0' || word[at] > '7') return false;
  if (word[0] == 'E' && at == 2) return false;  // no E#
  *semitone = s;
  *octave = word[at] - '0';
  return true;
}

// A falling-pitch triangle that fades out, ending on the DAC's centre.
std::vector<uint8_t> Kick(int n, int rate) {
  std::vector<uint8_t> out(size_t(n), 128);
  // The steps are in 1/65536 of a cycle per sample, taking the pitch from 160 Hz down to 45 Hz. At
  // 6000 samples a second they run from 1747 towards 491.
  const int64_t from = 65536LL * 160 / rate, to = 65536LL * 45 / rate;
  uint32_t phase = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t step = from - (from - to) * i / n;
    phase += uint32_t(step);
    const int32_t p = int32_t(phase & 0xFFFF);
    const int32_t tri = p < 32768 ? p * 2 - 32768 : (65535 - p) * 2 - 32768;  // +-32768
    // The level falls in a straight line from 120 to 0 at the last sample. The inner test avoids a
    // division by zero when n is 1.
    const int32_t amp = 120 * (n - 1 - i) / (n - 1 > 0 ? n - 1 : 1);
    out[size_t(i)] = uint8_t(128 + tri * amp / 32768);
  }
  return out;
}

// Noise from a 16-bit shift register over a short tone, fading fast.
std::vector<uint8_t> Snare(int n, int rate) {
  std::vector<uint8_t> out(size_t(n), 128);
  // The seed must not be zero, because a zero register would stay zero. Being fixed, it gives the
  // same bytes for the same statement.
  uint16_t lfsr = 0xACE1;
  uint32_t phase = 0;
  const uint32_t step = uint32_t(65536LL * 190 / rate);
  for (int i = 0; i < n; ++i) {
    const uint16_t bit = uint16_t(((lfsr >> 0) ^ (lfsr >> 2) ^ (lfsr >> 3) ^ (lfsr >> 5)) & 1);
    lfsr = uint16_t((lfsr >> 1) | (bit << 15));
    phase += step;
    const int32_t noise = int32_t(lfsr & 0xFF) - 128;
    // Noise plus tone lies between -168 and 167, which is where the divisor 168 below comes from.
    const int32_t tone = (phase & 0x8000) ? 40 : -40;
    const int32_t left = n - 1 - i;
    const int32_t amp = 100 * left * left / ((n - 1) * (n - 1) > 0 ? (n - 1) * (n - 1) : 1);
    int32_t v = 128 + (noise + tone) * amp / 168;
    out[size_t(i)] = uint8_t(v < 1 ? 1 : v > 255 ? 255 : v);
  }
  return out;
}

// Emit runs only after parsing has succeeded. On failure gym is left untouched.
bool Compiler::Compile(const std::string& text, std::vector<uint8_t>* gym, std::string* error) {
  bool ok = ParseLines(text) && Emit();
  if (!ok) {
    *error = error_;
    return false;
  }
  gym->clear();
  if (tagged_) {
    gym->assign(GYMX_HEADER_SIZE, 0);
    std::memcpy(gym->data(), "GYMX", 4);
    // The copies need no length check, because ParseStatement limits the first five texts to 32
    // bytes and the comment to 256. The comment thus ends at 164 + 256 = 420, where the loop start
    // is stored.
    const size_t at[6] = {4, 36, 68, 100, 132, 164};
    for (int i = 0; i < 6; ++i)
      std::memcpy(gym->data() + at[i], texts_[size_t(i)].data(), texts_[size_t(i)].size());
    // Stored low byte first. It is 0 without a loop statement and cannot be 0 with one, since Emit
    // writes its setup before the first song item.
    for (int i = 0; i < 4; ++i) (*gym)[420 + size_t(i)] = uint8_t(loopStart_ >> (8 * i));
    // The packed size stays 0: the stream is stored as it is.
  }
  gym->insert(gym->end(), stream_.begin(), stream_.end());
  return true;
}

// Counts lines from 1, blank ones included, and stops at the first that fails. A voice or pattern
// still open after the last line is an error too.
bool Compiler::ParseLines(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // A comment begins with a word that starts with '#'; inside a note it is a sharp.
    for (size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
        raw.resize(i);
        break;
      }
    std::istringstream words_in(raw);
    std::vector<std::string> words;
    for (std::string w; words_in >> w;) words.push_back(w);
    if (words.empty()) continue;
    // The text after the first word, for the tag's texts.
    const size_t first = raw.find(words[0]);
    std::string rest = raw.substr(first + words[0].size());
    const size_t b = rest.find_first_not_of(" \t"), e = rest.find_last_not_of(" \t\r");
    rest = b == std::string::npos ? "" : rest.substr(b, e - b + 1);
    if (!ParseStatement(words, rest, line)) return false;
  }
  if (openVoice_) return Fail(line, "the voice lacks operator lines");
  if (openPattern_) return Fail(openPatternLine_, "pattern " + openPatternName_ + " has no end");
  return true;
}

// What is allowed depends on what is open. An open voice takes only op lines and closes itself
// after the fourth; an open pattern takes channel lines until end; the other statements are
// reached only when neither is open.
bool Compiler::ParseStatement(std::vector<std::string>& words, const std::string& rest, int line) {
  const std::string& w = words[0];
  if (openVoice_) {
    if (w != "op" || words.size() != 11) return Fail(line, "want: op MUL DT TL AR D1R D2R SL RR KS AM");
    Operator& op = openVoice_->op[size_t(voiceOps_)];
    const int limits[10] = {15, 7, 127, 31, 31, 31, 15, 15, 3, 1};
    int* fields[10] = {&op.mul, &op.dt, &op.tl, &op.ar, &op.d1r, &op.d2r, &op.sl, &op.rr, &op.ks, &op.am};
    for (int i = 0; i < 10; ++i)
      if (!ParseInt(words[size_t(i) + 1], 0, limits[i], fields[i]))
        return Fail(line, "operator field " + std::to_string(i + 1) + " is not 0-" + std::to_string(limits[i]));
    if (++voiceOps_ == 4) openVoice_ = nullptr;
    return true;
  }
  if (openPattern_) {
    if (w == "end") {
      // Equal counts are what lets RowEvents index the cells by row without a bounds check.
      for (const ChannelLine& c : openPattern_->channels)
        if (int(c.cells.size()) != openPattern_->rows)
          return Fail(c.line, "the line holds " + std::to_string(c.cells.size()) + " cells, the pattern " +
                                  std::to_string(openPattern_->rows) + " rows");
      openPattern_ = nullptr;
      return true;
    }
    return ParseChannelLine(words, line);
  }

  static const char* const kTexts[6] = {"title", "game", "publisher", "emulator", "dumper", "comment"};
  for (int i = 0; i < 6; ++i) {
    if (w != kTexts[i]) continue;
    const size_t room = i == 5 ? 256 : 32;
    if (rest.size() > room)
      return Fail(line, w + " is " + std::to_string(rest.size()) + " characters; the tag holds " +
                            std::to_string(room));
    texts_[size_t(i)] = rest;
    return true;
  }
  if (w == "untagged" && words.size() == 1) {
    tagged_ = false;
    return true;
  }
  if (w == "row") {
    if (words.size() != 2 || !ParseInt(words[1], 1, 600, &rowFrames_)) return Fail(line, "want: row FRAMES");
    return true;
  }
  if (w == "voice") {
    Voice v;
    // The word count is tested first, so the optional fields are read only when they exist.
    if ((words.size() != 4 && words.size() != 6) || !ParseInt(words[2], 0, 7, &v.alg) ||
        !ParseInt(words[3], 0, 7, &v.fb) ||
        (words.size() == 6 && (!ParseInt(words[4], 0, 3, &v.ams) || !ParseInt(words[5], 0, 7, &v.pms))))
      return Fail(line, "want: voice NAME ALG(0-7) FB(0-7) [AMS(0-3) PMS(0-7)]");
    if (voices_.count(words[1])) return Fail(line, "voice " + words[1] + " is defined twice");
    // The pointer stays valid while the op lines fill the voice in, because a std::map does not
    // move its elements.
    openVoice_ = &(voices_[words[1]] = v);
    voiceOps_ = 0;
    return true;
  }
  if (w == "sample") {
    int bytes = 0, frames = 0;
    if (words.size() != 5 || !ParseInt(words[3], 1, 400, &bytes) || !ParseInt(words[4], 1, 120, &frames))
      return Fail(line, "want: sample NAME kick|snare BYTES(1-400) FRAMES(1-120)");
    Sample s;
    // A frame lasts 1/60 second, so the synthesis rate is 60 times this: 100 bytes for 24 frames
    // make 2400 bytes at 6000 Hz.
    s.perFrame = bytes;
    if (words[2] == "kick")
      s.bytes = Kick(bytes * frames, bytes * 60);
    else if (words[2] == "snare")
      s.bytes = Snare(bytes * frames, bytes * 60);
    else
      return Fail(line, "a sample is a kick or a snare");
    samples_[words[1]] = s;
    return true;
  }
  if (w == "pattern") {
    Pattern p;
    if (words.size() != 3 || !ParseInt(words[2], 1, 1024, &p.rows)) return Fail(line, "want: pattern NAME ROWS");
    if (patterns_.count(words[1])) return Fail(line, "pattern " + words[1] + " is defined twice");
    p.frames = rowFrames_;
    openPattern_ = &(patterns_[words[1]] = p);
    openPatternName_ = words[1];
    openPatternLine_ = line;
    return true;
  }
  SongItem item{};
  item.line = line;
  if (w == "play" && words.size() >= 2) {
    item.kind = SongItem::Play;
    // Each name becomes its own item and is looked up only in Emit, so a pattern may be defined
    // after the play that uses it.
    for (size_t i = 1; i < words.size(); ++i) {
      item.name = words[i];
      song_.push_back(item);
    }
    return true;
  }
  if (w == "wait") {
    item.kind = SongItem::Wait;
    if (words.size() != 2 || !ParseInt(words[1], 1, 100000, &item.frames)) return Fail(line, "want: wait FRAMES");
    song_.push_back(item);
    return true;
  }
  if (w == "loop" && words.size() == 1) {
    item.kind = SongItem::Loop;
    song_.push_back(item);
    return true;
  }
  if (w == "ym0" || w == "ym1" || w == "psg") {
    int a = 0, b = 0;
    const bool psg = w == "psg";
    if (words.size() != (psg ? 2u : 3u) || !ParseInt(words[1], 0, 255, &a) ||
        (!psg && !ParseInt(words[2], 0, 255, &b)))
      return Fail(line, psg ? "want: psg VALUE" : "want: " + w + " REG VALUE");
    item.kind = SongItem::Write;
    item.command = psg ? GYM_PSG : w == "ym0" ? GYM_YM_PORT0 : GYM_YM_PORT1;
    item.a = uint8_t(a);
    item.b = uint8_t(b);
    song_.push_back(item);
    return true;
  }
  return Fail(line, "unknown statement " + w);
}

// Splits the line at a ':' that stands as its own word. Voices and samples are looked up right
// here, so they must be defined above the pattern.
bool Compiler::ParseChannelLine(const std::vector<std::string>& words, int line) {
  size_t colon = 0;
  while (colon < words.size() && words[colon] != ":") ++colon;
  if (colon == words.size()) return Fail(line, "a channel line wants ':' before its cells");
  ChannelLine c;
  c.line = line;
  c.cells.assign(words.begin() + long(colon) + 1, words.end());
  const std::string& w = words[0];
  // With ':' as the first word this wraps to a huge number, but ':' then matches no channel name
  // and the line fails before args is used.
  const size_t args = colon - 1;
  if (w.size() == 3 && w.compare(0, 2, "fm") == 0 && w[2] >= '1' && w[2] <= '6') {
    c.kind = ChannelKind::Fm;
    c.index = w[2] - '1';
    if (args < 1 || args > 2) return Fail(line, "want: " + w + " VOICE [L|R|C] : cells");
    c.voice = words[1];
    if (!voices_.count(c.voice)) return Fail(line, "no voice " + c.voice);
    if (args == 2) {
      if (words[2] == "L") c.pan = 2;
      else if (words[2] == "R") c.pan = 1;
      else if (words[2] == "C") c.pan = 3;
      else return Fail(line, "a pan is L, R or C");
    }
  } else if (w.size() == 3 && w.compare(0, 2, "sq") == 0 && w[2] >= '1' && w[2] <= '3') {
    c.kind = ChannelKind::Square;
    c.index = w[2] - '1';
    if (args < 1 || args > 2 || !ParseInt(words[1], 0, 15, &c.att) ||
        (args == 2 && !ParseInt(words[2], 0, 600, &c.decay)))
      return Fail(line, "want: " + w + " ATT(0-15) [DECAY] : cells");
  } else if (w == "noise") {
    c.kind = ChannelKind::Noise;
    // Noise is the fourth PSG channel, so this index selects both its entry in tones_ and its bits
    // in the latch byte.
    c.index = 3;
    if (args != 3 || !ParseInt(words[1], 0, 15, &c.att) || !ParseInt(words[2], 0, 600, &c.decay) ||
        !ParseInt(words[3], 0, 3, &c.rate))
      return Fail(line, "want: noise ATT(0-15) DECAY RATE(0-3) : cells");
  } else if (w == "dac") {
    c.kind = ChannelKind::Dac;
    if (args != 0) return Fail(line, "want: dac : cells");
    usesDac_ = true;
  } else {
    return Fail(line, "unknown channel " + w);
  }
  for (const std::string& cell : c.cells) {
    if (cell == "." || (cell == "-" && c.kind != ChannelKind::Dac)) continue;
    int s, o;
    // RowEvents relies on this check and ignores ParseNote's result. ParseNote runs first so that
    // s and o are set before PsgPeriod reads them. A period of 0 rejects notes the PSG cannot
    // reach: A2 needs 1017 and fits, G#2 would need 1077, above the limit of 1023.
    const bool ok = c.kind == ChannelKind::Fm       ? ParseNote(cell, &s, &o)
                    : c.kind == ChannelKind::Square ? ParseNote(cell, &s, &o) && PsgPeriod(s, o) != 0
                    : c.kind == ChannelKind::Noise  ? cell == "x"
                                                    : samples_.count(cell) != 0;
    if (!ok) return Fail(line, "cell " + cell + " does not fit channel " + w);
  }
  for (const ChannelLine& other : openPattern_->channels)
    if (other.kind == c.kind && other.index == c.index) return Fail(line, "channel " + w + " twice");
  openPattern_->channels.push_back(c);
  return true;
}

// Operators 1, 2, 3, 4 sit at register offsets 0, 8, 4, 12.
constexpr int kOperatorOffset[4] = {0, 8, 4, 12};

// Channels 0-2 are written through port 0 and 3-5 through port 1, with the same register numbers:
// channel 4 gives part 1 and ch 1.
void Compiler::LoadVoice(int channel, const Voice& v, int pan) {
  const int part = channel / 3, ch = channel % 3;
  for (int k = 0; k < 4; ++k) {
    const Operator& op = v.op[size_t(k)];
    const int r = kOperatorOffset[k] + ch;
    Ym(part, 0x30 + r, op.dt << 4 | op.mul);
    Ym(part, 0x40 + r, op.tl);
    Ym(part, 0x50 + r, op.ks << 6 | op.ar);
    Ym(part, 0x60 + r, op.am << 7 | op.d1r);
    Ym(part, 0x70 + r, op.d2r);
    Ym(part, 0x80 + r, op.sl << 4 | op.rr);
    // The score has no field for the SSG envelope, so it is switched off; otherwise a value from
    // an earlier raw write would remain.
    Ym(part, 0x90 + r, 0);
  }
  Ym(part, 0xB0 + ch, v.fb << 3 | v.alg);
  // The pan lands in bits 7 and 6, so L (2) gives 0x80 and C (3) gives 0xC0.
  Ym(part, 0xB4 + ch, pan << 6 | v.ams << 4 | v.pms);
}

// The key register numbers the channels 0-2 and 4-6, skipping 3, so fm4 with index 3 becomes 4.
int KeyCode(int channel) { return channel < 3 ? channel : channel + 1; }

// The upper four bits are the operators' key switches, and leaving them 0 releases all four. This
// register is on port 0 for all six channels.
void Compiler::FmOff(int channel) {
  Ym(0, 0x28, KeyCode(channel));
  fmSounding_[size_t(channel)] = false;
}

// For A4 the frequency number is 1083, or 0x43B, so the two frequency writes are 0x24 (octave 4
// and the top bits) and 0x3B.
void Compiler::FmNote(int channel, int semitone, int octave) {
  const int part = channel / 3, ch = channel % 3;
  const int fn = FmFrequencyNumber(semitone);
  if (fmSounding_[size_t(channel)]) FmOff(channel);  // key on restarts only a released note
  Ym(part, 0xA4 + ch, octave << 3 | fn >> 8);        // the high byte is latched first
  Ym(part, 0xA0 + ch, fn & 0xFF);
  Ym(0, 0x28, 0xF0 | KeyCode(channel));
  fmSounding_[size_t(channel)] = true;
}

// Emit calls this at the start and at the loop point. Chip and tracked state are reset together;
// otherwise later rows would skip writes that are needed. The PSG bytes are 0x9F, 0xBF, 0xDF and
// 0xFF, attenuation 15 on each channel.
void Compiler::Silence() {
  for (int c = 0; c < 6; ++c) FmOff(c);
  for (int t = 0; t < 4; ++t) {
    Psg(0x90 | t << 5 | 15);
    tones_[size_t(t)] = ToneState{};
  }
  dacSample_ = nullptr;
  // The player's reset at the loop forgets every register: write them again.
  fmLoaded_ = {};
  if (usesDac_) Ym(0, 0x2B, 0x80);
}

// Writes a row's starts and stops without any wait, so they all fall in the row's first frame, in
// the order of the channel lines.
void Compiler::RowEvents(const Pattern& p, int row) {
  for (const ChannelLine& c : p.channels) {
    const std::string& cell = c.cells[size_t(row)];
    if (cell == ".") continue;
    switch (c.kind) {
      case ChannelKind::Fm: {
        if (cell == "-") {
          FmOff(c.index);
          break;
        }
        const std::string loaded = c.voice + "/" + std::to_string(c.pan);
        // A voice load takes 30 writes, so it is skipped while voice and pan stay the same. A
        // sounding note is released before its registers change under it.
        if (fmLoaded_[size_t(c.index)] != loaded) {
          if (fmSounding_[size_t(c.index)]) FmOff(c.index);
          LoadVoice(c.index, voices_[c.voice], c.pan);
          fmLoaded_[size_t(c.index)] = loaded;
        }
        int s, o;
        ParseNote(cell, &s, &o);
        FmNote(c.index, s, o);
        break;
      }
      case ChannelKind::Square:
      case ChannelKind::Noise: {
        ToneState& t = tones_[size_t(c.index)];
        const int latch = 0x80 | c.index << 5;
        if (cell == "-") {
          Psg(latch | 0x10 | 15);
          t = ToneState{};
          break;
        }
        if (c.kind == ChannelKind::Square) {
          int s, o;
          ParseNote(cell, &s, &o);
          const int period = PsgPeriod(s, o);
          // The low four bits go with the latch byte and the upper six in a data byte. A4 has
          // period 254, or 0xFE, which on sq1 gives 0x8E and then 0x0F.
          Psg(latch | (period & 0x0F));
          Psg((period >> 4) & 0x3F);
        } else {
          Psg(0xE0 | 0x04 | c.rate);  // white noise; also restarts its shift register
        }
        Psg(latch | 0x10 | c.att);
        t.sounding = true;
        t.att = c.att;
        t.decay = c.decay;
        // With decay 2 and attenuation 4 the countdown starts at 3, so frames 1 and 2 stay at 4,
        // frame 3 goes to 5 and frame 5 to 6.
        t.countdown = c.decay + 1;  // the row's first frame keeps the full level
        break;
      }
      case ChannelKind::Dac:
        // A name starts its sample from the beginning even if one is still playing. A '.' lets the
        // current one run on, across rows and patterns.
        dacSample_ = &samples_[cell];
        dacAt_ = 0;
        break;
    }
  }
}

// Softens the decaying tones, writes this frame's DAC bytes and ends the frame.
void Compiler::FrameEnd() {
  for (int i = 0; i < 4; ++i) {
    ToneState& t = tones_[size_t(i)];
    // Stopping at 15 matters: a step to 16 would leave the four attenuation bits at 0, which is
    // the loudest level.
    if (!t.sounding || t.decay == 0 || t.att >= 15) continue;
    if (--t.countdown > 0) continue;
    t.countdown = t.decay;
    ++t.att;
    Psg(0x80 | i << 5 | 0x10 | t.att);
  }
  if (dacSample_) {
    for (int i = 0; i < dacSample_->perFrame && dacAt_ < dacSample_->bytes.size(); ++i)
      Ym(0, 0x2A, dacSample_->bytes[dacAt_++]);
    if (dacAt_ >= dacSample_->bytes.size()) dacSample_ = nullptr;
  }
  // The wait comes last, so the writes above still belong to the frame it ends.
  stream_.push_back(GYM_WAIT);
}

// A pattern of 16 rows at 8 frames therefore lasts 128 frames.
void Compiler::EmitPattern(const Pattern& p) {
  for (int row = 0; row < p.rows; ++row) {
    RowEvents(p, row);
    for (int f = 0; f < p.frames; ++f) FrameEnd();
  }
}

bool Compiler::Emit() {
  // This check waits until parsing is done, because a dac line may come after an fm6 line. It
  // covers patterns that are not played as well.
  if (usesDac_)
    for (const auto& [name, p] : patterns_)
      for (const ChannelLine& c : p.channels)
        if (c.kind == ChannelKind::Fm && c.index == 5)
          return Fail(c.line, "fm6 is silent while the DAC plays in its place");
  // The chips as a song expects them: LFO off, timers still, the DAC on when used.
  Ym(0, 0x22, 0);
  Ym(0, 0x27, 0);
  Silence();
  for (const SongItem& item : song_) {
    switch (item.kind) {
      case SongItem::Play: {
        auto it = patterns_.find(item.name);
        if (it == patterns_.end()) return Fail(item.line, "no pattern " + item.name);
        EmitPattern(it->second);
        break;
      }
      case SongItem::Wait:
        // Going through FrameEnd keeps decays and a running drum moving during the wait.
        for (int f = 0; f < item.frames; ++f) FrameEnd();
        break;
      // Raw writes bypass the tracked state. A changed voice register, for instance, stays changed
      // until that channel's voice is loaded again.
      case SongItem::Write:
        if (item.command == GYM_PSG)
          Psg(item.a);
        else
          Ym(item.command == GYM_YM_PORT1, item.a, item.b);
        break;
      case SongItem::Loop:
        if (loopSeen_) return Fail(item.line, "a second loop");
        // Tested here and not while parsing, so untagged may stand anywhere in the score.
        if (!tagged_) return Fail(item.line, "only a tagged log has a loop start");
        loopSeen_ = true;
        // Taken before Silence, so the silencing writes lie inside the looped part and are
        // repeated on each pass.
        loopStart_ = stream_.size();
        Silence();
        break;
    }
  }
  return true;
}

}  // namespace

// The semitone indexes the table unchecked and must be 0-11. Octave 4 makes the exponent 21 - 4 =
// 17, and the clock is multiplied by 1000 to match the table's millihertz. A gives 1083.
int FmFrequencyNumber(int semitone) {
  // f = fn x clock / 144 x 2^(block - 21); with the block equal to the
  // octave, fn does not depend on the octave.
  return int(RoundedDivide(kOctave4MilliHz[semitone] * 144 * (1LL << 17), int64_t(YM_CLOCK) * 1000));
}

int PsgPeriod(int semitone, int octave) {
  // f = clock / (32 x period)
  const int64_t f4 = kOctave4MilliHz[semitone];
  // Lower octaves scale the numerator and higher ones the divisor, so everything stays in integers
  // and is rounded once: octave 2 multiplies num by 4, octave 6 multiplies den by 4.
  const int64_t num = int64_t(PSG_CLOCK) * 1000 * (octave < 4 ? (1LL << (4 - octave)) : 1);
  const int64_t den = 32 * f4 * (octave > 4 ? (1LL << (octave - 4)) : 1);
  const int64_t period = RoundedDivide(num, den);
  return period >= 1 && period <= 1023 ? int(period) : 0;
}

// A fresh Compiler for each call keeps one score's definitions out of the next.
bool CompileScore(const std::string& text, std::vector<uint8_t>* gym, std::string* error) {
  auto compiler = std::make_unique<Compiler>();
  return compiler->Compile(text, gym, error);
}

}  // namespace gymgen
