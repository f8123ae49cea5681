#include "CAbstractManager.h"

#include <QTimerEvent>

CAbstractManager::CAbstractManager(QObject *parent)
    : CRequestQueue(parent)
{
    // Queued, so that the device is closed only after the emission of done(int) has unwound.
    connect(this, &CAbstractRequest::done, this, &CAbstractManager::queueDone, Qt::QueuedConnection);
}

CAbstractManager::~CAbstractManager() = default;

bool CAbstractManager::enqueue(CAbstractRequest *request)
{
    const bool wasIdle = isEmpty();
    append(request);
    if (!wasIdle)
        return true;

    setState(Connecting);
    m_connectTimer.start(m_connectTimeout, this);
    if (openDevice())
        return true;

    failOpening();
    return false;
}

void CAbstractManager::connectionTimedOut()
{
}

void CAbstractManager::closeDevice(QIODevice *ioDevice)
{
    if (ioDevice)
        ioDevice->close();
}

bool CAbstractManager::deviceConnected(QIODevice *ioDevice)
{
    if (!ioDevice || !m_connectTimer.isActive()) {
        failOpening();
        return false;
    }
    m_connectTimer.stop();
    setState(Connected);
    execute(ioDevice);
    return true;
}

void CAbstractManager::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_connectTimer.timerId()) {
        CRequestQueue::timerEvent(event);
        return;
    }
    m_connectTimer.stop();
    connectionTimedOut();
    dropAll();
}

// An opening reports its end once: one that the connect step or the connect timer has failed
// already, from inside openDevice() as well, is not failed again.
void CAbstractManager::failOpening()
{
    m_connectTimer.stop();
    if (state() == Connecting)
        dropAll();
}

void CAbstractManager::dropAll()
{
    clear();
    fail();
}

void CAbstractManager::queueDone(int)
{
    if (isEmpty())
        closeDevice(boundDevice());
}
