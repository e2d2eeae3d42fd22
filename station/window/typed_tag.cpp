/*
 * Turns one typed or scanned entry into a batch row: the tag is checked against the tag rule and
 * the list, then the whole entry is parsed as a one-row batch list.
 */
#include "station/window/typed_tag.h"

#include "line/device_tag.h"

#include <algorithm>

std::optional<BatchRow> TypedRow(const QString &text, const std::vector<BatchRow> &list, QString &why)
{
    QString entry = text.trimmed();
    // Only the text before the first comma is the tag, so "A1,42" checks "A1".
    QString tag = entry.section(',', 0, 0).trimmed();
    if (const std::string problem = DeviceTagProblem(tag.toStdString()); !problem.empty()) {
        why = QString::fromStdString(problem);
        return std::nullopt;
    }
    if (std::any_of(list.begin(), list.end(), [&](const BatchRow &row) { return row.tag == tag.toStdString(); })) {
        why = "already in the list";
        return std::nullopt;
    }
    // The network ID is read as a batch list reads it.
    std::vector<BatchRow> rows;
    std::string error;
    if (!ParseBatchList(entry.toStdString(), rows, error) || rows.size() != 1) {
        // Keeps the parser's error after its first ": ", falling back to "not a tag".
        why = rows.empty() && error.empty() ? QString("not a tag") : QString::fromStdString(error).section(": ", 1);
        if (why.isEmpty())
            why = "not a tag";
        return std::nullopt;
    }
    rows.front().lineNumber = static_cast<int>(list.size()) + 1;
    return rows.front();
}
