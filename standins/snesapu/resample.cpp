// 32 kHz -> 44.1 kHz. The ratio is exactly 320/441, so every output frame
// falls on one of 441 phases between two inputs; each phase has its own
// 32-tap windowed-sinc kernel (Kaiser, beta 9, cutoff 15.5 kHz). The images
// of the 32 kHz signal that would fold back into the audible band lie above
// 22 kHz, where the kernel is more than 95 dB down.
#include <cmath>
#include <cstring>

#include "standins/snesapu/apu.h"

namespace apu {

namespace {

constexpr int TAPS = 32;
constexpr int HALF = TAPS / 2;
constexpr int PHASES = 441;
constexpr int STEP = 320;  // input advance per output, in 441ths
constexpr int RING = 64;
constexpr double CUTOFF_HZ = 15500.0;
constexpr double BETA = 9.0;
constexpr double INPUT_HZ = 32000.0;

typedef float Vec4 __attribute__((vector_size(16)));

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
  for (int ph = 0; ph < PHASES; ++ph) {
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
    for (int m = 0; m < TAPS; ++m) k.w[ph][m] = float(w[m] / sum);  // unit gain at DC
  }
  return k;
}

const Kernel& TheKernel() {
  static const Kernel k = MakeKernel();
  return k;
}

struct ResamplerState {
  alignas(16) float hist[2][2 * RING];  // every input stored twice: windows never wrap
  unsigned written;                     // inputs taken so far
  unsigned base;                        // first input of the next output's window
  int phase;                            // the next output's place after `base + HALF - 1`
};

ResamplerState s_rs;

inline float Dot(const float* w, const float* h) {
  Vec4 acc = {0, 0, 0, 0};
  for (int m = 0; m < TAPS; m += 4) {
    Vec4 a, b;
    std::memcpy(&a, w + m, sizeof a);
    std::memcpy(&b, h + m, sizeof b);
    acc += a * b;
  }
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

inline int16_t ToPcm(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(v >= 0 ? v + 0.5f : v - 0.5f);
}

}  // namespace

void ResamplerReset() {
  std::memset(&s_rs, 0, sizeof s_rs);
  // Silence before the first input, so the first frame is input 0 itself.
  s_rs.written = HALF - 1;
  TheKernel();
}

void ResamplerPush(int left, int right) {
  unsigned at = s_rs.written % RING;
  s_rs.hist[0][at] = s_rs.hist[0][at + RING] = float(left);
  s_rs.hist[1][at] = s_rs.hist[1][at + RING] = float(right);
  ++s_rs.written;
}

bool ResamplerPop(int16_t* left, int16_t* right) {
  if (s_rs.written - s_rs.base < unsigned(TAPS)) return false;
  const float* w = TheKernel().w[s_rs.phase];
  const unsigned start = s_rs.base % RING;
  *left = ToPcm(Dot(w, s_rs.hist[0] + start));
  *right = ToPcm(Dot(w, s_rs.hist[1] + start));
  s_rs.phase += STEP;
  if (s_rs.phase >= PHASES) {
    s_rs.phase -= PHASES;
    ++s_rs.base;
  }
  return true;
}

}  // namespace apu
