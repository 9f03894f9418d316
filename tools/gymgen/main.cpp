// tunelark-gymgen SCORE OUT.gym: compiles a score (see gym_score.h) into a
// GYM register log.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gymgen/gym_score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunelark-gymgen SCORE OUT.gym\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tunelark-gymgen: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<uint8_t> gym;
  std::string why;
  if (!gymgen::CompileScore(text, &gym, &why)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
    return 1;
  }
  // Written whole to a temporary name first, so a failed run leaves no half file.
  const std::string out = argv[2], temp = out + ".part";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(gym.data()), std::streamsize(gym.size()));
    if (!file.flush()) {
      std::remove(temp.c_str());
      std::fprintf(stderr, "tunelark-gymgen: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "tunelark-gymgen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
