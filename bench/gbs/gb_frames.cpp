// A fixed run of the Game Boy cores for instruction counts that do not depend
// on the machine's load (valgrind --tool=callgrind gb_frames FILE FRAMES):
// init, then FRAMES play calls and blocks. Prints a digest of the PCM so a
// run that renders something else cannot pass for the same work.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/gbs/gb_machine.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gb_frames FILE.gbs FRAMES\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  gbtest::Machine m(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  if (!m.Valid()) {
    std::fprintf(stderr, "%s: no module\n", argv[1]);
    return 1;
  }
  const long frames = std::atol(argv[2]);
  m.Start(uint8_t(m.file[5] - 1));
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  long loud = 0;
  for (long f = 0; f < frames; ++f) {
    m.Frame();
    for (uint8_t b : m.block) h = (h ^ b) * 1099511628211ull;
    for (size_t i = 1; i < m.block.size(); i += 2) loud += m.block[i] != 0;
  }
  std::printf("%ld frames, %ld non-zero samples, digest %016llx\n", frames, loud,
              static_cast<unsigned long long>(h));
  return 0;
}
