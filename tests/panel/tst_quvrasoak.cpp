#include "COmnarApplication.h"
#include "CQuvraWindow.h"
#include "QuvraActionHelpers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <iterator>
#include <memory>

namespace {

// The number of actions; the suite runs a short soak, scripts/soak the full one.
const int defaultActions = 80;
const quint32 defaultSeed = 1;

struct Action
{
    QString button;
    QString sending;
    QString success;
};

enum ActionIndex { Values, Clock, Mode, Blinking, Function, ActionCount };

const Action actions[ActionCount] = {
    {QStringLiteral("Установить значения"), QStringLiteral("Установка значений..."),
     QStringLiteral("Значения установлены")},
    {QStringLiteral("Установить дату и время"), QStringLiteral("Установка часов..."),
     QStringLiteral("Часы установлены")},
    {QStringLiteral("Установить режим"), QStringLiteral("Установка режима..."), QStringLiteral("Режим установлен")},
    {QStringLiteral("Установить мигание"), QStringLiteral("Установка мигания..."),
     QStringLiteral("Мигание установлено")},
    {QStringLiteral("Установить"), QStringLiteral("Установка функции табло..."),
     QStringLiteral("Функция табло установлена")},
};

const QStringList transports = {QStringLiteral("tcp"), QStringLiteral("udp"), QStringLiteral("serial")};

// A command that met the worst of the faults may take two read timeouts of 1000 ms.
const int actionWaitMs = 19 * 2000 + 5000;

int soakActions()
{
    return int(environmentNumber("QUVRA_SOAK_ACTIONS", defaultActions));
}

quint32 soakSeed()
{
    return environmentNumber("QUVRA_SOAK_SEED", defaultSeed);
}

int openFileDescriptors()
{
    // Sockets and pipes show as links to nothing: System lists those too.
    return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
}

// What the controller's draws make of the frames of one action, as the window must see it: each
// command is sent until an answer it can use came, twice at most; an error status, or a second
// transmission without a usable answer, ends the action.
struct Verdict
{
    enum Outcome { Completed, Failed, Undecided, Wrong };

    Outcome outcome = Undecided;
    QString reason;
};

Verdict judge(const QList<QJsonObject> &frames, int commands, bool datagrams)
{
    Verdict verdict;
    int completed = 0;
    int unusable = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const QJsonObject &frame = frames.at(i);
        if (verdict.outcome == Verdict::Failed || completed == commands) {
            verdict = {Verdict::Wrong, QStringLiteral("frame %1 sent after the end").arg(i)};
            return verdict;
        }
        if (unusable > 0 && frame.value(QLatin1String("raw")) != frames.at(i - 1).value(QLatin1String("raw"))) {
            verdict = {Verdict::Wrong, QStringLiteral("frame %1 is no retransmission").arg(i)};
            return verdict;
        }
        const QString fault = frame.value(QLatin1String("fault")).toString();
        if (fault == QLatin1String("status")) {
            verdict.outcome = Verdict::Failed;
        } else if (fault == QLatin1String("silent") || fault == QLatin1String("badsum")
                   || (datagrams && fault == QLatin1String("split"))) {
            if (++unusable == 2)
                verdict.outcome = Verdict::Failed;
        } else {
            ++completed;
            unusable = 0;
        }
    }
    if (completed == commands)
        verdict.outcome = Verdict::Completed;
    return verdict;
}

} // namespace

class TestQuvraSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void randomActionsLeaveNothingBehind();

private:
    CKx9Manager *manager() const { return m_window->findChild<CKx9Manager *>(); }
    // Gives the action's inputs new values and tells how many commands it will send.
    int prepare(int action);
    QVariantList randomTypes();
    void runAction(int index, const QString &transport, int action);

    QRandomGenerator m_random;
    SignController m_controller;
    std::unique_ptr<CQuvraWindow> m_window;
    std::unique_ptr<ActionCompletions> m_completions;
    QHash<int, int> m_outcomes;
};

void TestQuvraSoak::initTestCase()
{
    const quint32 seed = soakSeed();
    m_random.seed(seed);
    QVERIFY(m_controller.start(QStringLiteral("serial"), {QStringLiteral("--fault"), QStringLiteral("random"),
                                                          QStringLiteral("--seed"), QString::number(seed)}));

    m_window = std::make_unique<CQuvraWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_completions = std::make_unique<ActionCompletions>(manager());
}

void TestQuvraSoak::cleanupTestCase()
{
    m_window.reset();
    m_completions.reset();
}

QVariantList TestQuvraSoak::randomTypes()
{
    QVariantList types;
    for (int line = 0; line < 8; ++line)
        types << m_random.bounded(8);
    return types;
}

int TestQuvraSoak::prepare(int action)
{
    switch (action) {
    case Values: {
        QVariantList names;
        QVariantList prices;
        for (int line = 0; line < 8; ++line) {
            names << (m_random.bounded(4) == 0 ? QStringLiteral("Линия %1").arg(line + 1) : QString());
            const int whole = m_random.bounded(100);
            const int cents = m_random.bounded(100);
            prices << QStringLiteral("%1.%2").arg(whole).arg(cents, 2, 10, QLatin1Char('0'));
        }
        m_window->setProperty("petrolTypes", randomTypes());
        m_window->setProperty("petrolNames", names);
        m_window->setProperty("petrolValues", prices);
        m_window->setProperty("petrolTemperature", -m_random.bounded(100));
        return 19;
    }
    case Mode: {
        static const int modes[] = {0x80, 0x00, 0x01, 0x02, 0x03, 0x20, 0x21, 0x22, 0x23};
        const int flags = (m_random.bounded(2) ? 0x04 : 0) | (m_random.bounded(2) ? 0x10 : 0);
        m_window->setProperty("brightnessMode", modes[m_random.bounded(int(std::size(modes)))] | flags);
        m_window->setProperty("brightnessLevel", m_random.bounded(16));
        m_window->setProperty("effectType", m_random.bounded(8));
        m_window->setProperty("effectPeriod", m_random.bounded(100));
        m_window->setProperty("effectSpeed", m_random.bounded(100));
        return 6;
    }
    case Blinking: {
        // About a third of the draws hold no line of the blinking type: an empty queue.
        const QVariantList types = randomTypes();
        m_window->setProperty("petrolTypes", types);
        m_window->setProperty("effectBlinking", m_random.bounded(100));
        return int(types.count(7));
    }
    case Function: {
        const QString digits = QString::number(m_random.bounded(1000000));
        m_window->setProperty("panelSerial", digits.left(m_random.bounded(7)));
        m_window->setProperty("panelFunction", m_random.bounded(9));
        return 1;
    }
    case Clock:
        break;
    }
    return 1;
}

void TestQuvraSoak::runAction(int index, const QString &transport, int action)
{
    const QString where = QStringLiteral("action %1 (%2 over %3)").arg(index).arg(actions[action].button, transport);
    m_window->setConnectionInfo(m_controller.connection(transport));
    const int commands = prepare(action);
    m_controller.sim.clearLog();
    // The status bar announces only a change: the same outcome twice in a row would go unseen.
    m_window->statusBar()->clearMessage();
    QSignalSpy status(m_window->statusBar(), &QStatusBar::messageChanged);

    clickButton(m_window.get(), actions[action].button);
    QVERIFY2(m_completions->actions() == index + 1, qPrintable(where));
    QTRY_VERIFY2_WITH_TIMEOUT(!m_completions->results(index).isEmpty(), qPrintable(where), actionWaitMs);
    const int result = m_completions->results(index).constFirst();
    const bool completed = result == CAbstractRequest::Completed;
    QVERIFY2(completed || result == CAbstractRequest::Failed, qPrintable(where));
    ++m_outcomes[commands == 0 ? -1 : result];

    // An empty queue ends inside the click, and its outcome stays in place of the sending text.
    QStringList texts = {actions[action].sending, completed ? actions[action].success : QStringLiteral("Нет ответа")};
    if (commands == 0)
        texts.removeFirst();
    const QString shown = statusTexts(status).join(QLatin1Char('|'));
    QVERIFY2(statusTexts(status) == texts, qPrintable(where + QLatin1Char(' ') + shown));

    QTRY_VERIFY2(!managerDevice(manager())->isOpen(), qPrintable(where));
    QTRY_VERIFY2(managerIsIdle(manager()), qPrintable(where));

    // Every frame of the action was logged before its answer went out, but the log may still be
    // catching up with the last unanswered one.
    Verdict verdict;
    const bool decided = QTest::qWaitFor(
            [&] {
                verdict = judge(m_controller.sim.commands(), commands, transport == QLatin1String("udp"));
                return verdict.outcome != Verdict::Undecided;
            },
            3000);
    QVERIFY2(decided, qPrintable(where));
    QVERIFY2(verdict.outcome != Verdict::Wrong, qPrintable(where + QLatin1Char(' ') + verdict.reason));
    QVERIFY2((verdict.outcome == Verdict::Completed) == completed, qPrintable(where));
}

void TestQuvraSoak::randomActionsLeaveNothingBehind()
{
    const int count = soakActions();
    QElapsedTimer clock;
    clock.start();
    QHash<QString, int> perTransport;
    int descriptorsAfterFirst = 0;
    for (int index = 0; index < count; ++index) {
        const QString transport = transports.at(m_random.bounded(int(transports.size())));
        ++perTransport[transport];
        runAction(index, transport, m_random.bounded(int(ActionCount)));
        if (QTest::currentTestFailed())
            return;
        if (index == 0)
            descriptorsAfterFirst = openFileDescriptors();
    }

    // Nothing that came late ended an action a second time.
    for (int index = 0; index < count; ++index)
        QVERIFY2(m_completions->results(index).size() == 1, qPrintable(QString::number(index)));
    QCOMPARE(m_completions->actions(), count);
    QVERIFY(managerIsIdle(manager()));
    QVERIFY(!managerDevice(manager())->isOpen());
    QCOMPARE(manager()->findChildren<QIODevice *>().size(), 1);
    const int descriptors = openFileDescriptors();
    const QString growth = QStringLiteral("%1 after the first action, %2 now").arg(descriptorsAfterFirst).arg(descriptors);
    QVERIFY2(descriptors <= descriptorsAfterFirst + 2, qPrintable(growth));

    qInfo("soak: %d actions (%d completed, %d failed, %d empty) over tcp %d, udp %d, serial %d in %lld s; "
          "open descriptors %d after the first action, %d at the end; seed %u",
          count, m_outcomes.value(CAbstractRequest::Completed), m_outcomes.value(CAbstractRequest::Failed),
          m_outcomes.value(-1), perTransport.value(QStringLiteral("tcp")), perTransport.value(QStringLiteral("udp")),
          perTransport.value(QStringLiteral("serial")), clock.elapsed() / 1000, descriptorsAfterFirst, descriptors,
          soakSeed());
}

int main(int argc, char **argv)
{
    // Before the application object: the settings and the temp folder are the test's own.
    const TestEnvironment environment;
    // A long soak outlasts the toolkit's five minutes for one test function; an action takes
    // well under a second on average.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMax(300000, soakActions() * 2000)));
    COmnarApplication application(QStringLiteral("Quvra"), argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestQuvraSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quvrasoak.moc"
