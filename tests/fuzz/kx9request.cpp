// Whatever bytes the line delivers, in whatever chunks, a waiting request ends in a defined way:
// done(int) at most once per execution, over a stream device and as datagrams.
#include "CKx9Manager.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <cstdint>
#include <cstdlib>

namespace {

// A stream device that hands out exactly the chunks it is fed, one arrival per chunk.
class FeedDevice : public QIODevice
{
public:
    FeedDevice() { open(QIODevice::ReadWrite); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }

    void feed(const QByteArray &chunk)
    {
        m_pending += chunk;
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        const qint64 count = qMin<qint64>(size, m_pending.size());
        memcpy(data, m_pending.constData(), size_t(count));
        m_pending.remove(0, int(count));
        return count;
    }
    qint64 writeData(const char *, qint64 size) override { return size; }

private:
    QByteArray m_pending;
};

struct UdpLine
{
    UdpLine()
    {
        peer.bind(QHostAddress(QHostAddress::LocalHost), 0);
        program.connectToHost(QHostAddress::LocalHost, peer.localPort());
        program.waitForConnected(1000);
    }

    QUdpSocket program;
    QUdpSocket peer;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Splits the input into chunks: each chunk is led by a byte that gives its length (1 to 32).
QList<QByteArray> chunksOf(const QByteArray &input)
{
    QList<QByteArray> chunks;
    int position = 0;
    while (position < input.size()) {
        const int length = quint8(input.at(position)) % 32 + 1;
        chunks.append(input.mid(position + 1, length));
        position += 1 + length;
    }
    return chunks;
}

struct Execution
{
    explicit Execution(QIODevice *device)
        : request('H', QByteArray(), nullptr)
    {
        // Long enough that no timer expires while one input is fed; repeated attempts still happen
        // through the input limit of a stream.
        request.setReadTimeout(60000);
        request.setRepeatLimit(2);
        QObject::connect(&request, &CAbstractRequest::done, [this](int state) {
            check(state == CAbstractRequest::Completed || state == CAbstractRequest::Failed);
            ++doneCount;
        });
        check(request.execute(device));
    }

    ~Execution() { check(doneCount <= 1); }

    CKx9SimpleRequest request;
    int doneCount = 0;
};

void feedStream(const QList<QByteArray> &chunks)
{
    FeedDevice device;
    Execution execution(&device);
    for (const QByteArray &chunk : chunks)
        device.feed(chunk);
}

void feedDatagrams(UdpLine &line, const QList<QByteArray> &chunks)
{
    Execution execution(&line.program);
    for (const QByteArray &chunk : chunks) {
        line.peer.writeDatagram(chunk, QHostAddress::LocalHost, line.program.localPort());
        line.program.waitForReadyRead(100);
    }
    line.program.readAll();
    while (line.program.hasPendingDatagrams())
        line.program.readDatagram(nullptr, 0);
    while (line.peer.hasPendingDatagrams())
        line.peer.readDatagram(nullptr, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static UdpLine line;
    const QList<QByteArray> chunks =
        chunksOf(QByteArray(reinterpret_cast<const char *>(bytes), int(size)));
    feedStream(chunks);
    feedDatagrams(line, chunks);
    return 0;
}
