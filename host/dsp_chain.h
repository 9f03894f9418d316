// The table of loaded DSP plug-ins and the chain run on every audio block.
#pragma once

#include "plugin_api/dsp_plugin.h"

#define DSP_MAX_PLUGINS 256

struct DspSlot {
  DspPluginRecord* record;
  TlModule module;
  char fileName[256];
};

// Appends a loaded plug-in (load order is table order). Returns its index, or
// -1 when the table is full.
int DspAddPlugin(DspPluginRecord* record, TlModule module, const char* fileName);
int DspPluginCount();
const DspSlot* DspPluginAt(int index);
// Forgets every plug-in (the libraries are the caller's to unload).
void DspClearPlugins();

// Runs every enabled plug-in on the block, order keys 0 to 9, plug-ins with
// the same key in load order. May change *byteCount.
void DspRunChain(void* samples, int* byteCount, int channels, int bits);
