/*
 * Picks the open dialog's starting folder by falling through a stored folder, the documents
 * location, then home.
 */
#include "console/open_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace console {

QString OpenDialogStartFolder(const QString& lastFolder)
{
    const QFileInfo last(lastFolder);
    // isDir alone would accept a relative name resolved against the current folder; isAbsolute
    // rules that out.
    if (!lastFolder.isEmpty() && last.isAbsolute() && last.isDir())
        return lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

}  // namespace console
