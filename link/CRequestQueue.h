#ifndef CREQUESTQUEUE_H
#define CREQUESTQUEUE_H

#include "CAbstractRequest.h"

#include <QList>

// A request made of child requests run one after another on the device it was executed on.
// It completes when every child completed and fails as soon as one child ends otherwise; the
// children behind that one are released without running. done(int) comes exactly once.
// The queue owns its children and releases each one with deleteLater() once it has ended.
class CRequestQueue : public CAbstractRequest
{
    Q_OBJECT

public:
    explicit CRequestQueue(QObject *parent);
    ~CRequestQueue() override;

    // Takes ownership of the request and runs it after the children already appended.
    void append(CAbstractRequest *request);
    // Releases every child that has not run yet, without stopping or disconnecting it.
    void clear();

    int count() const { return m_requests.size(); }
    bool isEmpty() const { return m_requests.isEmpty(); }

protected:
    bool start() override;
    bool acceptAnswer(const QByteArray &answer) override;
    virtual void requestFailed(CAbstractRequest *request);

    void executeNext();

private slots:
    void requestStateTextChanged(const QString &text);
    void requestDone(int state);

private:
    QList<CAbstractRequest *> m_requests;
};

#endif // CREQUESTQUEUE_H
