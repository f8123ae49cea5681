#include "CStoreSnapshot.h"

#include "StoreFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool identify(const QString &file, dev_t *device, ino_t *inode)
{
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *device = status.st_dev;
    *inode = status.st_ino;
    return true;
}

QString keptName(const QString &file)
{
    return file + QStringLiteral(".previous");
}

} // namespace

CStoreSnapshot::CStoreSnapshot(const QString &file)
    : m_file(savedFile(file))
{
    m_hadStore = identify(m_file, &m_device, &m_inode);
    const QString kept = keptName(m_file);
    if (m_hadStore && ::link(QFile::encodeName(m_file).constData(), QFile::encodeName(kept).constData()) == 0)
        m_kept = kept;
}

CStoreSnapshot::~CStoreSnapshot()
{
    if (isKept())
        ::unlink(QFile::encodeName(m_kept).constData());
}

// A run that ended before the toolkit's rename leaves the kept name on the store itself, one that
// ended after it on the store as it was; either is the program's own and goes, unless the store in
// its place was cut short. A save never removes the store: where there is none, the operator has
// removed it, for the first-start values. Within a run, no snapshot outlives its save: what is
// there once the run has begun is the earlier run's, and is settled once.
void CStoreSnapshot::settleLeftOver(const QString &file)
{
    static QSet<QString> settled;
    if (settled.contains(file))
        return;
    settled.insert(file);
    const QString store = savedFile(file);
    const QString kept = keptName(store);
    const QByteArray keptPath = QFile::encodeName(kept);
    if (!isRegularFile(kept))
        return;
    if (!QFileInfo::exists(store) || !holdsLessThan(store, kept)) {
        ::unlink(keptPath.constData());
        return;
    }
    if (::rename(keptPath.constData(), QFile::encodeName(store).constData()) == 0) {
        qWarning("Settings store %s was left cut short by a save that did not finish; put %s back in its place",
                 qUtf8Printable(store), qUtf8Printable(kept));
        return;
    }
    const int error = errno;
    qWarning("Settings store %s was left cut short by a save that did not finish, and %s could not be put back "
             "in its place (%s)",
             qUtf8Printable(store), qUtf8Printable(kept), std::strerror(error));
}

bool CStoreSnapshot::isReplaced() const
{
    dev_t device = 0;
    ino_t inode = 0;
    if (!identify(m_file, &device, &inode))
        return m_hadStore;
    return !m_hadStore || device != m_device || inode != m_inode;
}

bool CStoreSnapshot::restore()
{
    const QByteArray file = QFile::encodeName(m_file);
    if (!m_hadStore)
        return ::unlink(file.constData()) == 0;
    if (!isKept() || ::rename(QFile::encodeName(m_kept).constData(), file.constData()) != 0)
        return false;
    m_kept.clear();
    return true;
}
