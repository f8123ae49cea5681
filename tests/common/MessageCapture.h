#ifndef MESSAGECAPTURE_H
#define MESSAGECAPTURE_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records the debug output of this process (with its file and function context) while it exists.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString file;
        QString function;
        QString text;
    };

    MessageCapture();
    ~MessageCapture();

    QList<Message> messages() const;
    QStringList texts() const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QtMessageHandler m_previous;
};

#endif
