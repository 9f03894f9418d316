// tunelark-chipwav: plays a register script into the Genesis sound chips
// (YmChip and PsgChip) and writes what they render to a 16-bit stereo WAV.
//
// Script format, one command per line; '#' starts a comment; numbers are
// decimal or hexadecimal with 0x:
//   ym0 REG VALUE   write VALUE to register REG of YM2612 part I
//   ym1 REG VALUE   write VALUE to register REG of YM2612 part II
//   psg VALUE       write one byte to the PSG port
//   render N        render N samples from both chips
//   frames N        render N frames of 1/60 second
//   ymreset         reset the YM2612 (YmReset)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/gym/psg_chip.h"
#include "drivers/gym/ym_chip.h"

namespace {

// Turns a text script of chip register writes into a WAV file. main reads the options, sets up
// both chips for the output rate and passes the script to RunScript, which writes registers and
// calls Render to append samples to Renderer::stereo. The chips are reached through plain
// functions without a handle, so their state is shared and they must be initialised before the
// first command. WriteWav runs once, after the whole script has succeeded, so a script error
// leaves the output file untouched.
constexpr char USAGE[] =
    "usage: tunelark-chipwav [options] SCRIPT OUT.wav\n"
    "\n"
    "Plays a register script into the YM2612 and SN76496 emulations and writes\n"
    "their output as a 16-bit stereo WAV file.\n"
    "\n"
    "options:\n"
    "  --chips ym|psg|both  which output to write (default both): ym is the\n"
    "                       FM chip's stereo output, psg the PSG's mono output\n"
    "                       on both sides, both the GYM driver's mix of the two\n"
    "                       2 x (FM + PSG / 2) before its cut to 8 bits\n"
    "  --rate HZ            output rate, 8000-192000 (default 44100)\n"
    "  --ym-clock HZ        YM2612 master clock, 100000-20000000 (default 7670442)\n"
    "  --psg-clock HZ       SN76496 clock, 100000-20000000 (default 3579580)\n"
    "  --help               this text\n"
    "\n"
    "Script: one command per line; '#' starts a comment; numbers are decimal\n"
    "or hexadecimal with 0x.\n"
    "  ym0 REG VALUE   write VALUE to register REG of YM2612 part I\n"
    "  ym1 REG VALUE   write VALUE to register REG of YM2612 part II\n"
    "  psg VALUE       write one byte to the PSG port\n"
    "  render N        render N samples from both chips\n"
    "  frames N        render N frames of 1/60 second\n"
    "  ymreset         reset the YM2612\n"
    "\n"
    "Example, middle C on FM channel 1 (algorithm 7, operator 1 only):\n"
    "  ym0 0xB0 0x07\n"
    "  ym0 0x30 0x01\n"
    "  ym0 0x40 0x00\n"
    "  ym0 0x50 0x1F\n"
    "  ym0 0xA4 0x22\n"
    "  ym0 0xA0 0x84\n"
    "  ym0 0x28 0x10\n"
    "  frames 60\n";

enum class Chips { Ym, Psg, Both };

struct Options {
  Chips chips = Chips::Both;
  uint32_t rate = 44100;
  uint32_t ymClock = 7670442;
  uint32_t psgClock = 3579580;
  std::string script;
  std::string out;
};

struct Renderer {
  Chips chips;
  // Grows over the whole script and is held in memory until WriteWav, so long renders cost 4 bytes
  // a sample pair.
  std::vector<int16_t> stereo;  // left, right, left, right ...
};

// Accepts text only if all of it is a number within min and max; otherwise *value is left alone.
// Empty text is refused first because strtol would return 0 for it with nothing left over. errno
// is cleared because strtol sets it on overflow but does not reset it, and the check on *end
// refuses "12x".
bool ParseNumber(const std::string& text, long min, long max, long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

// Takes 32 bits so that the mix can exceed 16 before it is cut: 2 x (32767 + 16383) = 98300
// becomes 32767.
int16_t Limit16(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Works in blocks of at most 8192, so 10000 samples take passes of 8192 and 1808. Both chips are
// rendered whichever output is chosen, which keeps them at the same point in time. The static
// buffers stay off the stack but make the function unfit for concurrent calls.
void Render(Renderer& r, long samples) {
  static int16_t left[8192], right[8192], psg[8192];
  while (samples > 0) {
    int n = samples < 8192 ? int(samples) : 8192;
    YmRender(left, right, n);
    PsgRender(psg, n);
    for (int i = 0; i < n; ++i) {
      int16_t l, rr;
      switch (r.chips) {
        case Chips::Ym: l = left[i]; rr = right[i]; break;
        case Chips::Psg: l = rr = psg[i]; break;
        default:
          // With FM at 1000 and PSG at 500 this gives 2 x (1000 + 250) = 2500.
          l = Limit16(2 * (left[i] + (psg[i] >> 1)));
          rr = Limit16(2 * (right[i] + (psg[i] >> 1)));
          break;
      }
      r.stereo.push_back(l);
      r.stereo.push_back(rr);
    }
    samples -= n;
  }
}

// Runs the script; on an error prints "SCRIPT:LINE: reason" and returns false.
bool RunScript(const Options& o, std::istream& in, Renderer& r) {
  std::string line;
  int lineNumber = 0;
  const long maxSamples = 3600L * o.rate;  // an hour per command is plenty
  while (std::getline(in, line)) {
    ++lineNumber;
    // The comment is cut before the line is split, so it may follow a command. Lines left blank
    // are skipped but still counted for error messages.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);

    // Returns false so that a caller can report and leave in one statement. Commands before the
    // bad line have already reached the chips.
    auto fail = [&](const std::string& why) {
      std::fprintf(stderr, "%s:%d: %s\n", o.script.c_str(), lineNumber, why.c_str());
      return false;
    };
    auto wantArgs = [&](size_t n) { return args.size() == n; };
    long a = 0, b = 0;

    if (command == "ym0" || command == "ym1") {
      // The count is tested first; the short circuit keeps args[0] and args[1] from being read
      // when they are absent.
      if (!wantArgs(2) || !ParseNumber(args[0], 0, 255, &a) || !ParseNumber(args[1], 0, 255, &b))
        return fail(command + " needs a register and a value, each 0-255");
      // Each part has an address port and a data port, 0 and 1 or 2 and 3. The register number
      // must go out first, as it selects where the value lands.
      int port = command == "ym0" ? 0 : 2;
      YmWrite(port, uint8_t(a));
      YmWrite(port + 1, uint8_t(b));
    } else if (command == "psg") {
      if (!wantArgs(1) || !ParseNumber(args[0], 0, 255, &a))
        return fail("psg needs one value 0-255");
      PsgWrite(uint8_t(a));
    } else if (command == "render") {
      if (!wantArgs(1) || !ParseNumber(args[0], 0, maxSamples, &a))
        return fail("render needs a sample count");
      Render(r, a);
    } else if (command == "frames") {
      if (!wantArgs(1) || !ParseNumber(args[0], 0, 3600L * 60, &a))
        return fail("frames needs a frame count");
      // Multiplying before dividing drops the fraction once per command: at 8000 Hz, "frames 3"
      // gives 400 samples, but three times "frames 1" gives 3 x 133 = 399.
      Render(r, a * long(o.rate) / 60);
    } else if (command == "ymreset") {
      if (!wantArgs(0)) return fail("ymreset takes nothing");
      YmReset();
    } else {
      return fail("unknown command '" + command + "'");
    }
  }
  return true;
}

// Low byte first whatever the host's byte order, as WAV requires: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& stereo) {
  const uint32_t dataBytes = uint32_t(stereo.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte tag and size field, so 36 of the 44 header bytes
  // count.
  Put32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, 2);
  Put32(b, rate);
  // Bytes per second: 2 channels x 2 bytes, so 44100 gives 176400. The 4 below is the size of one
  // sample pair.
  Put32(b, rate * 4);
  Put16(b, 4);
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, dataBytes);
  for (int16_t s : stereo) Put16(b, uint16_t(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // because buffered data may fail only when it is flushed here.
  return std::fclose(f) == 0 && ok;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Reads the argument after the option and steps i past it only on success, so the loop does
    // not take the value for a file name.
    auto value = [&](long min, long max, uint32_t* out) {
      long v;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], min, max, &v)) return false;
      *out = uint32_t(v);
      ++i;
      return true;
    };
    // Without a value, --chips falls through to the '-' branch below and is refused like an
    // unknown option.
    if (a == "--chips" && i + 1 < argc) {
      std::string c = argv[++i];
      if (c == "ym") o.chips = Chips::Ym;
      else if (c == "psg") o.chips = Chips::Psg;
      else if (c == "both") o.chips = Chips::Both;
      else return false;
    } else if (a == "--rate") {
      if (!value(8000, 192000, &o.rate)) return false;
    } else if (a == "--ym-clock") {  // ranges that keep every chip table in bounds
      if (!value(100000, 20000000, &o.ymClock)) return false;
    } else if (a == "--psg-clock") {
      if (!value(100000, 20000000, &o.psgClock)) return false;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return false;
  o.script = positional[0];
  o.out = positional[1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for ahead of all parsing, so it works even beside arguments that would be
  // refused.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::ifstream in(o.script);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", o.script.c_str());
    return 1;
  }
  if (YmInit(o.ymClock, o.rate) != 0) {
    std::fputs("cannot allocate the YM2612 tables\n", stderr);
    return 1;
  }
  PsgInit(o.psgClock, o.rate);
  Renderer r{o.chips, {}};
  if (!RunScript(o, in, r)) return 1;
  if (!WriteWav(o.out, o.rate, r.stereo)) {
    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return 1;
  }
  return 0;
}
