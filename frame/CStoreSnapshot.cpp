#include "CStoreSnapshot.h"

#include "StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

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

} // namespace

CStoreSnapshot::CStoreSnapshot(const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    m_file = target.isEmpty() ? file : target;
    m_hadStore = identify(m_file, &m_device, &m_inode);
    if (m_hadStore)
        m_kept = linkToFreeName(m_file, QStringLiteral(".previous"));
}

CStoreSnapshot::~CStoreSnapshot()
{
    if (isKept())
        ::unlink(QFile::encodeName(m_kept).constData());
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
