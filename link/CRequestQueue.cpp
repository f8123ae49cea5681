#include "CRequestQueue.h"

CRequestQueue::CRequestQueue(QObject *parent)
    : CAbstractRequest(parent)
{
}

CRequestQueue::~CRequestQueue() = default;

void CRequestQueue::append(CAbstractRequest *request)
{
    request->setParent(this);
    m_requests.append(request);
}

void CRequestQueue::clear()
{
    for (CAbstractRequest *request : qAsConst(m_requests))
        request->deleteLater();
    m_requests.clear();
}

bool CRequestQueue::start()
{
    setProgressRange(0, m_requests.size());
    setProgressValue(0);
    setState(Executing);
    executeNext();
    return true;
}

bool CRequestQueue::acceptAnswer(const QByteArray &)
{
    // The running child is the device's only reader; the queue itself takes no input.
    return false;
}

void CRequestQueue::executeNext()
{
    if (m_requests.isEmpty()) {
        finish();
        return;
    }

    CAbstractRequest *request = m_requests.first();
    connect(request, &CAbstractRequest::stateTextChanged, this, &CRequestQueue::requestStateTextChanged);
    connect(request, &CAbstractRequest::done, this, &CRequestQueue::requestDone);

    const int stateBefore = request->state();
    if (request->execute(boundDevice()))
        return;
    // A child that failed its first write has already ended the queue through requestDone.
    // One that did not start at all (no usable device) reported nothing: end the queue here.
    if (request->state() == stateBefore) {
        clear();
        fail();
    }
}

void CRequestQueue::requestStateTextChanged(const QString &text)
{
    if (state() != Executing || m_requests.isEmpty())
        return;
    auto *request = qobject_cast<CAbstractRequest *>(sender());
    if (request && request == m_requests.first())
        setStateText(text);
}

void CRequestQueue::requestDone(int)
{
    auto *request = qobject_cast<CAbstractRequest *>(sender());
    if (!request || m_requests.isEmpty())
        return;

    CAbstractRequest *running = m_requests.takeFirst();
    if (request != running) {
        // Out of step: something other than the running child reported an end. The running child
        // is not released here; it goes with the queue.
        request->deleteLater();
        clear();
        fail();
        return;
    }

    if (running->state() == Completed) {
        running->deleteLater();
        incrementProgressValue();
        executeNext();
    } else {
        requestFailed(running);
    }
}

void CRequestQueue::requestFailed(CAbstractRequest *request)
{
    setState(request->state(), request->stateText());
    request->deleteLater();
    clear();
    emit done(state());
}
