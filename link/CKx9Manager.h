#ifndef CKX9MANAGER_H
#define CKX9MANAGER_H

#include "CAbstractManager.h"
#include "CAbstractRequest.h"
#include "CConnectionInfo.h"

#include <QByteArray>

// The four header values of a Kx9 frame, each one unsigned byte. In a request the last one is the
// type byte ('!' awaits an answer, '#' does not); in an answer it is the status byte ('0' = success).
struct CKx9Header
{
    int address = 0;
    int subAddress = 0;
    int command = 0;
    int status = 0;
};

// Frames Kx9 commands and recognises their answers.
class CKx9Request : public CAbstractRequest
{
    Q_OBJECT

public:
    explicit CKx9Request(QObject *parent);

    int address() const { return m_address; }
    void setAddress(int address) { m_address = address; }
    int subAddress() const { return m_subAddress; }

    // FF FF FF, STX, body (address and sub-address as lower-case hex digits, command, type, data), ETX,
    // the body's byte sum as two lower-case hex digits, CR.
    static QByteArray makeFrame(const CKx9Header &header, const QByteArray &data);
    // Finds the first well-formed answer frame in the input; bytes before its STX and after its CR
    // are ignored.
    static bool parseAnswer(const QByteArray &input, CKx9Header &header, QByteArray &data);

protected:
    bool acceptAnswer(const QByteArray &answer) override;
    virtual bool sendCommand(int command, int type, const QByteArray &data);
    virtual bool answerReceived(const CKx9Header &header, const QByteArray &data) = 0;

private:
    int m_address = 255;
    int m_subAddress = 255;
};

// One command with its data, completed by an answer whose status is '0' and failed at once by any
// other status.
class CKx9SimpleRequest : public CKx9Request
{
    Q_OBJECT

public:
    CKx9SimpleRequest(int command, const QByteArray &data, QObject *parent);

    int command() const { return m_command; }
    QByteArray data() const { return m_data; }
    int frameType() const { return m_frameType; }
    // '#' makes a request that ends as soon as its frame is written.
    void setFrameType(int type) { m_frameType = type; }
    int answerStatus() const { return m_answerStatus; }
    QByteArray answerData() const { return m_answerData; }

protected:
    bool start() override;
    bool answerReceived(const CKx9Header &header, const QByteArray &data) override;

private:
    int m_command;
    int m_frameType = '!';
    int m_answerStatus = 0;
    QByteArray m_data;
    QByteArray m_answerData;
};

// Known to the meta-object system only; nothing creates it.
class CKx9WaitRequest : public CKx9Request
{
    Q_OBJECT
};

// The manager of this program: opens the device of its current connection for each batch of actions
// and owns that device. Every opening creates a new device object; the previous one is closed first
// and released with deleteLater(), and no action runs on it any more.
class CKx9Manager : public CAbstractManager
{
    Q_OBJECT

public:
    explicit CKx9Manager(QObject *parent);
    ~CKx9Manager() override;

    CConnectionInfo connectionInfo() const { return m_connectionInfo; }
    // Takes effect at the next opening: a device that is open stays open and in use.
    void setConnectionInfo(const CConnectionInfo &info) { m_connectionInfo = info; }

protected:
    bool openDevice() override;

private:
    void releaseDevice();

    CConnectionInfo m_connectionInfo;
    QIODevice *m_device = nullptr;
};

#endif // CKX9MANAGER_H
