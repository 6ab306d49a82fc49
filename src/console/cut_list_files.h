#pragma once
// The cut list's workbooks: reading one into a list, and writing the list's references or the
// whole list with its progress. No widgets and no shared state: the window runs them on a
// thread of their own, so that a large workbook never holds the window.

#include "run/cut_list.h"

#include <QString>
#include <optional>

namespace console {

// What a load read: the list, or the operator's reason why there is none.
struct LoadedList {
    std::optional<run::CutListSheet> sheet;
    QString problem;
};

// Reads the first worksheet: the header row's run of texts from A1, then one row per line down
// to the first empty reference, each up to its first empty cell. Never throws: a file that
// cannot be read comes back with the reason in the operator's words.
LoadedList ReadCutList(const QString& path);

// Writes the references (column A of every row, in the list's order) to `target`; the whole
// list with its captions, column widths, done counts and measured totals when `withProgress`.
// An earlier file of that name is replaced only by a complete new one. Returns an empty text,
// or what went wrong (for the log).
QString WriteCutList(const run::CutListSheet& list, const QString& target, bool withProgress);

// What the operator reads when a save could not be completed.
QString SaveFailureText(const QString& target);

}  // namespace console
