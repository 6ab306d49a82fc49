#pragma once

#include <QString>

namespace console {

// The folder the open dialog starts in: the folder of the last list loaded when it is an absolute
// path that exists on this system; otherwise the user's documents folder (the home folder when
// there is none). A stored folder from another system (the default "C:\" off Windows) is never
// handed to the dialog, which would show it as a typed file name.
QString OpenDialogStartFolder(const QString& lastFolder);

}  // namespace console
