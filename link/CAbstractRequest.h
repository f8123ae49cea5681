#ifndef CABSTRACTREQUEST_H
#define CABSTRACTREQUEST_H

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

// One unit of work that talks to the sign's controller over a bound device: it writes its bytes,
// waits for a usable answer under a read timer, sends the same bytes again up to repeatLimit times
// and reports the end of each execution through done(int) exactly once.
//
// The next request on the same device starts from inside done(int), so owners release an ended
// request with deleteLater(), never with delete. The request never opens, closes or deletes its device.
class CAbstractRequest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int readTimeout READ readTimeout WRITE setReadTimeout)
    Q_PROPERTY(int repeatLimit READ repeatLimit WRITE setRepeatLimit)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)

public:
    enum State {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Executing = 3,
        Completed = 4,
        Failed = 5,
        Cancelled = 6,
        Stopped = 7
    };

    explicit CAbstractRequest(QObject *parent);
    ~CAbstractRequest() override;

    int readTimeout() const { return m_readTimeout; }
    void setReadTimeout(int msec) { m_readTimeout = msec; }
    int repeatLimit() const { return m_repeatLimit; }
    void setRepeatLimit(int count) { m_repeatLimit = count; }
    int state() const { return m_state; }
    QString stateText() const { return m_stateText; }

    int progressMin() const { return m_progressMin; }
    int progressMax() const { return m_progressMax; }
    int progressValue() const { return m_progressValue; }

    // The text of a state; a null string for Idle and for values outside 1..7.
    virtual QString textForState(int state) const;

signals:
    void stateChanged(int state);
    void stateTextChanged(const QString &strState);
    void done(int state);
    void progressRangeChanged(int min, int max);
    void progressValueChanged(int value);

public slots:
    // Returns false without any state change or signal when the device is null or closed,
    // and false after done(Failed) when the first write was not accepted.
    bool execute(QIODevice *ioDevice);
    void cancel();

protected slots:
    void setState(int state, const QString &text = QString());
    void setStateText(const QString &text);
    void incrementProgressValue();
    void setProgressRange(int min, int max);
    void setProgressValue(int value);

private slots:
    void deviceReadyRead();

protected:
    // Returns false only when nothing was written and the request has not reported an end itself.
    virtual bool start() = 0;
    // Offered the input that arrived while executing. True when dealt with (ended or still waiting),
    // false to count the input as a failed attempt.
    virtual bool acceptAnswer(const QByteArray &answer) = 0;
    // No usable answer within the permitted transmissions.
    virtual void timeout();

    void timerEvent(QTimerEvent *event) override;

    bool writeRequest(const QByteArray &bytes);
    bool finish();
    bool fail();

    QIODevice *boundDevice() const { return m_device.data(); }
    // Keeps the attempt open for more input, at most until its time after the transmission is up.
    void restartReadTimer();

private:
    int boundedProgress(int value) const;
    bool isWaiting() const;
    void discardBufferedInput();
    void beginAttempt();
    void retransmit();
    qint64 transmit(const QByteArray &bytes);
    void countFailedAttempt();
    void readStream();
    void endWaitOnLostLine();

    int m_state = Idle;
    QString m_stateText;
    int m_progressMin = 0;
    int m_progressMax = 0;
    int m_progressValue = 0;
    int m_attempts = 0;
    int m_repeatLimit = 1;
    int m_readTimeout = 300;
    QBasicTimer m_readTimer;
    QElapsedTimer m_attemptClock;
    QByteArray m_lastRequest;
    QPointer<QIODevice> m_device;
};

#endif // CABSTRACTREQUEST_H
