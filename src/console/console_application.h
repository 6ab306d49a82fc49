#pragma once
// The console's application object: the last line of defence of the event loop. An exception
// that a handler let through (a fault of ours) is logged and the event dropped, so the console
// goes on running with its list and unsaved bookings instead of ending on the spot.

#include <QApplication>

namespace console {

class ConsoleApplication final : public QApplication {
    Q_OBJECT
public:
    ConsoleApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace console
