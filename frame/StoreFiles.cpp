#include "StoreFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more copies than anybody keeps; a folder that has them all takes no further one.
const int maxNumberedNames = 1000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

// The key lines of an INI text as the toolkit writes it, or -1 when it ends inside a line.
int keyLines(const QByteArray &text)
{
    if (!text.isEmpty() && !text.endsWith('\n'))
        return -1;
    int count = 0;
    // The split leaves an empty piece after the last line end.
    for (const QByteArray &line : text.split('\n'))
        count += !line.isEmpty() && !line.startsWith('[');
    return count;
}

// Those of an empty file when it cannot be read.
int fileKeyLines(const QString &file)
{
    QFile ini(file);
    return keyLines(ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray());
}

// Why folder cannot be made as the toolkit makes it, each missing folder below the last one that
// is there; 0 when it is there or can be made. The one folder that this may make is removed again.
int folderError(const QString &folder)
{
    QString missing;
    QString level = folder;
    struct stat status;
    while (::stat(QFile::encodeName(level).constData(), &status) != 0) {
        // Anything but a missing name (a file on the way, no permission to look) is the reason.
        if (errno != ENOENT)
            return errno;
        missing = level;
        level = QFileInfo(level).path();
    }
    if (missing.isEmpty())
        return S_ISDIR(status.st_mode) ? 0 : EEXIST;
    const QByteArray made = QFile::encodeName(missing);
    if (::mkdir(made.constData(), 0777) != 0)
        return errno;
    ::rmdir(made.constData());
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
    // EEXIST, and only that, means that the name is taken.
    int result = EEXIST;
    for (int index = 0; index < maxNumberedNames && result == EEXIST; ++index) {
        const QString name = numberedName(file, suffix, index);
        result = moveWithoutReplacing(from, QFile::encodeName(name));
        if (result == 0)
            return name;
    }
    *error = systemError(result);
    return QString();
}

bool isRegularFile(const QString &file)
{
    struct stat status;
    return ::lstat(QFile::encodeName(file).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool moveIfFree(const QString &from, const QString &to, QString *error)
{
    const int result = moveWithoutReplacing(QFile::encodeName(from), QFile::encodeName(to));
    if (result != 0)
        *error = systemError(result);
    return result == 0;
}

// As the toolkit's save file resolves its name, within the toolkit's bound on the links in a row;
// beyond it, the toolkit writes at the name itself.
QString savedFile(const QString &file)
{
    QFileInfo info(file);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : file;
}

bool isWholeIniFile(const QString &file, int keyCount)
{
    QFile ini(file);
    return ini.open(QIODevice::ReadOnly) && keyLines(ini.readAll()) == keyCount;
}

bool holdsLessThan(const QString &file, const QString &before)
{
    return fileKeyLines(file) < fileKeyLines(before);
}

// The toolkit keeps the reason of a failed save to itself, and names a write that stopped short
// an unknown error: the same kind of writes again, into a temporary file beside the store that is
// never put in its place, meet the reason. They go at least one byte further than the present
// file, which is where a disk that filled up refused more.
QString writeFailureReason(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    const int folderProblem = folderError(folder);
    if (folderProblem != 0)
        return QStringLiteral("the folder %1 cannot be made: %2").arg(folder, systemError(folderProblem));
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
