#ifndef CSTORESNAPSHOT_H
#define CSTORESNAPSHOT_H

#include <QString>

#include <sys/types.h>

// The store file as it is before a save, kept under a second name, "<file>.previous", until the new
// file has been checked, so that a new file found cut short can give way to it again. A second
// name (a hard link) takes no room on the disk, and nor does putting it back (a rename): the way
// back must work on exactly the disk that has just refused to take a whole store. The second name
// goes when the snapshot does, unless it was put back; where something else has that name, there
// is no snapshot. A store that is a symbolic link is kept, checked and put back at the link's end,
// which is what the toolkit replaces; the link stays as it is.
class CStoreSnapshot
{
public:
    explicit CStoreSnapshot(const QString &file);
    ~CStoreSnapshot();

    CStoreSnapshot(const CStoreSnapshot &) = delete;
    CStoreSnapshot &operator=(const CStoreSnapshot &) = delete;

    // Deals with the second name that a run left when it ended during a save (a crash, a power
    // loss), once, before the store at file is first opened: when the store is there but holds less
    // than the kept one (it was cut short), the kept one is put back in its place, with one
    // warning; otherwise the kept one goes. Only a regular file can be a snapshot: whatever else
    // has the name is left alone.
    static void settleLeftOver(const QString &file);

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
