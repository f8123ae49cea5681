#ifndef CCONNECTIONGUI_H
#define CCONNECTIONGUI_H

#include <QDialog>
#include <QGroupBox>
#include <QHostAddress>
#include <QVBoxLayout>
#include <QWidget>

#include "CConnectionInfo.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

// The connection editor: a page per link kind (serial port, TCP, UDP) and the device address
// below them, built on the widget it is installed on. The current page decides the link kind.
// It validates nothing, keeps no copy of what it was given and emits nothing.
class CConnectionGui : public QVBoxLayout
{
    Q_OBJECT
    Q_PROPERTY(int type READ type WRITE setType)
    Q_PROPERTY(int target READ target WRITE setTarget)
    Q_PROPERTY(QString serialName READ serialName WRITE setSerialName)
    Q_PROPERTY(int serialRate READ serialRate WRITE setSerialRate)
    Q_PROPERTY(QHostAddress hostAddress READ hostAddress WRITE setHostAddress)
    Q_PROPERTY(int hostPort READ hostPort WRITE setHostPort)
    Q_PROPERTY(QHostAddress tcpAddress READ tcpAddress WRITE setTcpAddress)
    Q_PROPERTY(int tcpPort READ tcpPort WRITE setTcpPort)
    Q_PROPERTY(QHostAddress udpAddress READ udpAddress WRITE setUdpAddress)
    Q_PROPERTY(int udpPort READ udpPort WRITE setUdpPort)

public:
    // `parent` must have no layout yet; the editor becomes its layout and its widgets its children.
    explicit CConnectionGui(QWidget *parent);
    ~CConnectionGui() override;

    int type() const;
    void setType(int type);
    int target() const;
    void setTarget(int target);
    QString serialName() const;
    void setSerialName(const QString &serialName);
    int serialRate() const;
    void setSerialRate(int serialRate);

    // The UDP page's values while it is current, otherwise the TCP page's; writing fills both pages.
    QHostAddress hostAddress() const;
    void setHostAddress(const QHostAddress &hostAddress);
    int hostPort() const;
    void setHostPort(int hostPort);

    QHostAddress tcpAddress() const;
    void setTcpAddress(const QHostAddress &tcpAddress);
    int tcpPort() const;
    void setTcpPort(int tcpPort);
    QHostAddress udpAddress() const;
    void setUdpAddress(const QHostAddress &udpAddress);
    int udpPort() const;
    void setUdpPort(int udpPort);

    // All six fields, read afresh from the widgets, whatever the link kind.
    CConnectionInfo connectionInfo() const;
    void setConnectionInfo(const CConnectionInfo &info);

private:
    QWidget *addPage(int type, const QString &title);
    void buildSerialPage();
    void buildNetworkPage(int type, const QString &title, QLineEdit *&addressEdit, QSpinBox *&portSpin);
    void buildTargetRow(QWidget *parent);

    QTabWidget *tabWidget = nullptr;
    QSpinBox *targetSpin = nullptr;
    QComboBox *serialNameCombo = nullptr;
    QComboBox *serialRateCombo = nullptr;
    QLineEdit *tcpAddressEdit = nullptr;
    QSpinBox *tcpPortSpin = nullptr;
    QLineEdit *udpAddressEdit = nullptr;
    QSpinBox *udpPortSpin = nullptr;
};

// The modal connection dialog: the editor above OK and "Отмена". exec() returns Accepted for OK
// and Rejected for "Отмена", Esc or closing the window; only then does the caller read the result.
class CConnectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CConnectionDialog(QWidget *parent);
    ~CConnectionDialog() override;

    CConnectionGui *gui() const;
    CConnectionInfo connectionInfo() const;

private:
    CConnectionGui *connectionGui;
};

class CConnectionWidget : public QWidget
{
    Q_OBJECT
};

class CConnectionGroup : public QGroupBox
{
    Q_OBJECT
};

#endif // CCONNECTIONGUI_H
