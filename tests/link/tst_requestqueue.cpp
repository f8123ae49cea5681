/*
 * Exercises CRequestQueue, which the tests show running its appended requests one after another on
 * a single device and emitting one overall done. Most tests build a TcpPair and let AnsweringPeer
 * or direct peer writes answer. They attach QSignalSpy objects to the queue and to each child made
 * by Children, then compare emitted codes, progress signals, the number of frames the peer saw and
 * whether the children were released. QPointer entries in Children turn null once a child is
 * deleted, and QTRY_ macros spin the event loop until answers and deletions arrive.
 */
#include "CKx9Manager.h"
#include "CRequestQueue.h"
#include "SocketPair.h"
#include "ShortWriteDevice.h"

#include <QBuffer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reply that AnsweringPeer sends for each frame it answers; the bytes are used exactly as given,
// and children that receive it finish with done code 4 in allChildrenComplete.
const QByteArray Answer = QByteArray::fromHex("023031666648300361350d");
// Reply that makes the receiving child finish with done code 5, as nextChildDrainsStaleAnswers
// checks.
const QByteArray FailingAnswer = QByteArray::fromHex("023031666648310361360d");

// Plays the controller on the peer end of a TCP pair: answers the first `answerLimit` request
// frames with status '0' and counts every frame it receives.
class AnsweringPeer : public QObject
{
public:
    AnsweringPeer(QTcpSocket *socket, int answerLimit)
        : m_socket(socket)
        , m_answerLimit(answerLimit)
    {
        // Reading is driven by readyRead, so the peer reacts only while the test's event loop
        // runs, for example inside QTRY_ macros or peerRead.
        connect(socket, &QIODevice::readyRead, this, &AnsweringPeer::readFrames);
    }

    int frames() const { return m_frames; }

private:
    void readFrames()
    {
        m_buffer += m_socket->readAll();
        int end;
        // Frames end at '\r', and any bytes after the last '\r' stay buffered until more data
        // completes them. If one read delivers two frames and half of a third, this loop counts
        // two and keeps the half.
        while ((end = m_buffer.indexOf('\r')) >= 0) {
            m_buffer.remove(0, end + 1);
            // Post-increment compares the count from before this frame. With a limit of 1, frame 0
            // gets Answer, while frame 1 is counted but left unanswered to its child's read
            // timeout.
            if (m_frames++ < m_answerLimit)
                m_socket->write(Answer);
        }
    }

    QTcpSocket *m_socket;
    int m_answerLimit;
    int m_frames = 0;
    QByteArray m_buffer;
};

// Owns the spies but not the requests, because append parents each request to the queue; QPointer
// lets the test see when the queue deletes a child.
struct Children
{
    QList<QPointer<CKx9SimpleRequest>> requests;
    QList<QSignalSpy *> doneSpies;
    QList<QSignalSpy *> stateSpies;

    ~Children()
    {
        qDeleteAll(doneSpies);
        qDeleteAll(stateSpies);
    }

    // A child that never changed its state was never executed.
    bool neverRan(int index) const { return stateSpies.at(index)->isEmpty() && doneSpies.at(index)->isEmpty(); }

    // Spies are attached before append, so no signal a child emits inside the queue is missed.
    // Tests that want a quick failure pass 50 as timeoutMs.
    void make(CRequestQueue *queue, int count, int timeoutMs = 5000)
    {
        for (int i = 0; i < count; ++i) {
            auto *request = new CKx9SimpleRequest('H', QByteArray(), nullptr);
            request->setAddress(1);
            request->setReadTimeout(timeoutMs);
            requests.append(request);
            doneSpies.append(new QSignalSpy(request, &CAbstractRequest::done));
            stateSpies.append(new QSignalSpy(request, &CAbstractRequest::stateChanged));
            queue->append(request);
        }
    }

    // True only when every QPointer is null, meaning every child has been deleted; an empty list
    // also counts as released.
    bool allReleased() const
    {
        for (const auto &request : requests) {
            if (request)
                return false;
        }
        return true;
    }
};

// Takes the first argument of each recorded emission as an int, so a spy's history compares
// against a list such as {3, 4}.
QList<int> values(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).toInt());
    return result;
}

} // namespace

class tst_RequestQueue : public QObject
{
    Q_OBJECT

private slots:
    void emptyQueueCompletes();
    void allChildrenComplete();
    void failingChildDropsTheRest();
    void cancelledChild();
    void deviceClosedBetweenChildren();
    void deviceGoneBeforeStart();
    void firstWriteFails();
    void stateTextFollowsRunningChild();
    void nextChildDrainsStaleAnswers();
    void foreignDoneFailsQueue();
    void appendReparents();
};

// With no children, execute finishes before it returns. The spies hold both state changes and done
// without any event-loop turn, and no progress signal is emitted.
void tst_RequestQueue::emptyQueueCompletes()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    CRequestQueue queue(nullptr);
    QSignalSpy state(&queue, &CAbstractRequest::stateChanged);
    QSignalSpy done(&queue, &CAbstractRequest::done);
    QSignalSpy range(&queue, &CAbstractRequest::progressRangeChanged);
    QSignalSpy value(&queue, &CAbstractRequest::progressValueChanged);

    QVERIFY(queue.execute(&pair.program));
    QCOMPARE(values(state), (QList<int>{3, 4}));
    QCOMPARE(values(done), (QList<int>{4}));
    QCOMPARE(queue.stateText(), QStringLiteral("Завершено"));
    QCOMPARE(range.count() + value.count(), 0);
}

// Three children and three answers: the queue announces the range 0 to 3 once, then one progress
// value per finished child, 1, 2 and 3.
void tst_RequestQueue::allChildrenComplete()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    AnsweringPeer peer(pair.peer, 3);
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 3);
    QSignalSpy done(&queue, &CAbstractRequest::done);
    QSignalSpy range(&queue, &CAbstractRequest::progressRangeChanged);
    QSignalSpy value(&queue, &CAbstractRequest::progressValueChanged);

    QVERIFY(queue.execute(&pair.program));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(values(done), (QList<int>{4}));
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), (QVariantList{0, 3}));
    QCOMPARE(values(value), (QList<int>{1, 2, 3}));
    QCOMPARE(peer.frames(), 3);
    for (QSignalSpy *spy : children.doneSpies)
        QCOMPARE(values(*spy), (QList<int>{4}));
    QVERIFY(queue.isEmpty());
    QTRY_VERIFY(children.allReleased());
}

// The peer answers only the first frame, so the second child ends with 5 and the queue stops. The
// third child is never transmitted, leaving the peer with 2 frames. The last check shows no
// further done arrives while the children are deleted.
void tst_RequestQueue::failingChildDropsTheRest()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    AnsweringPeer peer(pair.peer, 1);
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 3, 50);
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&pair.program));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(values(done), (QList<int>{5}));
    QCOMPARE(queue.state(), int(CAbstractRequest::Failed));
    QCOMPARE(queue.stateText(), QStringLiteral("Ошибка"));
    QCOMPARE(peer.frames(), 2);
    QVERIFY(children.neverRan(2));
    QTRY_VERIFY(children.allReleased());
    QCOMPARE(done.count(), 1);
}

// Cancelling the running child right after execute, before any answer, ends the queue at once with
// 6 and leaves the second child untouched.
void tst_RequestQueue::cancelledChild()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&pair.program));
    children.requests.at(0)->cancel();
    QCOMPARE(values(done), (QList<int>{6}));
    QCOMPARE(queue.stateText(), QStringLiteral("Отмена"));
    QVERIFY(children.neverRan(1));
    QTRY_VERIFY(children.allReleased());
}

// Closing the device as the first child ends makes the queue fail with 5 instead of starting the
// next child, so the peer sees only one frame.
void tst_RequestQueue::deviceClosedBetweenChildren()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    AnsweringPeer peer(pair.peer, 3);
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 3);
    // Connected before the queue connects, so it runs before the queue starts the next child.
    connect(children.requests.at(0).data(), &CAbstractRequest::done, &pair.program, &QIODevice::close);
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&pair.program));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(values(done), (QList<int>{5}));
    QVERIFY(children.neverRan(1));
    QVERIFY(children.neverRan(2));
    QCOMPARE(peer.frames(), 1);
    QTRY_VERIFY(children.allReleased());
}

// A QBuffer stands in for the device, so no peer is involved. Deleting it in the first child's
// done leaves nothing for the second child, and the queue ends with 5.
void tst_RequestQueue::deviceGoneBeforeStart()
{
    auto *device = new QBuffer;
    QVERIFY(device->open(QIODevice::ReadWrite));
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    // A request that does not wait ends inside its own start, away from any signal of the device,
    // so the device can be destroyed right there.
    children.requests.at(0)->setFrameType('#');
    connect(children.requests.at(0).data(), &CAbstractRequest::done, device, [device] { delete device; });
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(device));
    QCOMPARE(values(done), (QList<int>{5}));
    QVERIFY(children.neverRan(1));
    QTRY_VERIFY(children.allReleased());
}

// The first child fails with 5 inside execute itself, so the queue's failure is already recorded
// when execute returns; the final count shows no second done during release.
void tst_RequestQueue::firstWriteFails()
{
    ShortWriteDevice device;
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&device));
    QCOMPARE(values(done), (QList<int>{5}));
    QCOMPARE(values(*children.doneSpies.at(0)), (QList<int>{5}));
    QVERIFY(children.neverRan(1));
    QTRY_VERIFY(children.allReleased());
    QCOMPARE(done.count(), 1);
}

void tst_RequestQueue::stateTextFollowsRunningChild()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    QSignalSpy texts(&queue, &CAbstractRequest::stateTextChanged);

    ShortWriteDevice unused;
    CKx9SimpleRequest stranger('H', QByteArray(), nullptr);
    // The string-based connect gives the queue's requestStateTextChanged slot a second sender, so
    // the queue must filter by its running child.
    QVERIFY(connect(&stranger, SIGNAL(stateTextChanged(QString)), &queue, SLOT(requestStateTextChanged(QString))));

    QVERIFY(queue.execute(&pair.program));
    QCOMPARE(pair.peerRead(14).size(), 14);
    // A request that is not the running child changes nothing.
    stranger.execute(&unused);
    // The stranger's own text changed to the failure text, yet none of its texts reached the
    // queue's spy, as the final comparison confirms.
    QCOMPARE(stranger.stateText(), QStringLiteral("Ошибка"));

    pair.peer->write(Answer);
    QCOMPARE(pair.peerRead(14).size(), 14);
    pair.peer->write(Answer);
    QTRY_COMPARE(queue.state(), int(CAbstractRequest::Completed));

    QStringList seen;
    for (const QList<QVariant> &arguments : texts)
        seen.append(arguments.at(0).toString());
    const QString executing = QStringLiteral("Выполнение...");
    const QString completed = QStringLiteral("Завершено");
    // Each child contributes one executing and completed pair, and the queue forwards exactly
    // those four texts in order.
    QCOMPARE(seen, (QStringList{executing, completed, executing, completed}));
}

// The first child's answer comes twice in one write; the stream path leaves both buffered. The second
// child drains them before its first transmission, so only its own answer, a failing one, counts.
void tst_RequestQueue::nextChildDrainsStaleAnswers()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&pair.program));
    QCOMPARE(pair.peerRead(14).size(), 14);
    pair.peer->write(Answer + Answer);
    QCOMPARE(pair.peerRead(14).size(), 14);
    pair.peer->write(FailingAnswer);

    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(values(*children.doneSpies.at(0)), (QList<int>{4}));
    QCOMPARE(values(*children.doneSpies.at(1)), (QList<int>{5}));
    QCOMPARE(values(done), (QList<int>{5}));
}

// A done from a request the queue never started fails the queue with 5 and empties its list.
// Afterwards the stranger and the idle second child are deleted.
void tst_RequestQueue::foreignDoneFailsQueue()
{
    TcpPair pair;
    QVERIFY(pair.isValid());
    CRequestQueue queue(nullptr);
    Children children;
    children.make(&queue, 2);
    QPointer<CKx9SimpleRequest> stranger = new CKx9SimpleRequest('H', QByteArray(), nullptr);
    QVERIFY(connect(stranger.data(), SIGNAL(done(int)), &queue, SLOT(requestDone(int))));
    QSignalSpy done(&queue, &CAbstractRequest::done);

    QVERIFY(queue.execute(&pair.program));
    stranger->cancel();
    QCOMPARE(values(done), (QList<int>{5}));
    QVERIFY(queue.isEmpty());
    QTRY_VERIFY(stranger.isNull());
    QTRY_VERIFY(children.requests.at(1).isNull());
    // The running child left the list unreleased; it goes with the queue, and its later end
    // reaches a queue that has nothing left to run.
    QVERIFY(children.requests.at(0));
    pair.peer->write(Answer);
    // The first child still finishes normally on its answer, so its own spy records one done.
    QTRY_COMPARE(children.doneSpies.at(0)->count(), 1);
    QCOMPARE(done.count(), 1);
}

// append takes ownership through QObject parenting, replacing the creator as parent, and counts
// the request.
void tst_RequestQueue::appendReparents()
{
    QObject creator;
    CRequestQueue queue(nullptr);
    auto *request = new CKx9SimpleRequest('H', QByteArray(), &creator);
    queue.append(request);
    QCOMPARE(request->parent(), &queue);
    QCOMPARE(queue.count(), 1);
}

// Runs the slots with a core application object only; the sockets and buffers need no GUI.
QTEST_GUILESS_MAIN(tst_RequestQueue)
#include "tst_requestqueue.moc"
