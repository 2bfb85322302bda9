#include "gui/main/SplitterHandle.h"

#include <QMouseEvent>

#include <cmath>

SplitterHandle::SplitterHandle(std::function<double(int)> pxToTwips, QWidget* parent)
    : QWidget(parent), m_pxToTwips(std::move(pxToTwips))
{
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SplitterHandle::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    emit pressed();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* e)
{
    // Without a button held the handle only shows its pointer; the drag state decides anyway.
    e->accept();
    emit moved(m_pxToTwips(int(std::lround(e->position().x()))));
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    emit released();
}
