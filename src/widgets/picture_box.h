#pragma once
// A small picture child: holds one pixmap (or none), a hint, an integer tag and reports clicks.

#include <QLabel>

class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    int Tag = 0;

    void SetPicture(const QPixmap& picture);
    void ClearPicture();
    bool HasPicture() const;
    void SetHint(const QString& hint) { setToolTip(hint); }
    QString Hint() const { return toolTip(); }

signals:
    void clicked(PictureBox* sender);
    void doubleClicked(PictureBox* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
