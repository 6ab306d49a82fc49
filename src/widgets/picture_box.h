#pragma once
// A small picture child: holds one pixmap (or none), a hint, and reports clicks.

#include <QLabel>

namespace widgets {

class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);


    void SetPicture(const QPixmap& picture);
    void ClearPicture();
    bool HasPicture() const;
    // The hint shows as a tool tip wrapped to a paragraph, so that a long text (a connection
    // failure with its cause) stays on the screen instead of running off it in one line.
    void SetHint(const QString& hint);
    QString Hint() const { return hint_; }

signals:
    void clicked(PictureBox* sender);
    void doubleClicked(PictureBox* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString hint_;
};

}  // namespace widgets
