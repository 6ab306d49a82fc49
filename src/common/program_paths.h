#pragma once
// Where the program lives: the station file, the demo list and the pictures are found beside it.

#include <QString>

// Directory of the running program, never ending in a separator; empty until LoadGlobals.
extern QString AppDir;
void LoadGlobals();
// The program's directory as AppDir keeps it: one trailing separator removed ("C:/" -> "C:").
QString ProgramDirWithoutSeparator(const QString& programDir);
