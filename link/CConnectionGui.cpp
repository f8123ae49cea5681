/*
 * Builds the connection editor on its parent widget: a tab widget with one page per link kind,
 * each page tagged with its kind in a dynamic property, and the device-address row below the tabs.
 * No value is cached, so every getter reads its widget afresh and every setter writes it at once.
 * connectionInfo() and setConnectionInfo() go through the single fields in turn. The dialog
 * appends its buttons to the same layout, below the editor.
 */
#include "CConnectionGui.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTabWidget>

// Name of the dynamic property in which each page keeps its link kind; type() and setType() both
// look it up.
static const char pageTypeProperty[] = "type";

// A fixed vertical policy keeps the fields at their own height when the page is taller than its
// rows.
static QSizePolicy fieldSizePolicy()
{
    return QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The range 0..65535 covers every port number, and the spin starts at 5000.
static QSpinBox *newPortSpin(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(0, 65535);
    spin->setSizePolicy(fieldSizePolicy());
    spin->setValue(5000);
    return spin;
}

// Text that is no address yields a null QHostAddress, for which createDevice() gives no device for
// TCP or UDP.
static QHostAddress addressFromText(const QLineEdit *edit)
{
    return QHostAddress(edit->text());
}

CConnectionGui::CConnectionGui(QWidget *parent)
    : QVBoxLayout(parent)
{
    tabWidget = new QTabWidget(parent);
    addWidget(tabWidget, 0);
    buildSerialPage();
    // The member pointers are passed by reference and filled here, so they are set before any
    // getter runs. The tabs end up in the order serial, TCP, UDP.
    buildNetworkPage(CConnectionInfo::Tcp, QStringLiteral("TCP"), tcpAddressEdit, tcpPortSpin);
    buildNetworkPage(CConnectionInfo::Udp, QStringLiteral("UDP"), udpAddressEdit, udpPortSpin);
    buildTargetRow(parent);
}

CConnectionGui::~CConnectionGui() = default;

QWidget *CConnectionGui::addPage(int type, const QString &title)
{
    auto *page = new QWidget(tabWidget);
    page->setProperty(pageTypeProperty, type);
    tabWidget->addTab(page, title);
    return page;
}

void CConnectionGui::buildSerialPage()
{
    const QString title = QStringLiteral("COM порт");
    QWidget *page = addPage(CConnectionInfo::Serial, title);
    auto *form = new QFormLayout(page);

    // The list shows the ports present when the editor is built; it is not refreshed later.
    serialNameCombo = new QComboBox(page);
    serialNameCombo->setSizePolicy(fieldSizePolicy());
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        serialNameCombo->addItem(port.portName());
    // With no ports present the combo stays empty, and serialName() then returns empty text.
    serialNameCombo->setCurrentIndex(0);
    form->addRow(title, serialNameCombo);

    serialRateCombo = new QComboBox(page);
    serialRateCombo->setEditable(true);
    serialRateCombo->setSizePolicy(fieldSizePolicy());
    const QList<qint32> rates = QSerialPortInfo::standardBaudRates();
    for (qint32 rate : rates)
        serialRateCombo->addItem(QString::number(rate), rate);
    // The edit text is set even when 9600 is not among the listed rates; serialRate() reads only
    // this text.
    serialRateCombo->setEditText(QStringLiteral("9600"));
    form->addRow(QStringLiteral("Скорость"), serialRateCombo);
}

void CConnectionGui::buildNetworkPage(int type, const QString &title, QLineEdit *&addressEdit,
                                      QSpinBox *&portSpin)
{
    QWidget *page = addPage(type, title);
    auto *form = new QFormLayout(page);

    addressEdit = new QLineEdit(QStringLiteral("192.168.0.222"), page);
    addressEdit->setSizePolicy(fieldSizePolicy());
    form->addRow(QStringLiteral("IP адрес"), addressEdit);

    portSpin = newPortSpin(page);
    form->addRow(QStringLiteral("Порт"), portSpin);
}

void CConnectionGui::buildTargetRow(QWidget *parent)
{
    auto *form = new QFormLayout;
    addLayout(form, 0);
    targetSpin = new QSpinBox(parent);
    targetSpin->setRange(0, 255);
    form->addRow(QStringLiteral("Адрес устройства"), targetSpin);
}

int CConnectionGui::type() const
{
    const QWidget *page = tabWidget->currentWidget();
    // Without a current page the kind is None; a page lacking the property would read as 0.
    return page ? page->property(pageTypeProperty).toInt() : CConnectionInfo::None;
}

void CConnectionGui::setType(int type)
{
    // A kind that no page carries leaves the current page as it was.
    for (int index = 0; index < tabWidget->count(); ++index) {
        if (tabWidget->widget(index)->property(pageTypeProperty).toInt() == type) {
            tabWidget->setCurrentIndex(index);
            return;
        }
    }
}

int CConnectionGui::target() const
{
    return targetSpin->value();
}

void CConnectionGui::setTarget(int target)
{
    targetSpin->setValue(target);
}

QString CConnectionGui::serialName() const
{
    return serialNameCombo->currentText();
}

void CConnectionGui::setSerialName(const QString &serialName)
{
    // findText() gives -1 for a name that is not listed, which clears the selection, so
    // serialName() then returns empty text.
    serialNameCombo->setCurrentIndex(
            serialNameCombo->findText(serialName, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

int CConnectionGui::serialRate() const
{
    // Text that is not a decimal number gives 0; for example "115200" gives 115200 and "fast"
    // gives 0.
    return serialRateCombo->currentText().toInt(nullptr, 10);
}

void CConnectionGui::setSerialRate(int serialRate)
{
    serialRateCombo->setEditText(QString::number(serialRate));
}

QHostAddress CConnectionGui::hostAddress() const
{
    // Only the UDP page is read while it is current; with the serial or TCP page current, the TCP
    // page's values are returned.
    return type() == CConnectionInfo::Udp ? udpAddress() : tcpAddress();
}

void CConnectionGui::setHostAddress(const QHostAddress &hostAddress)
{
    // Both pages get the value, so switching tabs afterwards still shows it.
    setTcpAddress(hostAddress);
    setUdpAddress(hostAddress);
}

int CConnectionGui::hostPort() const
{
    return type() == CConnectionInfo::Udp ? udpPort() : tcpPort();
}

void CConnectionGui::setHostPort(int hostPort)
{
    // The spin clamps a value outside its range, so 70000 becomes 65535.
    setTcpPort(hostPort);
    setUdpPort(hostPort);
}

QHostAddress CConnectionGui::tcpAddress() const
{
    return addressFromText(tcpAddressEdit);
}

void CConnectionGui::setTcpAddress(const QHostAddress &tcpAddress)
{
    tcpAddressEdit->setText(tcpAddress.toString());
}

int CConnectionGui::tcpPort() const
{
    return tcpPortSpin->value();
}

void CConnectionGui::setTcpPort(int tcpPort)
{
    tcpPortSpin->setValue(tcpPort);
}

QHostAddress CConnectionGui::udpAddress() const
{
    return addressFromText(udpAddressEdit);
}

void CConnectionGui::setUdpAddress(const QHostAddress &udpAddress)
{
    udpAddressEdit->setText(udpAddress.toString());
}

int CConnectionGui::udpPort() const
{
    return udpPortSpin->value();
}

void CConnectionGui::setUdpPort(int udpPort)
{
    udpPortSpin->setValue(udpPort);
}

CConnectionInfo CConnectionGui::connectionInfo() const
{
    CConnectionInfo info;
    info.setType(type());
    info.setTarget(target());
    info.setSerialName(serialName());
    info.setSerialRate(serialRate());
    info.setHostAddress(hostAddress());
    info.setHostPort(hostPort());
    return info;
}

void CConnectionGui::setConnectionInfo(const CConnectionInfo &info)
{
    setType(info.type());
    setTarget(info.target());
    setSerialName(info.serialName());
    setSerialRate(info.serialRate());
    setHostAddress(info.hostAddress());
    setHostPort(info.hostPort());
}

// The editor, built in the initializer list, becomes the dialog's layout before the buttons exist.
CConnectionDialog::CConnectionDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , connectionGui(new CConnectionGui(this))
{
    auto *buttons = new QDialogButtonBox(Qt::Horizontal, this);
    buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, SIGNAL(accepted()), this, SLOT(accept()));
    connect(buttons, SIGNAL(rejected()), this, SLOT(reject()));
    // The buttons join the editor's layout, below the device-address row.
    connectionGui->addWidget(buttons, 0);
}

CConnectionDialog::~CConnectionDialog() = default;

CConnectionGui *CConnectionDialog::gui() const
{
    return connectionGui;
}

CConnectionInfo CConnectionDialog::connectionInfo() const
{
    // The widgets are read at call time, so the result reflects what they hold after exec() has
    // returned.
    return connectionGui->connectionInfo();
}
