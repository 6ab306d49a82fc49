/*
 * Keeps the program's directory in the global AppDir, set by LoadGlobals with one trailing
 * separator dropped.
 */
#include "common/program_paths.h"

#include <QCoreApplication>

QString AppDir;

QString ProgramDirWithoutSeparator(const QString& programDir)
{
    if (programDir.endsWith(u'/') || programDir.endsWith(u'\\'))
        return programDir.left(programDir.size() - 1);
    return programDir;
}

void LoadGlobals() { AppDir = ProgramDirWithoutSeparator(QCoreApplication::applicationDirPath()); }
