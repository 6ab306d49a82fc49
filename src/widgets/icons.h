#pragma once
// The console's pictures, drawn in code.

#include <QList>
#include <QPixmap>

namespace widgets {

// The 12 station-state icons (16 x 16), by index:
//  0 grey network node with a question mark (connecting)   6 open padlock (guard open)
//  1 green network node (connected)                         7 large blue ring (running)
//  2 red network node (connection failed)                   8 STOP sign in a ring (stopped)
//  3 small green ring (reading)                             9 red ring with a lightning bolt
//  4 small blue ring (writing)                             10 green seven-segment digit (counter)
//  5 closed padlock (guard closed)                         11 red dot (packet errors)
const QList<QPixmap>& SmallIcons();

// Icons of the image buttons.
QPixmap ResetButtonIcon();  // 21 x 21: reset counter / reset preselection
QPixmap RunButtonIcon();    // 21 x 21: run the selected row
QPixmap LoadButtonIcon();   // 16 x 16: load a workbook
QPixmap SaveButtonIcon();   // 16 x 16: save the cut list
QPixmap MakerLogo();        // the machine maker's logo shown in ImageVarnok
QPixmap CutsIcon();         // the small picture beside LabelCuts
QPixmap RunningRowIcon();   // 12 x 12: marks the cut list's row the machine is measuring for

}  // namespace widgets
