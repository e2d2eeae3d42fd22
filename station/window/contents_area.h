// The station window's contents: laid out whole where the window is tall enough, so nothing scrolls, and
// scrolled where even the narrowest layout is too tall (many ports at 150 % and more), so no control is
// ever beyond the screen's edge.
#pragma once

#include <QScrollArea>

class ContentsArea : public QScrollArea {
    Q_OBJECT
public:
    // Takes `contents`, which must have a layout.
    explicit ContentsArea(QWidget *contents, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the contents to the room there is, never below what their layout needs at that width.
    void fit();
};
