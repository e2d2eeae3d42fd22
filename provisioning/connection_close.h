// Closing the console connection at the end of a successful run or reset.
#pragma once

// Closes through OnConnect only while B_CONNECT reads "Close": when the user pressed Close during
// the last wait, OnConnect would otherwise open the port again and identify the device anew.
void CloseConnectionAfterSequence(int panel);
