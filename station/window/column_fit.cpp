#include "station/window/column_fit.h"

#include <QHeaderView>
#include <algorithm>
#include <numeric>

std::vector<int> FitColumnWidths(const std::vector<int> &wanted, int available, int whole, int lastMinimum,
                                 int floor)
{
    const int count = static_cast<int>(wanted.size());
    if (count == 0)
        return {};
    const int last = count - 1;
    std::vector<int> widths(wanted);
    const long before = std::accumulate(wanted.begin(), wanted.end() - 1, 0L);  // every column but the last
    // The last column's share of any room to spare counts its minimum, which it keeps.
    const long total = before + std::max(wanted[last], lastMinimum);
    auto lastTakesTheRest = [&] {
        const long rest = available - std::accumulate(widths.begin(), widths.end() - 1, 0L);
        widths[last] = static_cast<int>(std::max<long>(lastMinimum, rest));
        return widths;
    };
    if (total <= available) {
        for (int column = 0; column < last; ++column)
            widths[column] = static_cast<int>(
                std::max<long>(wanted[column], total > 0 ? static_cast<long>(available) * wanted[column] / total : 0));
        return lastTakesTheRest();
    }
    if (before + lastMinimum <= available)
        return lastTakesTheRest();  // the last column's text elides
    // Too narrow: the widest of the columns not kept whole give way first, down to a common width, so
    // short cells (a port, a tag) stay whole while long ones elide.
    const long kept = lastMinimum + (whole >= 0 && whole < last ? wanted[whole] : 0);
    std::vector<int> shrinking;
    for (int column = 0; column < last; ++column)
        if (column != whole)
            shrinking.push_back(wanted[column]);
    std::sort(shrinking.begin(), shrinking.end());
    long budget = std::max(0L, available - kept);
    long cap = 0;
    for (std::size_t index = 0; index < shrinking.size(); ++index) {
        const long left = static_cast<long>(shrinking.size() - index);
        cap = budget / left;
        if (shrinking[index] > cap)
            break;
        cap = shrinking[index];
        budget -= shrinking[index];
    }
    for (int column = 0; column < last; ++column)
        if (column != whole)
            widths[column] = static_cast<int>(std::max<long>(floor, std::min<long>(wanted[column], cap)));
    return lastTakesTheRest();
}

int MinimumColumnsWidth(const std::vector<int> &wanted, int whole, int lastMinimum, int floor)
{
    const int count = static_cast<int>(wanted.size());
    int width = count > 0 ? lastMinimum : 0;
    for (int column = 0; column + 1 < count; ++column)
        width += column == whole ? wanted[column] : floor;
    return width;
}

void ApplyColumnWidths(QHeaderView *header, const std::vector<int> &wanted, int available, int whole,
                       int lastMinimum, int floor)
{
    std::vector<int> widths = FitColumnWidths(wanted, available, whole, lastMinimum, floor);
    for (int column = 0; column + 1 < static_cast<int>(widths.size()); ++column)
        header->resizeSection(column, widths[column]);
}
