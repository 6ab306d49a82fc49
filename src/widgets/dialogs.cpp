#include "widgets/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QMessageBox>
#include <QPointer>

namespace {

// Qt's own dialogs. The message box title is the program's name.
class QtDialogs final : public Dialogs {
public:
    void ShowMessage(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }

    std::optional<QString> GetOpenFileName(QWidget* parent, const QString& initialDir,
                                           const QString& filter) override
    {
        const QString path = QFileDialog::getOpenFileName(parent, QString(), initialDir, QtFilter(filter));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

    std::optional<QString> GetSaveFileName(QWidget* parent, const QString& suggestedPath) override
    {
        // No filter and no default extension: the name typed is the name used.
        const QString path = QFileDialog::getSaveFileName(parent, QString(), suggestedPath, QString(),
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

private:
    // "Ficheros Excel|*.xls|All|*.*" (description|pattern pairs) -> "Ficheros Excel (*.xls);;All (*.*)"
    static QString QtFilter(const QString& filter)
    {
        const QStringList parts = filter.split(u'|');
        QStringList entries;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            entries << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
        return entries.join(QStringLiteral(";;"));
    }
};

Dialogs* installed = nullptr;

}  // namespace

void Dialogs::ShowNotice(const QString& text)
{
    // One box per text, for as long as it is open.
    static QHash<QString, QPointer<QMessageBox>> open;
    QPointer<QMessageBox>& box = open[text];
    if (box.isNull()) {
        box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), text,
                              QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
    }
    box->show();
    box->raise();
}

Dialogs& CurrentDialogs()
{
    static QtDialogs qtDialogs;
    return installed ? *installed : qtDialogs;
}

void SetDialogs(Dialogs* dialogs) { installed = dialogs; }
