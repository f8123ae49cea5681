/*
 * Installs a static handler that appends each Qt message, with its category, file and function, to
 * one list shared by the whole process, and reinstalls the previous handler on destruction.
 * Because the list is static, both the constructor and the destructor clear it, so one capture
 * never sees another's messages.
 */
#include "MessageCapture.h"

static QList<MessageCapture::Message> capturedMessages;

MessageCapture::MessageCapture()
    : m_previous(qInstallMessageHandler(&MessageCapture::handler))
{
    capturedMessages.clear();
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    capturedMessages.clear();
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    capturedMessages.append({type, QString::fromUtf8(context.category), QString::fromUtf8(context.file),
                             QString::fromUtf8(context.function), text});
}

QList<MessageCapture::Message> MessageCapture::messages() const
{
    return capturedMessages;
}

QStringList MessageCapture::texts() const
{
    QStringList result;
    for (const Message &message : capturedMessages)
        result.append(message.text);
    return result;
}

int MessageCapture::count(const QString &text) const
{
    return texts().count(text);
}

void MessageCapture::clear()
{
    capturedMessages.clear();
}
