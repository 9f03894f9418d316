// The test backend of the plug-ins' message boxes: it records every box.
#pragma once

#include <string>
#include <vector>

#include "emuplugins/common/message_box.h"

namespace emu {

struct RecordedMessage {
  EmuWindow owner;
  std::string text;
  std::string caption;
  MessageIcon icon;
};

std::vector<RecordedMessage>& RecordedMessages();

}  // namespace emu
