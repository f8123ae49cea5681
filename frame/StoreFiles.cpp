#include "StoreFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Far more copies than anybody keeps; a folder that has them all takes no further one.
const int maxNumberedNames = 1000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Tries the numbered names in turn with claim, which returns 0 or an error number, until one is
// free; EEXIST, and only that, means that the name is taken.
template<typename Claim>
QString claimFreeName(const QString &file, const QString &suffix, Claim claim, int *error)
{
    *error = EEXIST;
    for (int index = 0; index < maxNumberedNames && *error == EEXIST; ++index) {
        const QString name = numberedName(file, suffix, index);
        *error = claim(QFile::encodeName(name));
        if (*error == 0)
            return name;
    }
    return QString();
}

int moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot rename without replacing: a second name, then the first one goes.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

} // namespace

QString numberedName(const QString &file, const QString &suffix, int index)
{
    return index == 0 ? file + suffix : file + suffix + QLatin1Char('.') + QString::number(index);
}

QString moveToFreeName(const QString &file, const QString &suffix, QString *error)
{
    const QByteArray from = QFile::encodeName(file);
    int result = 0;
    const QString name = claimFreeName(file, suffix, [&from](const QByteArray &to) {
        return moveWithoutReplacing(from, to);
    }, &result);
    if (name.isEmpty())
        *error = systemError(result);
    return name;
}

QString linkToFreeName(const QString &file, const QString &suffix)
{
    const QByteArray target = QFile::encodeName(file);
    int result = 0;
    return claimFreeName(file, suffix, [&target](const QByteArray &name) {
        return ::link(target.constData(), name.constData()) == 0 ? 0 : errno;
    }, &result);
}

bool isWholeIniFile(const QString &file, int keyCount)
{
    QFile ini(file);
    if (!ini.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = ini.readAll();
    if (text.isEmpty())
        return keyCount == 0;
    if (!text.endsWith('\n'))
        return false;
    int keyLines = 0;
    for (const QByteArray &line : text.split('\n'))
        keyLines += !line.isEmpty() && !line.startsWith('[');
    // The split leaves an empty piece after the last line end.
    return keyLines == keyCount;
}

// The toolkit keeps the reason of a failed save to itself, and names a write that stopped short
// an unknown error: the same kind of writes again, into a temporary file beside the store that is
// never put in its place, meet the reason. They go at least one byte further than the present
// file, which is where a disk that filled up refused more.
QString writeFailureReason(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    if (::access(path.constData(), F_OK) == 0) {
        const int present = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (present < 0)
            return systemError(errno);
        ::close(present);
    } else if (errno != ENOENT) {
        return systemError(errno);
    }
    QByteArray probeName = path + ".XXXXXX";
    const int probe = ::mkostemp(probeName.data(), O_CLOEXEC);
    if (probe < 0)
        return systemError(errno);
    ::unlink(probeName.constData());
    const QByteArray bytes(QFileInfo(file).size() + 1, '\n');
    int error = 0;
    for (qint64 written = 0; written < bytes.size() && error == 0;) {
        const ssize_t result = ::write(probe, bytes.constData() + written, size_t(bytes.size() - written));
        if (result >= 0)
            written += result;
        else if (errno != EINTR)
            error = errno;
    }
    ::close(probe);
    return error != 0 ? systemError(error) : QStringLiteral("the system gave no reason");
}
