/*
 * Keeps the boxes in one function-local list, in call order; the list grows until a caller clears
 * it.
 */
#include "emuplugins/common/message_box_recorder.h"

namespace emu {

std::vector<RecordedMessage>& RecordedMessages() {
  static std::vector<RecordedMessage> messages;
  return messages;
}

void ShowMessage(EmuWindow owner, const char* text, const char* caption, MessageIcon icon) {
  RecordedMessages().push_back({owner, text, caption, icon});
}

}  // namespace emu
