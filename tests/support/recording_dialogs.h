#pragma once
// Dialogs for tests: records every message and file dialog, answers file dialogs from a queue
// (an empty queue answers "cancel").

#include "widgets/dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

class RecordingDialogs final : public Dialogs {
public:
    RecordingDialogs() { SetDialogs(this); }
    ~RecordingDialogs() override { SetDialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    void ShowMessage(const QString& text) override
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }

    void ShowNotice(const QString& text, QWidget* = nullptr) override { notices.append(text); }

    std::optional<QString> GetOpenFileName(QWidget*, const QString& initialDir,
                                           const QString& filter) override
    {
        openDialogs.append({initialDir, filter});
        return next(openAnswers);
    }

    std::optional<QString> GetSaveFileName(QWidget*, const QString& suggestedPath) override
    {
        saveDialogs.append(suggestedPath);
        return next(saveAnswers);
    }

    struct OpenRequest {
        QString initialDir;
        QString filter;
    };

    QStringList messages;
    QStringList notices;  // the notices that do not wait for the operator, in order
    QList<OpenRequest> openDialogs;
    QStringList saveDialogs;
    std::deque<std::optional<QString>> openAnswers;  // nullopt = cancel
    std::deque<std::optional<QString>> saveAnswers;
    std::function<void(const QString&)> onMessage;  // runs inside the "modal" message

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        const bool cancel = !answers.front().has_value();
        const QString path = cancel ? QString() : *answers.front();
        answers.pop_front();
        if (cancel)
            return std::nullopt;
        return path;
    }
};
