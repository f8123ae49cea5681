#ifndef CABSTRACTMANAGER_H
#define CABSTRACTMANAGER_H

#include "CRequestQueue.h"

#include <QBasicTimer>

// The single entry through which actions reach the controller: a queue bound to one connection.
// An idle manager opens its device when an action is handed over and runs the actions in turn;
// once none is left it closes the device from the event loop. A failing action drops every action
// still waiting behind it, and those never emit done(int).
class CAbstractManager : public CRequestQueue
{
    Q_OBJECT

public:
    explicit CAbstractManager(QObject *parent);
    ~CAbstractManager() override;

    int connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int msec) { m_connectTimeout = msec; }

    // Takes ownership of the request. On an idle manager this opens the device and writes the first
    // command before it returns, so an action that ends at once has reported its end already.
    // False: the device could not be opened and the request was dropped without its done(int).
    bool enqueue(CAbstractRequest *request);

protected:
    // Begins opening the device; false when that is impossible. An implementation calls
    // deviceConnected() with the open device, at once or later.
    virtual bool openDevice() = 0;
    virtual void connectionTimedOut();
    virtual void closeDevice(QIODevice *ioDevice);

    // Runs the actions on the open device; false without one or once the connect time is over, and
    // an opening that has failed already reports no second end.
    bool deviceConnected(QIODevice *ioDevice);

    void timerEvent(QTimerEvent *event) override;

private slots:
    void queueDone(int state);

private:
    void failOpening();
    void dropAll();

    int m_connectTimeout = 300;
    QBasicTimer m_connectTimer;
};

#endif // CABSTRACTMANAGER_H
