// gbsasm SOURCE.asm -o OUT.gbs: assembles a GBS module and writes the file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/gbsasm/assembler.h"
#include "tools/gbsasm/gbs_pack.h"

namespace {

// Returns 2, so a wrong command line can be told from the 1 that main returns for a failed
// assembly or write.
int Usage() {
  std::fputs("usage: gbsasm SOURCE.asm -o OUT.gbs [--symbols OUT.sym]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, out, symbols;
  for (int i = 1; i < argc; ++i) {
    // An option given last has no value and drops to the final branch, because its dash also bars
    // it from being the source. A second source name ends there too.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    else if (std::strcmp(argv[i], "--symbols") == 0 && i + 1 < argc) symbols = argv[++i];
    else if (argv[i][0] != '-' && source.empty()) source = argv[i];
    else return Usage();
  }
  if (source.empty() || out.empty()) return Usage();

  const gbsasm::Program program = gbsasm::AssembleFile(source);
  for (const std::string& e : program.errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!program.Ok()) return 1;

  gbsasm::GbsHeader header;
  std::vector<uint8_t> file;
  std::string error;
  // Both steps finish in memory before the output is opened, so an error here leaves an existing
  // file as it was.
  if (!gbsasm::HeaderFromProgram(program, &header, &error) ||
      !gbsasm::PackGbs(header, program.image, &file, &error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  std::ofstream gbs(out, std::ios::binary);
  gbs.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  // Flushing pushes out the buffered bytes, so a failed open or write shows up here.
  if (!gbs.flush()) {
    std::fprintf(stderr, "gbsasm: cannot write %s\n", out.c_str());
    return 1;
  }
  if (!symbols.empty()) {
    std::ofstream sym(symbols);
    for (const auto& [name, value] : program.symbols) {
      char line[32];
      // Only the low 16 bits are printed: 0x14000 gives $4000 and -1 gives $FFFF.
      std::snprintf(line, sizeof line, " $%04llX\n", static_cast<unsigned long long>(value & 0xFFFF));
      sym << name << line;
    }
  }
  return 0;
}
