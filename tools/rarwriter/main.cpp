// tunelark-rarwriter OUTPUT [--as NAME] FILE [[--as NAME] FILE]...
// Stores each FILE in a new RAR 4.x archive OUTPUT, in the order given, under
// NAME or else under the file's own name without its folder.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/rarwriter/rar_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tunelark-rarwriter OUTPUT [--as NAME] FILE [[--as NAME] FILE]...\n");
  return 2;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string output = argv[1];
  std::vector<rarwriter::Member> members;
  for (int i = 2; i < argc; ++i) {
    rarwriter::Member m;
    std::string file = argv[i];
    if (file == "--as") {
      if (i + 2 >= argc) return Usage();
      m.name = argv[i + 1];
      file = argv[i + 2];
      i += 2;
    } else {
      m.name = BaseName(file);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tunelark-rarwriter: cannot read %s\n", file.c_str());
      return 1;
    }
    m.data.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
      std::fprintf(stderr, "tunelark-rarwriter: cannot read %s\n", file.c_str());
      return 1;
    }
    members.push_back(std::move(m));
  }
  if (std::string why = rarwriter::WriteArchiveFile(output, members); !why.empty()) {
    std::fprintf(stderr, "tunelark-rarwriter: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
