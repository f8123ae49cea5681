#ifndef CFONTZOOMER_H
#define CFONTZOOMER_H

#include <QObject>

class QWheelEvent;

// Scales the application font by a factor in [1, 32]. It filters the events of its parent
// (the application object) and turns Ctrl + mouse wheel into zoom steps.
class CFontZoomer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(qreal zoomFactor READ zoomFactor WRITE setZoomFactor RESET zoomReset
                   NOTIFY zoomFactorChanged)

public:
    explicit CFontZoomer(QObject *parent);
    ~CFontZoomer() override;

    bool isEnabled() const;
    qreal zoomFactor() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void zoomFactorChanged(qreal nZoomFactor);

public slots:
    // Only the wheel gesture; the slots and the current factor are not affected.
    void setEnabled(bool bEnable);
    void setZoomFactor(qreal nZoomFactor);
    void zoomIn();
    void zoomOut();
    void zoomReset();

protected:
    // Accepts the event when it zoomed, ignores it otherwise.
    virtual void wheelEvent(QWheelEvent *event);

private:
    bool m_enabled;
    double m_minimumFactor;
    double m_maximumFactor;
    double m_zoomFactor;
    double m_basePointSize;
};

#endif
