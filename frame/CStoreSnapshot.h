#ifndef CSTORESNAPSHOT_H
#define CSTORESNAPSHOT_H

#include <QString>

#include <sys/types.h>

// The store file as it is before a save, kept under a second name until the new file has been
// checked, so that a new file found cut short can give way to it again. A second name (a hard
// link) takes no room on the disk, and nor does putting it back (a rename): the way back must work
// on exactly the disk that has just refused to take a whole store. The second name goes when the
// snapshot does, unless it was put back. A store that is a symbolic link is kept at its target,
// which is what the toolkit replaces.
class CStoreSnapshot
{
public:
    explicit CStoreSnapshot(const QString &file);
    ~CStoreSnapshot();

    CStoreSnapshot(const CStoreSnapshot &) = delete;
    CStoreSnapshot &operator=(const CStoreSnapshot &) = delete;

    // The file that the toolkit writes for the store.
    QString file() const { return m_file; }
    // Whether a file other than the one that was there has been put in its place since.
    bool isReplaced() const;
    // Whether there was a store to keep, and it could be kept.
    bool isKept() const { return !m_kept.isEmpty(); }
    bool hadStore() const { return m_hadStore; }
    // Puts the kept store back in place, or removes the new file when there was none before;
    // false when neither can be done.
    bool restore();

private:
    QString m_file;
    QString m_kept;
    bool m_hadStore = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

#endif
