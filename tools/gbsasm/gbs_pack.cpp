/*
 * Turns an assembled program into the bytes of a GBS file in two steps. HeaderFromProgram gathers
 * the program's optional directive values into a GbsHeader, and PackGbs lays that header out at
 * fixed offsets and appends the image. Both build their result in a local variable and assign the
 * output only at the end, so after a false return the output is unchanged and error holds the
 * reason.
 */
#include "tools/gbsasm/gbs_pack.h"

#include <cstring>

namespace gbsasm {

bool HeaderFromProgram(const Program& program, GbsHeader* header, std::string* error) {
  const HeaderFields& f = program.header;
  // Pointers to the optionals let one loop name the first missing directive. That loop has to run
  // before the dereferences below, which are undefined on an empty optional.
  const std::pair<const char*, const std::optional<int64_t>*> required[] = {
      {"gbs_songs", &f.songCount}, {"gbs_init", &f.init}, {"gbs_play", &f.play}, {"gbs_stack", &f.stack}};
  for (const auto& [name, value] : required) {
    if (!value->has_value()) {
      *error = std::string(name) + " is missing";
      return false;
    }
  }
  if (program.image.empty()) {
    *error = "the program has no bytes";
    return false;
  }
  GbsHeader h;
  h.songCount = uint8_t(*f.songCount);
  h.firstSong = uint8_t(f.firstSong.value_or(1));
  if (h.firstSong > h.songCount) {
    *error = "gbs_first_song " + std::to_string(h.firstSong) + " is above the song count " +
             std::to_string(h.songCount);
    return false;
  }
  h.load = program.origin;
  h.init = uint16_t(*f.init);
  h.play = uint16_t(*f.play);
  h.stack = uint16_t(*f.stack);
  h.timerModulo = uint8_t(f.timerModulo.value_or(0));
  h.timerControl = uint8_t(f.timerControl.value_or(0));
  h.title = f.title.value_or("");
  h.author = f.author.value_or("");
  h.copyright = f.copyright.value_or("");
  *header = h;
  return true;
}

bool PackGbs(const GbsHeader& h, const std::vector<uint8_t>& data, std::vector<uint8_t>* file,
             std::string* error) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &h.title}, {"author", &h.author}, {"copyright", &h.copyright}};
  for (const auto& [name, text] : texts) {
    // This bound keeps the copies below inside their fields; the last one ends at 0x50 + 32 =
    // 0x70, the end of the header.
    if (text->size() > GBS_TEXT_SIZE) {
      *error = std::string("the ") + name + " is " + std::to_string(text->size()) +
               " bytes long; the header holds 32";
      return false;
    }
  }
  std::vector<uint8_t> out(GBS_HEADER_SIZE, 0);
  // Stores the low byte first, so 0x4000 becomes 00 40.
  auto word = [&](size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  out[0] = 'G';
  out[1] = 'B';
  out[2] = 'S';
  out[3] = 1;  // version
  out[4] = h.songCount;
  out[5] = h.firstSong;
  word(6, h.load);
  word(8, h.init);
  word(10, h.play);
  word(12, h.stack);
  out[14] = h.timerModulo;
  out[15] = h.timerControl;
  // NUL-padded; a text of exactly 32 bytes has no terminator.
  std::memcpy(&out[0x10], h.title.data(), h.title.size());
  std::memcpy(&out[0x30], h.author.data(), h.author.size());
  std::memcpy(&out[0x50], h.copyright.data(), h.copyright.size());
  out.insert(out.end(), data.begin(), data.end());
  *file = std::move(out);
  return true;
}

}  // namespace gbsasm
