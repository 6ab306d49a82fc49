#include "widgets/picture_box.h"

#include <QMouseEvent>

namespace widgets {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignLeft | Qt::AlignTop); }

void PictureBox::SetHint(const QString& hint)
{
    hint_ = hint;
    // Rich text makes Qt's tool tip wrap its words.
    setToolTip(hint.isEmpty() ? QString()
                              : QStringLiteral("<p>") + hint.toHtmlEscaped() + QStringLiteral("</p>"));
}

void PictureBox::SetPicture(const QPixmap& picture) { setPixmap(picture); }

void PictureBox::ClearPicture() { clear(); }

bool PictureBox::HasPicture() const { return !pixmap().isNull(); }

// The picture takes its clicks itself, so they never reach the widget below it.
void PictureBox::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit clicked(this);
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(this);
}

}  // namespace widgets
