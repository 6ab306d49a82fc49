#pragma once
// A progress bar that shows an empty bar when its range is empty (maximum equal to minimum),
// as an operator panel bar does, instead of Qt's animated "busy" indicator. The console's bar
// gets an empty range whenever the preselection is under one metre.

#include <QProgressBar>

namespace widgets {

class LevelBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

    // True when the bar draws itself empty because its range is empty.
    bool ShowsEmpty() const { return maximum() <= minimum(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace widgets
