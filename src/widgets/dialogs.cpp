#include "widgets/dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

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

// Shows a notice the first time its window has been shown (on the next turn of the event loop,
// once the window is on the screen), then goes.
class NoticeAfterShow final : public QObject {
public:
    NoticeAfterShow(QMessageBox* box, QWidget* window) : QObject(box), box_(box), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            QTimer::singleShot(0, box_, [box = box_] {
                if (box != nullptr) {
                    box->show();
                    box->raise();
                }
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QMessageBox> box_;
    QPointer<QWidget> window_;
};

}  // namespace

void Dialogs::ShowNotice(const QString& text, QWidget* owner)
{
    // One box per text, for as long as it is open.
    static QHash<QString, QPointer<QMessageBox>> open;
    QPointer<QMessageBox>& box = open[text];
    QWidget* parent = owner != nullptr ? owner->window() : QApplication::activeWindow();
    if (box.isNull()) {
        // The box is the window's own (a transient of it): window managers keep it in front.
        box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), text,
                              QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
    }
    if (parent != nullptr && !parent->isVisible()) {
        // Shown now it would be mapped before its window, behind it on a screen without a window
        // manager: it waits for the window, and is shown once the window is on the screen.
        parent->installEventFilter(new NoticeAfterShow(box, parent));
        return;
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
