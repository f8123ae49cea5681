#include "SystemUserName.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Entries of networked user databases can exceed the advertised size; grow up to this bound.
constexpr size_t maximumEntrySize = 1 << 20;

} // namespace

bool systemUserName(char16_t *buffer, int size)
{
    // The user database, not USER or LOGNAME: anyone can set those, and the name chooses
    // whose single running instance a start joins.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(suggested > 0 ? size_t(suggested) : size_t(16384));
    passwd entry;
    passwd *found = nullptr;
    int error;
    while ((error = getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found)) == ERANGE
           && storage.size() < maximumEntrySize) {
        storage.resize(storage.size() * 2);
    }
    if (error != 0 || !found || !found->pw_name)
        return false;
    const QString name = QFile::decodeName(found->pw_name);
    if (name.size() >= size)
        return false;
    std::copy(name.utf16(), name.utf16() + name.size(), buffer);
    buffer[name.size()] = u'\0';
    return true;
}
