// The splitter handle: a windowless area of the main window with the west-east pointer; it
// reports mouse presses, moves and releases in twips relative to its own left edge.
#pragma once

#include <QWidget>

#include <functional>

class SplitterHandle : public QWidget {
    Q_OBJECT
public:
    // pxToTwips: the window's conversion for its screen.
    SplitterHandle(std::function<double(int)> pxToTwips, QWidget* parent);

signals:
    void pressed();
    void moved(double xTwips);
    void released();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<double(int)> m_pxToTwips;
};
