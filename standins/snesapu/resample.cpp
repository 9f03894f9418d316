// 32 kHz -> 44.1 kHz. The ratio is exactly 320/441, so every output frame
// falls on one of 441 phases between two inputs; each phase has its own
// 32-tap windowed-sinc kernel (Kaiser, beta 9, cutoff 15.5 kHz). The images
// of the 32 kHz signal that would fold back into the audible band lie above
// 22 kHz, where the kernel is more than 95 dB down.
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "standins/snesapu/apu.h"

namespace apu {

namespace {

constexpr int TAPS = 32;
constexpr int HALF = TAPS / 2;
constexpr int PHASES = 441;
constexpr int STEP = 320;  // input advance per output, in 441ths
constexpr int RING = 1024;  // holds a block of inputs and the window before it
static_assert(RESAMPLER_BLOCK + TAPS <= RING, "a block would overwrite inputs its frames still need");
constexpr double CUTOFF_HZ = 15500.0;
constexpr double BETA = 9.0;
constexpr double INPUT_HZ = 32000.0;

typedef float Vec4 __attribute__((vector_size(16)));
typedef int Vec4i __attribute__((vector_size(16)));

// One row of weights per phase, the rows in the order the outputs visit
// the phases (0, STEP, 2 * STEP, ... modulo PHASES), so that they are read
// one after the other.
struct Kernel {
  alignas(16) float w[PHASES][TAPS];
};

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= x / (2 * k);
    sum += term * term;
  }
  return sum;
}

Kernel MakeKernel() {
  Kernel k;
  const double c = 2 * CUTOFF_HZ / INPUT_HZ;
  for (int row = 0; row < PHASES; ++row) {
    const int ph = row * STEP % PHASES;
    double sum = 0, w[TAPS];
    for (int m = 0; m < TAPS; ++m) {
      // Distance from the output's time to input m of the window.
      double x = double(ph) / PHASES + (HALF - 1) - m;
      double r = x / HALF;
      double sinc = x == 0 ? 1.0 : std::sin(M_PI * c * x) / (M_PI * c * x);
      double win = r * r < 1 ? BesselI0(BETA * std::sqrt(1 - r * r)) / BesselI0(BETA) : 0.0;
      w[m] = c * sinc * win;
      sum += w[m];
    }
    for (int m = 0; m < TAPS; ++m) k.w[row][m] = float(w[m] / sum);  // unit gain at DC
  }
  return k;
}

const Kernel& TheKernel() {
  static const Kernel k = MakeKernel();
  return k;
}

struct ResamplerState {
  // Each side's inputs on their own, every one stored twice: windows never
  // wrap, and a window's weights and inputs load four at a time alike.
  alignas(16) float hist[2][2 * RING];
  unsigned written;  // inputs taken so far
  unsigned base;     // first input of the next output's window
  int phase;         // the next output's place after `base + HALF - 1`
  int row;           // its kernel row
};

ResamplerState s_rs;

[[gnu::always_inline]] inline Vec4 Load(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Both sides of a frame through the same kernel row; each side keeps four
// partial sums, tap m in sum m % 4, added up as (0 + 1) + (2 + 3).
struct Window {
  const float *w, *l, *r;
};

struct Sums {
  Vec4 left, right;
};

// Two frames at once, each summed in the same order as alone: the chains
// of adds of one overlap those of the other. The sums are kept in plain
// locals: kept in structs, they were spilled.
[[gnu::always_inline]] inline void DotPair(Window x, Window y, Sums* a, Sums* b) {
  Vec4 xl = {0, 0, 0, 0}, xr = xl, yl = xl, yr = xl;
  for (int m = 0; m < TAPS; m += 4) {
    xl += Load(x.w + m) * Load(x.l + m);
    xr += Load(x.w + m) * Load(x.r + m);
    yl += Load(y.w + m) * Load(y.l + m);
    yr += Load(y.w + m) * Load(y.r + m);
  }
  *a = {xl, xr};
  *b = {yl, yr};
}

// (0 + 1) and (2 + 3) of each side: left, right, left, right.
[[gnu::always_inline]] inline Vec4 Pairs(Sums s) {
  return __builtin_shufflevector(s.left, s.right, 0, 4, 2, 6) + __builtin_shufflevector(s.left, s.right, 1, 5, 3, 7);
}

// Two frames' sums (left, right, left, right), rounded half away from zero
// and clamped to 16 bits (the saturating pack).
[[gnu::always_inline]] inline __m128i Rounded(Vec4 a, Vec4 b) {
  const Vec4 sum = __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
  const Vec4 half = {0.5f, 0.5f, 0.5f, 0.5f};
  const Vec4i halfBits = std::bit_cast<Vec4i>(half) | (std::bit_cast<Vec4i>(sum) & int(0x80000000u));
  const __m128i q = std::bit_cast<__m128i>(__builtin_convertvector(sum + std::bit_cast<Vec4>(halfBits), Vec4i));
  return _mm_packs_epi32(q, q);
}

inline void Put(unsigned at, int left, int right) {
  s_rs.hist[0][at] = s_rs.hist[0][at + RING] = float(left);
  s_rs.hist[1][at] = s_rs.hist[1][at + RING] = float(right);
}

}  // namespace

void ResamplerReset() {
  std::memset(&s_rs, 0, sizeof s_rs);
  // Silence before the first input, so the first frame is input 0 itself.
  s_rs.written = HALF - 1;
  TheKernel();
}

void ResamplerPush(int left, int right) {
  Put(s_rs.written % RING, left, right);
  ++s_rs.written;
}

bool ResamplerPop(int16_t* left, int16_t* right) {
  int16_t frame[2];
  if (!ResamplerPopBlock(frame, 1)) return false;
  *left = frame[0];
  *right = frame[1];
  return true;
}

unsigned ResamplerInputsFor(unsigned frames) {
  if (frames == 0) return 0;
  const uint64_t last = s_rs.base + (uint64_t(s_rs.phase) + uint64_t(STEP) * (frames - 1)) / PHASES;
  const uint64_t need = last + TAPS;
  return need > s_rs.written ? unsigned(need - s_rs.written) : 0;
}

void ResamplerPushBlock(const int16_t* frames, unsigned n) {
  // In stretches that do not wrap the ring, each side converted and stored
  // in both copies.
  while (n > 0) {
    const unsigned at = s_rs.written % RING;
    const unsigned run = n < RING - at ? n : RING - at;
    float* l = s_rs.hist[0] + at;
    float* r = s_rs.hist[1] + at;
    for (unsigned i = 0; i < run; ++i) {
      l[i] = l[i + RING] = float(frames[2 * i]);
      r[i] = r[i + RING] = float(frames[2 * i + 1]);
    }
    frames += 2 * run;
    s_rs.written += run;
    n -= run;
  }
}

APU_AVX2_CLONES unsigned ResamplerPopBlock(int16_t* out, unsigned maxFrames) {
  const Kernel& k = TheKernel();
  unsigned n = 0;
  unsigned base = s_rs.base;
  int phase = s_rs.phase, row = s_rs.row;
  const unsigned written = s_rs.written;
  auto next = [&] {
    if (++row == PHASES) row = 0;
    phase += STEP;
    if (phase >= PHASES) {
      phase -= PHASES;
      ++base;
    }
  };
  auto window = [&]() -> Window { return {k.w[row], s_rs.hist[0] + base % RING, s_rs.hist[1] + base % RING}; };
  // Two frames at a time, while the inputs allow both: the one rounding and
  // store of the pair cost less than two.
  if (out) {
    for (; n + 1 < maxFrames && written - base >= unsigned(TAPS) + 1; n += 2) {
      const Window x = window();
      next();
      const Window y = window();
      next();
      Sums a, b;
      DotPair(x, y, &a, &b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * n), Rounded(Pairs(a), Pairs(b)));
    }
  }
  for (; n < maxFrames && written - base >= unsigned(TAPS); ++n) {
    if (out) {
      // A last frame alone, as a pair with itself.
      const Window x = window();
      Sums a, b;
      DotPair(x, x, &a, &b);
      const Vec4 p = Pairs(a);
      const int32_t frame = _mm_cvtsi128_si32(Rounded(p, p));
      std::memcpy(out + 2 * n, &frame, sizeof frame);
    }
    next();
  }
  s_rs.base = base;
  s_rs.phase = phase;
  s_rs.row = row;
  return n;
}

}  // namespace apu
