#include "host/dsp_chain.h"

#include <atomic>
#include <cstdio>

namespace {

DspSlot g_slots[DSP_MAX_PLUGINS];
int g_count = 0;

// order and enabled belong to the plug-in and may change under us while its
// dialog is open; read them as whole words.
int32_t LoadWord(int32_t& word) { return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed); }

}  // namespace

int DspAddPlugin(DspPluginRecord* record, TlModule module, const char* fileName) {
  if (g_count >= DSP_MAX_PLUGINS) return -1;
  DspSlot& slot = g_slots[g_count];
  slot.record = record;
  slot.module = module;
  std::snprintf(slot.fileName, sizeof slot.fileName, "%s", fileName ? fileName : "");
  return g_count++;
}

int DspPluginCount() { return g_count; }

const DspSlot* DspPluginAt(int index) {
  return index >= 0 && index < g_count ? &g_slots[index] : nullptr;
}

void DspClearPlugins() { g_count = 0; }

void DspRunChain(void* samples, int* byteCount, int channels, int bits) {
  if (g_count == 0) return;
  for (int32_t key = 0; key < DSP_ORDER_KEYS; ++key) {
    for (int i = 0; i < g_count; ++i) {
      DspPluginRecord* r = g_slots[i].record;
      if (LoadWord(r->order) == key && LoadWord(r->enabled) != 0)
        r->Process(samples, byteCount, channels, bits);
    }
  }
}
