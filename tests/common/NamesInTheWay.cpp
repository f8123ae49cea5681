/*
 * Puts each kind of obstacle at a name and later checks that it is still exactly as it was made,
 * using fixed contents so that any overwrite shows. putInTheWay and isStillInTheWay share those
 * contents and the helper names below; clearName undoes any of them.
 */
#include "NamesInTheWay.h"

#include "FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray olderCopy = "[older]\n";
const QByteArray readOnly = "[read only]\n";
const QByteArray inside = "kept\n";

QString insideOf(const QString &folder)
{
    return folder + QStringLiteral("/inside");
}

QString nowhere(const QString &name)
{
    return name + QStringLiteral(".nowhere");
}

} // namespace

bool putInTheWay(InTheWay what, const QString &name)
{
    switch (what) {
    case InTheWay::Nothing:
        // Nothing is put; this succeeds only when the name is free, and a dangling link counts as
        // taken because exists() follows links.
        return !QFileInfo::exists(name) && !QFileInfo(name).isSymLink();
    case InTheWay::OlderCopy:
        return writeFile(name, olderCopy);
    case InTheWay::Folder:
        return QDir().mkdir(name) && writeFile(insideOf(name), inside);
    case InTheWay::ReadOnlyFile:
        // Only owner read is left, which isStillInTheWay checks by requiring that all three write
        // bits be clear.
        return writeFile(name, readOnly) && QFile::setPermissions(name, QFileDevice::ReadOwner);
    case InTheWay::DanglingLink:
        // The link points at name + ".nowhere", which is never created.
        return QFile::link(nowhere(name), name);
    }
    return false;
}

bool isStillInTheWay(InTheWay what, const QString &name)
{
    const QFileInfo info(name);
    const QFileDevice::Permissions writable = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    switch (what) {
    case InTheWay::Nothing:
        // With nothing put there is nothing to keep, so the check always passes.
        return true;
    case InTheWay::OlderCopy:
        return readFile(name) == olderCopy;
    case InTheWay::Folder:
        return info.isDir() && readFile(insideOf(name)) == inside;
    case InTheWay::ReadOnlyFile:
        return readFile(name) == readOnly && (info.permissions() & writable) == 0;
    case InTheWay::DanglingLink:
        // All three tests are needed: the link itself, its unchanged target, and that target still
        // missing.
        return info.isSymLink() && info.symLinkTarget() == nowhere(name) && !QFileInfo::exists(nowhere(name));
    }
    return false;
}

// A folder is emptied before its mode could keep its files in.
void clearName(const QString &name)
{
    QDir(name).removeRecursively();
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(name);
}
