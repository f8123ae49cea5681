#ifndef FILEFAULTS_H
#define FILEFAULTS_H

#include <QProcessEnvironment>

// The variables for a program that a test starts with the fault library preloaded
// (FileFaultShim.cpp), to add to its environment: the preload itself and what the faults need.

// A regular file directly in folder takes no more than bytes bytes, as on a disk that fills up;
// a file whose name ends in spared is left alone (none when empty).
QProcessEnvironment noSpaceVariables(const QString &folder, qint64 bytes, const QString &spared = QString());

// Creating the file at path fails with the error number.
QProcessEnvironment failedCreationVariables(const QString &path, int error);

// Renaming or linking the file at path fails with the error number.
QProcessEnvironment failedMoveVariables(const QString &path, int error);

// Every rename without replacing fails with the error number; other renames and links work.
QProcessEnvironment failedNoReplaceVariables(int error);

#endif
