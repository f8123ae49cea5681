/*
 * Builds the connection dialog, finds its widgets by tab title and form row label, and drives them
 * with simulated clicks and keystrokes, the way an operator would. Each dialog result is compared
 * as the text from fields(), so a null port name and an empty one count as the same. Modal runs go
 * through execWith(): the operator's steps are queued to run once the dialog's event loop starts,
 * and a second timer ends the dialog if those steps never do. Some rows expect that no port named
 * COM4 is present on the machine; others depend on which serial ports exist.
 */
#include "CConnectionGui.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// The fields as the operator sees them; a null and an empty port name both read as no port.
QString fields(const CConnectionInfo &info)
{
    // Each of the six fields goes through its text form. A null QHostAddress prints as an empty
    // string, just like a null or empty port name, so those cases compare equal.
    return QStringLiteral("type %1, target %2, name \"%3\", rate %4, host \"%5\", port %6")
            .arg(QString::number(info.type()), QString::number(info.target()), info.serialName(),
                 QString::number(info.serialRate()), info.hostAddress().toString(),
                 QString::number(info.hostPort()));
}

// Sets each field through its own setter. QHostAddress(host) stays null for an empty string or a
// host name such as "sign.local", which is how the rows below say "no address".
CConnectionInfo makeInfo(int type, int target, const QString &name, int rate, const QString &host, int port)
{
    CConnectionInfo info;
    info.setType(type);
    info.setTarget(target);
    info.setSerialName(name);
    info.setSerialRate(rate);
    info.setHostAddress(QHostAddress(host));
    info.setHostPort(port);
    return info;
}

// Takes the first QTabWidget found among the dialog's children; every helper below assumes the
// dialog has only one.
QTabWidget *tabsOf(const QDialog &dialog)
{
    return dialog.findChild<QTabWidget *>();
}

// Matches the exact tab text, such as "TCP", and returns that page's layout as a form. Returns
// null if no tab has that title or the page's layout is not a QFormLayout.
QFormLayout *formOfPage(const QDialog &dialog, const QString &title)
{
    QTabWidget *tabs = tabsOf(dialog);
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == title)
            return qobject_cast<QFormLayout *>(tabs->widget(index)->layout());
    }
    return nullptr;
}

// Item 1 of the dialog's layout is the form below the tabs; dialogFrame checks this order of tabs,
// form, then buttons.
QFormLayout *formBelowTabs(const QDialog &dialog)
{
    return qobject_cast<QFormLayout *>(dialog.layout()->itemAt(1)->layout());
}

// Expects a QLabel in the label role of every row.
QStringList rowLabels(const QFormLayout *form)
{
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row)
        labels << qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    return labels;
}

// Returns the field widget of the first row whose label text matches exactly, or null when no row
// matches.
QWidget *rowField(const QFormLayout *form, const QString &label)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        auto *labelWidget = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        if (labelWidget && labelWidget->text() == label)
            return form->itemAt(row, QFormLayout::FieldRole)->widget();
    }
    return nullptr;
}

// "TCP/Порт" names a row of a page, "Адрес устройства" the row below the tabs.
QWidget *field(const QDialog &dialog, const QString &path)
{
    // Splits at the first slash: "TCP/Порт" gives the page "TCP" and the row "Порт", and "COM
    // порт/COM порт" gives the page "COM порт" and its row of the same name.
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return rowField(formBelowTabs(dialog), path);
    const QFormLayout *form = formOfPage(dialog, path.left(slash));
    // If the page title is unknown, this returns null without searching any row.
    return form ? rowField(form, path.mid(slash + 1)) : nullptr;
}

QLineEdit *addressEdit(const QDialog &dialog, const QString &page)
{
    return qobject_cast<QLineEdit *>(field(dialog, page + QStringLiteral("/IP адрес")));
}

// qobject_cast gives null when the row exists but holds another kind of widget, so a wrong path
// shows up as a null pointer, not as the wrong widget.
QSpinBox *spinBox(const QDialog &dialog, const QString &path)
{
    return qobject_cast<QSpinBox *>(field(dialog, path));
}

QComboBox *comboBox(const QDialog &dialog, const QString &path)
{
    return qobject_cast<QComboBox *>(field(dialog, path));
}

// The click lands at the centre of the tab's rectangle, so the tab bar changes the current page
// just as a real click would.
void clickTab(const QDialog &dialog, const QString &title)
{
    QTabWidget *tabs = tabsOf(dialog);
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == title) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                              tabs->tabBar()->tabRect(index).center());
            return;
        }
    }
    // QFAIL records the failure with the missing title and returns from this helper only; the
    // caller's remaining steps still run.
    QFAIL(qPrintable(title));
}

// Replaces the text of a field by typing, as an operator does after selecting it all.
void typeInto(QWidget *target, const QString &text)
{
    // On failure, QVERIFY returns from this helper, so nothing is typed.
    QVERIFY(target);
    // An editable combo box takes keys through its line edit, so typing is sent there.
    if (auto *combo = qobject_cast<QComboBox *>(target)) {
        QVERIFY(combo->isEditable());
        target = combo->lineEdit();
    }
    // Selecting all first makes the typed text replace the old value. For example, a port of 6000
    // with "7000" typed becomes 7000, not the digits appended after 6000.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QSpinBox *>(target))
        spin->selectAll();
    QTest::keyClicks(target, text);
}

// Each step is "tab=<title>" (a click on that tab) or "<row>=<text>" (typing into the row's field).
void operate(const QDialog &dialog, const QStringList &steps)
{
    for (const QString &step : steps) {
        // Splits at the first '=': "UDP/Порт=7000" gives the name "UDP/Порт" and the value "7000".
        const int equals = step.indexOf(QLatin1Char('='));
        const QString name = step.left(equals);
        const QString value = step.mid(equals + 1);
        // "tab" is a reserved name; every other name is a field path as accepted by field().
        if (name == QLatin1String("tab"))
            clickTab(dialog, value);
        else
            typeInto(field(dialog, name), value);
    }
}

QPushButton *button(const QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    // Assumes the dialog holds a single QDialogButtonBox.
    return dialog.findChild<QDialogButtonBox *>()->button(which);
}

// Runs the dialog modally while `input` plays the operator. Should the input fail to end it,
// the dialog ends with -1 instead of blocking the test.
int execWith(QDialog &dialog, const std::function<void()> &input)
{
    // Queued before exec() blocks, so the input runs inside the modal event loop, after the dialog
    // is shown.
    QTimer::singleShot(0, &dialog, input);
    // Both timers are bound to the dialog, so they are dropped when the dialog is destroyed at the
    // end of the test.
    QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(-1); });
    return dialog.exec();
}

} // namespace

// Tests the connection dialog through its widgets and through the CConnectionGui layout that gui()
// returns: the default state, how a preset is shown, what accept and reject hand back, how the
// type chooses the page, and the meta-object surface of the GUI classes.
class tst_ConnectionDialog : public QObject
{
    Q_OBJECT

private slots:
    void editorAfterConstruction();
    void dialogFrame();
    void presetShows_data();
    void presetShows();
    void acceptReturnsTheEditedConnection_data();
    void acceptReturnsTheEditedConnection();
    void presentPortIsSelected_data();
    void presentPortIsSelected();
    void rejectKeepsTheCallersConnection_data();
    void rejectKeepsTheCallersConnection();
    void typeSelectsThePage();
    void addressPropertiesThroughTheMetaObject();
    void emptyClasses();

private:
    // Parent of every dialog under test. It is never shown; dialogFrame checks that the dialog
    // keeps it as its parent.
    QWidget m_window;
};

// Checks the state right after construction: three pages, default host fields, the device address
// range, the present serial ports, the standard rates, and the connection these defaults produce.
void tst_ConnectionDialog::editorAfterConstruction()
{
    CConnectionDialog dialog(&m_window);

    QTabWidget *tabs = tabsOf(dialog);
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    const QStringList titles = {QStringLiteral("COM порт"), QStringLiteral("TCP"), QStringLiteral("UDP")};
    for (int index = 0; index < tabs->count(); ++index) {
        QCOMPARE(tabs->tabText(index), titles.at(index));
        // Each page carries a "type" property equal to its index plus one: COM порт 1, TCP 2, UDP
        // 3.
        QCOMPARE(tabs->widget(index)->property("type"), QVariant(index + 1));
    }
    QCOMPARE(rowLabels(formOfPage(dialog, titles.at(0))), QStringList({QStringLiteral("COM порт"), QStringLiteral("Скорость")}));
    for (const QString &title : {titles.at(1), titles.at(2)}) {
        QCOMPARE(rowLabels(formOfPage(dialog, title)), QStringList({QStringLiteral("IP адрес"), QStringLiteral("Порт")}));
        QCOMPARE(addressEdit(dialog, title)->text(), QStringLiteral("192.168.0.222"));
        QSpinBox *port = spinBox(dialog, title + QStringLiteral("/Порт"));
        QCOMPARE(port->value(), 5000);
        QCOMPARE(port->minimum(), 0);
        QCOMPARE(port->maximum(), 65535);
    }
    QCOMPARE(rowLabels(formBelowTabs(dialog)), QStringList(QStringLiteral("Адрес устройства")));
    QSpinBox *target = spinBox(dialog, QStringLiteral("Адрес устройства"));
    QCOMPARE(target->value(), 0);
    QCOMPARE(target->minimum(), 0);
    QCOMPARE(target->maximum(), 255);
    // The device address box belongs to the dialog itself, not to one of the pages.
    QCOMPARE(target->parent(), &dialog);

    QComboBox *ports = comboBox(dialog, QStringLiteral("COM порт/COM порт"));
    QVERIFY(!ports->isEditable());
    QStringList present;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        present << port.portName();
    QStringList listed;
    for (int index = 0; index < ports->count(); ++index)
        listed << ports->itemText(index);
    QCOMPARE(listed, present);
    // No port is selected only when the machine has no serial port at all.
    QCOMPARE(ports->currentIndex(), present.isEmpty() ? -1 : 0);

    QComboBox *rates = comboBox(dialog, QStringLiteral("COM порт/Скорость"));
    QVERIFY(rates->isEditable());
    const QList<qint32> standardRates = QSerialPortInfo::standardBaudRates();
    QCOMPARE(rates->count(), standardRates.size());
    for (int index = 0; index < rates->count(); ++index) {
        QCOMPARE(rates->itemText(index), QString::number(standardRates.at(index)));
        // Each rate item keeps the rate as its data, as well as its text.
        QCOMPARE(rates->itemData(index), QVariant(standardRates.at(index)));
    }
    QCOMPARE(rates->currentText(), QStringLiteral("9600"));

    const QSizePolicy fieldPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (QWidget *widget : {static_cast<QWidget *>(ports), static_cast<QWidget *>(rates),
                            field(dialog, QStringLiteral("TCP/IP адрес")), field(dialog, QStringLiteral("TCP/Порт")),
                            field(dialog, QStringLiteral("UDP/IP адрес")), field(dialog, QStringLiteral("UDP/Порт"))})
        QCOMPARE(widget->sizePolicy(), fieldPolicy);
    // The device address keeps the default spin box size policy, unlike the fields on the pages.
    QCOMPARE(target->sizePolicy(), QSpinBox().sizePolicy());

    // present.value(0) is a null string when no port exists, which fields() prints the same as an
    // empty name.
    QCOMPARE(fields(dialog.connectionInfo()),
             fields(makeInfo(CConnectionInfo::Serial, 0, present.value(0), 9600, QStringLiteral("192.168.0.222"), 5000)));
}

void tst_ConnectionDialog::dialogFrame()
{
    CConnectionDialog dialog(&m_window);

    QCOMPARE(dialog.parentWidget(), &m_window);
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowTitleHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(dialog.windowTitle().isEmpty());
    // gui() is the dialog's own top-level layout.
    QCOMPARE(dialog.layout(), dialog.gui());

    // Top to bottom: the tabs, the device address row, the buttons.
    QCOMPARE(dialog.gui()->count(), 3);
    QCOMPARE(dialog.gui()->itemAt(0)->widget(), tabsOf(dialog));
    QVERIFY(formBelowTabs(dialog));
    auto *buttons = qobject_cast<QDialogButtonBox *>(dialog.gui()->itemAt(2)->widget());
    QVERIFY(buttons);
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    // Only the Cancel text is fixed; the OK text only has to be non-empty.
    QVERIFY(!buttons->button(QDialogButtonBox::Ok)->text().isEmpty());
}

void tst_ConnectionDialog::presetShows_data()
{
    QTest::addColumn<CConnectionInfo>("preset");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("target");

    QTest::newRow("udp on the udp page, host on both pages")
            << makeInfo(CConnectionInfo::Udp, 12, QString(), 0, QStringLiteral("10.0.0.7"), 6000)
            << QStringLiteral("UDP") << QStringLiteral("10.0.0.7") << 6000 << 12;
    QTest::newRow("serial still fills both host pages")
            << makeInfo(CConnectionInfo::Serial, 1, QStringLiteral("COM4"), 9600, QStringLiteral("192.168.1.5"), 500)
            << QStringLiteral("COM порт") << QStringLiteral("192.168.1.5") << 500 << 1;
    // A default connection shows an empty address and port 0 on both host pages.
    QTest::newRow("no link stays on the first page") << CConnectionInfo()
            << QStringLiteral("COM порт") << QString() << 0 << 0;
    // The spin boxes clamp values that are out of range: 300 shows as 255, and 70000 as 65535.
    QTest::newRow("device address 300 shows 255")
            << makeInfo(CConnectionInfo::Tcp, 300, QString(), 0, QStringLiteral("10.0.0.8"), 70000)
            << QStringLiteral("TCP") << QStringLiteral("10.0.0.8") << 65535 << 255;
}

void tst_ConnectionDialog::presetShows()
{
    QFETCH(CConnectionInfo, preset);
    QFETCH(QString, page);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, target);

    CConnectionDialog dialog(&m_window);
    // The preset goes straight into the layout, without running the dialog.
    dialog.gui()->setConnectionInfo(preset);
    QTabWidget *tabs = tabsOf(dialog);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), page);
    for (const QString &title : {QStringLiteral("TCP"), QStringLiteral("UDP")}) {
        QCOMPARE(addressEdit(dialog, title)->text(), address);
        QCOMPARE(spinBox(dialog, title + QStringLiteral("/Порт"))->value(), port);
    }
    QCOMPARE(spinBox(dialog, QStringLiteral("Адрес устройства"))->value(), target);
    // None of the presets names a port that exists here.
    QCOMPARE(comboBox(dialog, QStringLiteral("COM порт/COM порт"))->currentIndex(), -1);
    // The rate box is editable, so a rate that is not in the list still shows as text, for example
    // "0" for the UDP preset.
    QCOMPARE(comboBox(dialog, QStringLiteral("COM порт/Скорость"))->currentText(),
             QString::number(preset.serialRate()));
}

void tst_ConnectionDialog::acceptReturnsTheEditedConnection_data()
{
    QTest::addColumn<CConnectionInfo>("preset");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<CConnectionInfo>("expected");

    const CConnectionInfo udp = makeInfo(CConnectionInfo::Udp, 12, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
    const CConnectionInfo serial =
            makeInfo(CConnectionInfo::Serial, 3, QStringLiteral("COM4"), 9600, QStringLiteral("192.168.0.222"), 500);

    // A default connection comes back as Serial: the COM page is current, and its host and port
    // are empty.
    QTest::newRow("no link comes back as serial") << CConnectionInfo() << QStringList()
            << makeInfo(CConnectionInfo::Serial, 0, QString(), 0, QString(), 0);
    // COM4 is not in the port list here, so the name is lost on the way back.
    QTest::newRow("serial port not present comes back without a name") << serial << QStringList()
            << makeInfo(CConnectionInfo::Serial, 3, QString(), 9600, QStringLiteral("192.168.0.222"), 500);
    QTest::newRow("udp unchanged") << udp << QStringList() << udp;
    QTest::newRow("udp switched to the tcp page") << udp << QStringList(QStringLiteral("tab=TCP"))
            << makeInfo(CConnectionInfo::Tcp, 12, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
    // Edits on a page that is not current at OK are dropped: only the current page's host and port
    // are returned.
    QTest::newRow("udp fields edited, tcp page current")
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QStringLiteral("10.0.0.7"), 6000)
            << QStringList({QStringLiteral("tab=UDP"), QStringLiteral("UDP/IP адрес=10.0.0.9"),
                            QStringLiteral("UDP/Порт=7000"), QStringLiteral("tab=TCP")})
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
    QTest::newRow("udp fields edited, udp page current")
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QStringLiteral("10.0.0.7"), 6000)
            << QStringList({QStringLiteral("tab=UDP"), QStringLiteral("UDP/IP адрес=10.0.0.9"),
                            QStringLiteral("UDP/Порт=7000")})
            << makeInfo(CConnectionInfo::Udp, 0, QString(), 0, QStringLiteral("10.0.0.9"), 7000);
    // A typed rate outside the item list is still read as the rate.
    QTest::newRow("rate not among the items") << serial << QStringList(QStringLiteral("COM порт/Скорость=31250"))
            << makeInfo(CConnectionInfo::Serial, 3, QString(), 31250, QStringLiteral("192.168.0.222"), 500);
    // Text that is not a number reads as rate 0.
    QTest::newRow("rate of letters") << serial << QStringList(QStringLiteral("COM порт/Скорость=abc"))
            << makeInfo(CConnectionInfo::Serial, 3, QString(), 0, QStringLiteral("192.168.0.222"), 500);
    // A host name cannot be parsed as an address, so the result has a null address.
    QTest::newRow("host name instead of an address")
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QStringLiteral("10.0.0.7"), 6000)
            << QStringList(QStringLiteral("TCP/IP адрес=sign.local"))
            << makeInfo(CConnectionInfo::Tcp, 0, QString(), 0, QString(), 6000);
    // The device address comes back clamped to the spin box's maximum of 255.
    QTest::newRow("device address 300 comes back as 255")
            << makeInfo(CConnectionInfo::Udp, 300, QString(), 0, QStringLiteral("10.0.0.7"), 6000) << QStringList()
            << makeInfo(CConnectionInfo::Udp, 255, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
    QTest::newRow("device address typed") << udp << QStringList(QStringLiteral("Адрес устройства=42"))
            << makeInfo(CConnectionInfo::Udp, 42, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
}

void tst_ConnectionDialog::acceptReturnsTheEditedConnection()
{
    QFETCH(CConnectionInfo, preset);
    QFETCH(QStringList, steps);
    QFETCH(CConnectionInfo, expected);

    // Confirms that 31250 is not a standard rate, so the row "rate not among the items" really
    // types a value outside the list.
    QComboBox probe;
    for (qint32 rate : QSerialPortInfo::standardBaudRates())
        probe.addItem(QString::number(rate));
    QCOMPARE(probe.findText(QStringLiteral("31250")), -1);

    CConnectionDialog dialog(&m_window);
    dialog.gui()->setConnectionInfo(preset);
    // The steps run inside exec(); OK is clicked last so the dialog accepts with whatever the
    // steps left in the fields.
    const int result = execWith(dialog, [&dialog, &steps] {
        operate(dialog, steps);
        QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(fields(dialog.connectionInfo()), fields(expected));
}

void tst_ConnectionDialog::presentPortIsSelected_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("first port") << 0;
    // An index of -1 selects the last port that is present.
    QTest::newRow("last port") << -1;
}

void tst_ConnectionDialog::presentPortIsSelected()
{
    QFETCH(int, index);

    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // Without any present port, no name could match an item.
    if (ports.isEmpty())
        QSKIP("no serial port is present on this machine");
    // Picks the first port or the last one, so both ends of the list are covered.
    const QString name = ports.at(index < 0 ? ports.size() - 1 : index).portName();

    CConnectionDialog dialog(&m_window);
    dialog.gui()->setConnectionInfo(makeInfo(CConnectionInfo::Serial, 0, name, 9600, QString(), 0));
    QCOMPARE(comboBox(dialog, QStringLiteral("COM порт/COM порт"))->currentText(), name);
    QCOMPARE(dialog.connectionInfo().serialName(), name);

    // The name has to match exactly, case included.
    dialog.gui()->setSerialName(name.toUpper() == name ? name.toLower() : name.toUpper());
    // With no matching item, the combo box has nothing selected, and the returned name is empty.
    QCOMPARE(comboBox(dialog, QStringLiteral("COM порт/COM порт"))->currentIndex(), -1);
    QVERIFY(dialog.connectionInfo().serialName().isEmpty());
}

void tst_ConnectionDialog::rejectKeepsTheCallersConnection_data()
{
    QTest::addColumn<QString>("how");

    // Each row names one of the three ways the dialog can be rejected.
    QTest::newRow("Отмена") << QStringLiteral("cancel");
    QTest::newRow("Esc") << QStringLiteral("escape");
    QTest::newRow("closing the window") << QStringLiteral("close");
}

void tst_ConnectionDialog::rejectKeepsTheCallersConnection()
{
    QFETCH(QString, how);

    CConnectionInfo current = makeInfo(CConnectionInfo::Udp, 12, QString(), 0, QStringLiteral("10.0.0.7"), 6000);
    const QString before = fields(current);

    // The calling window's use: preset, run, and take the result only when accepted.
    CConnectionDialog dialog(&m_window);
    dialog.gui()->setConnectionInfo(current);
    // The steps change the UDP address and switch to the TCP page before rejecting, so an accepted
    // result would differ from the preset.
    const int result = execWith(dialog, [&dialog, &how] {
        operate(dialog, {QStringLiteral("UDP/IP адрес=10.0.0.9"), QStringLiteral("tab=TCP")});
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        else
            dialog.windowHandle()->close();
    });
    // Takes the dialog's result only when it was accepted, as a calling window does; a reject must
    // leave the connection untouched.
    if (result == QDialog::Accepted)
        current = dialog.connectionInfo();

    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(fields(current), before);
}

// Sets different hosts and ports on the two IP pages, then checks that the type chooses the page
// and that the host fields follow the current page.
void tst_ConnectionDialog::typeSelectsThePage()
{
    CConnectionDialog dialog(&m_window);
    CConnectionGui *gui = dialog.gui();
    gui->setTcpAddress(QHostAddress(QStringLiteral("10.0.0.1")));
    gui->setTcpPort(1001);
    gui->setUdpAddress(QHostAddress(QStringLiteral("10.0.0.2")));
    gui->setUdpPort(1002);

    gui->setType(CConnectionInfo::Udp);
    QCOMPARE(gui->type(), int(CConnectionInfo::Udp));
    QCOMPARE(gui->hostAddress(), QHostAddress(QStringLiteral("10.0.0.2")));
    QCOMPARE(gui->hostPort(), 1002);

    // None, 4 and -1 name no page, so the UDP page stays current.
    for (int unknown : {int(CConnectionInfo::None), 4, -1}) {
        gui->setType(unknown);
        QCOMPARE(gui->type(), int(CConnectionInfo::Udp));
    }

    gui->setType(CConnectionInfo::Serial);
    // While the COM page is current, hostAddress and hostPort report the TCP page's values.
    QCOMPARE(gui->hostAddress(), QHostAddress(QStringLiteral("10.0.0.1")));
    QCOMPARE(gui->hostPort(), 1001);
}

void tst_ConnectionDialog::addressPropertiesThroughTheMetaObject()
{
    const QMetaObject &meta = CConnectionGui::staticMetaObject;
    QCOMPARE(meta.superClass(), &QVBoxLayout::staticMetaObject);
    // An equal count and offset means the class declares no signal, slot or invokable method of
    // its own.
    QCOMPARE(meta.methodCount(), meta.methodOffset());
    QStringList names;
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const QMetaProperty property = meta.property(index);
        // Every property of the class itself is stored, writable, and has no notify signal.
        QVERIFY(property.isStored() && property.isWritable() && !property.hasNotifySignal());
        names << QLatin1String(property.name());
    }
    QCOMPARE(names.join(QLatin1Char(' ')),
             QStringLiteral("type target serialName serialRate hostAddress hostPort tcpAddress tcpPort udpAddress udpPort"));

    CConnectionDialog dialog(&m_window);
    CConnectionGui *gui = dialog.gui();
    // The COM page is current after construction, so writing hostAddress lands on the TCP page, as
    // the next lines check.
    QVERIFY(gui->setProperty("hostAddress", QVariant::fromValue(QHostAddress(QStringLiteral("10.1.2.3")))));
    QVERIFY(gui->setProperty("udpAddress", QVariant::fromValue(QHostAddress(QStringLiteral("::1")))));
    const QVariant tcp = gui->property("tcpAddress");
    QCOMPARE(tcp.typeName(), "QHostAddress");
    QCOMPARE(tcp.value<QHostAddress>(), QHostAddress(QStringLiteral("10.1.2.3")));
    // The text "::1" parses to the same address as LocalHostIPv6.
    QCOMPARE(gui->property("udpAddress").value<QHostAddress>(), QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(addressEdit(dialog, QStringLiteral("UDP"))->text(), QStringLiteral("::1"));
}

// Both classes add nothing to their meta-objects beyond their class name and base class.
void tst_ConnectionDialog::emptyClasses()
{
    for (const QMetaObject *meta : {&CConnectionWidget::staticMetaObject, &CConnectionGroup::staticMetaObject}) {
        QCOMPARE(meta->methodCount(), meta->methodOffset());
        QCOMPARE(meta->propertyCount(), meta->propertyOffset());
        QCOMPARE(meta->classInfoCount(), meta->classInfoOffset());
        QCOMPARE(meta->enumeratorCount(), meta->enumeratorOffset());
    }
    QCOMPARE(CConnectionWidget::staticMetaObject.className(), "CConnectionWidget");
    QCOMPARE(CConnectionWidget::staticMetaObject.superClass(), &QWidget::staticMetaObject);
    QCOMPARE(CConnectionGroup::staticMetaObject.className(), "CConnectionGroup");
    QCOMPARE(CConnectionGroup::staticMetaObject.superClass(), &QGroupBox::staticMetaObject);
}

// QTEST_MAIN provides main(), which creates the application object and runs every private slot
// above as a test.
QTEST_MAIN(tst_ConnectionDialog)
#include "tst_connectiondialog.moc"
