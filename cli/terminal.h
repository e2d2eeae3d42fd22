// The terminal the command line's board is drawn on.
#pragma once

// Columns of the terminal on standard output; 0 when it is no terminal or does not say.
int TerminalColumns();
// From now on a resized terminal is noted; TerminalResized() tells it once per resize.
void WatchTerminalResize();
bool TerminalResized();
