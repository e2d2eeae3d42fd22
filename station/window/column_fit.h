// How a table's columns share the width they are given, so the columns an operator needs most stay whole
// and in view on a small or scaled screen.
#pragma once

#include <vector>

class QHeaderView;

// Widths for columns that want `wanted` pixels each, in `available` pixels. With room to spare every column
// grows in proportion to what it wants. Without it, column `whole` keeps its wanted width, the last column
// (the one stretched to the edge) gets at least `lastMinimum`, and the widest of the others shrink to a
// common width (their cells elide; the whole text is in a tooltip), never below `floor`.
std::vector<int> FitColumnWidths(const std::vector<int> &wanted, int available, int whole, int lastMinimum,
                                 int floor);

// The narrowest the columns get: `whole` at its wanted width, the last at `lastMinimum`, the others at `floor`.
int MinimumColumnsWidth(const std::vector<int> &wanted, int whole, int lastMinimum, int floor);

// Applies FitColumnWidths over `available` pixels to every section of `header` but the last, which stretches
// to the viewport's edge.
void ApplyColumnWidths(QHeaderView *header, const std::vector<int> &wanted, int available, int whole,
                       int lastMinimum, int floor);
