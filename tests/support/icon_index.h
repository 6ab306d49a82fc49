#pragma once
// Which of the console's state icons a station panel's picture shows.

#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QImage>

using namespace widgets;

// The index of the small state icon a picture shows, -1 when it is empty or shows something else.
inline int IconIndex(const PictureBox* picture)
{
    if (picture == nullptr || !picture->HasPicture())
        return -1;
    const QImage shown = picture->pixmap().toImage();
    const QList<QPixmap>& icons = SmallIcons();
    for (int i = 0; i < icons.size(); ++i) {
        if (icons.at(i).toImage() == shown)
            return i;
    }
    return -1;
}
