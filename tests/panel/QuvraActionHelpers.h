#ifndef QUVRAACTIONHELPERS_H
#define QUVRAACTIONHELPERS_H

#include "CAbstractRequest.h"
#include "CConnectionInfo.h"
#include "CKx9Manager.h"
#include "CQuvraWindow.h"
#include "Kx9SimProcess.h"
#include "QuvraWindowProbe.h"
#include "SocatPair.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Helpers of the tests that drive the window's actions against the simulator.

using Frames = QList<QByteArray>;

// A whole number from the environment, the fallback when the variable holds none.
inline quint32 environmentNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// The simulator as the sign's controller, reached over one transport.
class SignController
{
public:
    static constexpr int deviceAddress = 42;

    bool start(const QString &transport, const QStringList &options = {})
    {
        m_transport = transport;
        if (transport == QLatin1String("serial") && !m_socat.start())
            return false;
        return startSimulator(options);
    }

    // Another controller in place of this one, on the same serial line.
    bool restart(const QStringList &options = {})
    {
        sim.stop();
        return startSimulator(options);
    }

    // The link goes away under the program: the serial line itself, or the controller at the
    // far end of a TCP or UDP link.
    void cutLink()
    {
        if (m_transport == QLatin1String("serial"))
            m_socat.stop();
        else
            sim.stop();
    }

    // A serial line under the same name again after cutLink(), with a new controller on it.
    bool restoreLink(const QStringList &options = {})
    {
        return m_socat.start() && restart(options);
    }

    // Each frame the controller received, as command letter and data.
    Frames received() const
    {
        Frames frames;
        for (const QJsonObject &command : sim.commands())
            frames << (command.value(QLatin1String("command")).toString()
                       + command.value(QLatin1String("data")).toString()).toLatin1();
        return frames;
    }

    // The simulator answers on TCP and UDP as well: a serial controller is reached over each.
    CConnectionInfo connection(const QString &transport) const
    {
        CConnectionInfo connection;
        connection.setTarget(deviceAddress);
        if (transport == QLatin1String("serial")) {
            connection.setType(CConnectionInfo::Serial);
            connection.setSerialName(m_socat.programEnd());
            connection.setSerialRate(9600);
        } else {
            const bool tcp = transport == QLatin1String("tcp");
            connection.setType(tcp ? CConnectionInfo::Tcp : CConnectionInfo::Udp);
            connection.setHostAddress(QHostAddress(QHostAddress::LocalHost));
            connection.setHostPort(tcp ? sim.tcpPort() : sim.udpPort());
        }
        return connection;
    }

    Kx9SimProcess sim;
    // The connection over the controller's own transport.
    CConnectionInfo info;

private:
    bool startSimulator(const QStringList &options)
    {
        QStringList args = options;
        if (m_transport == QLatin1String("serial"))
            args << QStringLiteral("--serial") << m_socat.simulatorEnd();
        if (!sim.start(args))
            return false;
        info = connection(m_transport);
        return true;
    }

    QString m_transport;
    SocatPair m_socat;
};

// A new control window on the given connection, shown and exposed; null when it never was.
inline CQuvraWindow *showNewWindow(std::unique_ptr<CQuvraWindow> &window, const CConnectionInfo &connection)
{
    window = std::make_unique<CQuvraWindow>();
    window->setConnectionInfo(connection);
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) ? window.get() : nullptr;
}

inline QStringList statusTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// Clicks the button as the operator does: on its page, once that page is shown.
inline void clickButton(CQuvraWindow *window, const QString &buttonText)
{
    const QuvraWindowProbe probe(window);
    QPushButton *button = probe.button(buttonText);
    QVERIFY2(button, qPrintable(buttonText));
    probe.activate(probe.pageOf(button));
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The device the manager opened last; it keeps it, closed, until the next opening, and releases it
// with deleteLater() then.
inline QIODevice *managerDevice(const CKx9Manager *manager)
{
    const QList<QIODevice *> devices = manager->findChildren<QIODevice *>(QString(), Qt::FindDirectChildrenOnly);
    return devices.isEmpty() ? nullptr : devices.last();
}

// Releases what was dropped; then only what is still running or waiting is left.
inline bool managerIsIdle(CKx9Manager *manager)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return manager->isEmpty() && manager->findChildren<CAbstractRequest *>().isEmpty();
}

// Every action handed to the manager, in order, with each done(int) that it emitted. It watches
// the manager's new children, so that it also sees an action that ends inside the click.
class ActionCompletions : public QObject
{
public:
    explicit ActionCompletions(CKx9Manager *manager) : m_manager(manager) { manager->installEventFilter(this); }

    int actions() const { return m_actions.size(); }
    QList<int> results(int action) const { return m_actions.value(action).results; }
    // The manager ran the action: it left its idle state. One that never ran was dropped.
    bool started(int action) const { return m_actions.value(action).started; }
    bool released(int action) const { return m_actions.value(action).released; }
    // It came to an idle manager, which opens the device for it: dropped, it found no connection.
    bool cameToIdleManager(int action) const { return m_actions.value(action).cameToIdleManager; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // A child still being constructed (the manager's new device) is no request yet.
            auto *request = qobject_cast<CAbstractRequest *>(static_cast<QChildEvent *>(event)->child());
            if (request)
                watch(request);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Action
    {
        QList<int> results;
        bool started = false;
        bool released = false;
        bool cameToIdleManager = false;
    };

    void watch(CAbstractRequest *request)
    {
        const int action = m_actions.size();
        Action record;
        // The manager takes the action as its child before it lists it.
        record.cameToIdleManager = m_manager->isEmpty();
        m_actions.append(record);
        connect(request, &CAbstractRequest::done, this, [this, action](int state) {
            m_actions[action].results.append(state);
        });
        connect(request, &CAbstractRequest::stateChanged, this, [this, action](int state) {
            if (state != CAbstractRequest::Idle)
                m_actions[action].started = true;
        });
        connect(request, &QObject::destroyed, this, [this, action] { m_actions[action].released = true; });
    }

    CKx9Manager *m_manager;
    QList<Action> m_actions;
};

#endif // QUVRAACTIONHELPERS_H
