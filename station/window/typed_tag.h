// A tag typed or scanned at the bench, "TAG" or "TAG,NETWORK_ID", checked before it joins the batch list.
#pragma once

#include "line/batch_list.h"

#include <QString>
#include <optional>
#include <vector>

// The row the text makes, or why it is refused (the tag rule's words, "already in the list", ...) in `why`.
std::optional<BatchRow> TypedRow(const QString &text, const std::vector<BatchRow> &list, QString &why);
