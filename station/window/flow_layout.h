// A row of widgets that wraps onto further rows when the width runs out: the port ticks of a bench with
// many ports keep the window as narrow as a small or scaled screen allows, every tick in view.
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // The gap between rows; spacing() is the gap between widgets in a row.
    void setRowSpacing(int spacing) { rowSpacing_ = spacing; }

private:
    // Places the items in `rect` (only measures when `place` is false); returns the height they take.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> items_;
    int rowSpacing_ = 0;
};
