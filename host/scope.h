// The oscilloscope: bars or a line drawn from the 200-byte scope buffer
// (100 left/right pairs of signed bytes), in the skin's scope colours.
#pragma once

#include <cstdint>

#define SCOPE_OFF 0
#define SCOPE_THIN_BARS 1
#define SCOPE_THICK_BARS 2
#define SCOPE_LINE 3
#define SCOPE_STYLES 4

// Takes the newest 200 bytes of the output into the scope buffer.
void ScopeCapture();
// The scope buffer: what the oscilloscope draws.
const int8_t* ScopeSamples();

// Draws style (any other value draws nothing) into the back buffer.
void DrawScope(int style, bool mini, const int8_t* buffer);
// A line in the scope line colour, start point drawn, end point not.
void DrawScopeLine(int x0, int y0, int x1, int y1);
