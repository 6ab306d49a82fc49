#pragma once
// Every message box and file dialog of the console goes through this seam, so that tests can
// answer the dialogs and read the messages instead of blocking on a modal window.

#include <QString>
#include <optional>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with the text and an OK button; returns when the operator closes it.
    virtual void ShowMessage(const QString& text) = 0;
    // A notice with the text and an OK button that does not wait for the operator: the machine's
    // work (poll, end of measure, bookings) goes on while it is shown. A notice with the same text
    // that is still open is brought to the front again instead of stacking a second one. It stands
    // in front of `owner`'s window (the active window when none is given); given before that window
    // is shown (at start-up), it shows once the window has been shown, never behind it.
    virtual void ShowNotice(const QString& text, QWidget* owner = nullptr);
    // The open dialog; nullopt when the operator cancels.
    virtual std::optional<QString> GetOpenFileName(QWidget* parent, const QString& initialDir,
                                                   const QString& filter) = 0;
    // The save dialog (no filter, no default extension); nullopt when the operator cancels.
    virtual std::optional<QString> GetSaveFileName(QWidget* parent, const QString& suggestedPath) = 0;
};

// The dialogs in use: Qt's own unless a test installed others.
Dialogs& CurrentDialogs();
// Installs other dialogs (not owned); nullptr returns to Qt's.
void SetDialogs(Dialogs* dialogs);
