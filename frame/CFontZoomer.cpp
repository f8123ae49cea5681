#include "CFontZoomer.h"

#include <QApplication>
#include <QFont>
#include <QWheelEvent>

#include <cmath>

namespace {

// Three steps double or halve the factor; one standard wheel notch (120) is one step.
double zoomStep()
{
    return std::pow(2.0, 1.0 / 3.0);
}

} // namespace

CFontZoomer::CFontZoomer(QObject *parent)
    : QObject(parent)
    , m_enabled(true)
    , m_minimumFactor(1.0)
    , m_maximumFactor(32.0)
    , m_zoomFactor(1.0)
    , m_basePointSize(QApplication::font().pointSizeF())
{
    if (parent)
        parent->installEventFilter(this);
}

CFontZoomer::~CFontZoomer() = default;

bool CFontZoomer::isEnabled() const
{
    return m_enabled;
}

qreal CFontZoomer::zoomFactor() const
{
    return m_zoomFactor;
}

bool CFontZoomer::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    // Consulted for every event of the application: leave as early as possible.
    if (!m_enabled || event->type() != QEvent::Wheel)
        return false;
    wheelEvent(static_cast<QWheelEvent *>(event));
    return event->isAccepted();
}

void CFontZoomer::setEnabled(bool bEnable)
{
    m_enabled = bEnable;
}

void CFontZoomer::setZoomFactor(qreal nZoomFactor)
{
    // Written so that a request that is not a number ends at the minimum.
    double factor = nZoomFactor > m_maximumFactor ? m_maximumFactor : nZoomFactor;
    factor = factor > m_minimumFactor ? factor : m_minimumFactor;
    if (factor == m_zoomFactor)
        return;
    m_zoomFactor = factor;
    QFont font = QApplication::font();
    font.setPointSizeF(m_basePointSize * m_zoomFactor);
    QApplication::setFont(font);
    emit zoomFactorChanged(m_zoomFactor);
}

void CFontZoomer::zoomIn()
{
    setZoomFactor(m_zoomFactor * zoomStep());
}

void CFontZoomer::zoomOut()
{
    setZoomFactor(m_zoomFactor / zoomStep());
}

void CFontZoomer::zoomReset()
{
    setZoomFactor(1.0);
}

void CFontZoomer::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // The single-axis delta, as the deprecated QWheelEvent::delta() gives it: the axis of the larger
    // magnitude, vertical on a tie, so that a horizontal wheel zooms too.
    const QPoint angle = event->angleDelta();
    const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    setZoomFactor(m_zoomFactor * std::pow(2.0, delta / 360.0));
    event->accept();
}
