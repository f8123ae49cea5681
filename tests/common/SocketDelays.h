#ifndef SOCKETDELAYS_H
#define SOCKETDELAYS_H

#include <QProcessEnvironment>

// This process's environment for a program that a test starts with the socket delay library
// preloaded (SocketDelayShim.cpp): a refused connect() to a local socket returns refusedConnectMs
// late, and the removal of a socket file waits socketUnlinkMs first. Zero leaves a call as it is.
// A markFile that is not empty is made as soon as a call is held back.
QProcessEnvironment socketDelayEnvironment(int refusedConnectMs, int socketUnlinkMs,
                                           const QString &markFile = QString());

#endif
