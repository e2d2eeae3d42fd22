// The detectors that need the operator: every failed or unconfirmed one of the session, with its tag,
// port, serial number, MAC and reason, kept in view for the whole session, marked once acknowledged.
#pragma once

#include "station/window/port_tile.h"

#include <QTableWidget>
#include <vector>

class AttentionList : public QTableWidget {
    Q_OBJECT
public:
    enum Column { SeenTo, Tag, Port, Serial, Mac, Reason, ColumnCount };

    explicit AttentionList(QWidget *parent = nullptr);

    // Adds the detector, waiting for acknowledgement; returns its key.
    int add(const DetectorOutcome &outcome);
    void acknowledge(int key);
    // The oldest entry still waiting, or -1.
    int oldestWaiting() const;
    int waitingCount() const;
    bool acknowledged(int key) const;
    QString cell(int key, Column column) const;
    // Narrow enough for a small screen, wide enough for Seen to whole and the start of the reason.
    QSize minimumSizeHint() const override;
    // As wide as every column whole: beside the other table, each gets its share of what both want.
    QSize sizeHint() const override;

protected:
    // Whenever the viewport's width may have changed (a resize, a scroll bar shown or hidden).
    void updateGeometries() override;

private:
    // Columns as wide as what they hold, within the width the list has.
    void fitColumns();
    std::vector<int> wantedWidths() const;
    int reasonMinimum() const;
    int columnFloor() const;

    bool fitting_ = false;
    std::vector<bool> acknowledged_;  // by key, which is the row: rows are only ever added at the end
};
