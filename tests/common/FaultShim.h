#ifndef FAULTSHIM_H
#define FAULTSHIM_H

#include <QProcessEnvironment>

// environment with the fault library (SocketDelayShim.cpp, FileFaultShim.cpp) preloaded ahead of
// whatever it preloads already. The library changes nothing until its variables are set.
QProcessEnvironment withFaultShim(QProcessEnvironment environment);

#endif
