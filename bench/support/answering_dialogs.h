#pragma once
// The benches' operator: the open dialog answered with a cut list the bench wrote, messages and
// notices printed instead of shown.

#include "widgets/dialogs.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <optional>

class AnsweringDialogs final : public Dialogs {
public:
    QString path;  // what the open dialog answers
    void ShowMessage(const QString& text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void ShowNotice(const QString& text, QWidget* = nullptr) override
    {
        std::fprintf(stderr, "notice: %s\n", qPrintable(text));
    }
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override { return path; }
    std::optional<QString> GetSaveFileName(QWidget*, const QString&) override { return std::nullopt; }
};

// A text list of one row: `pieces` pieces of `lengthCm`, none done yet.
inline void WriteOneRowList(const QString& path, int lengthCm, int pieces)
{
    QFile list(path);
    if (!list.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    list.write(QStringLiteral("Referencia;Longitud (cm);Piezas;Hechas;Medido (cm)\nP-1;%1;%2;0;0\n")
                   .arg(lengthCm)
                   .arg(pieces)
                   .toUtf8());
}
