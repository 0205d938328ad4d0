// A label that acts as a hyperlink: blue and underlined, a hand cursor, its
// active colour while the left button is held, opens its target on a click
// and copies it from a one-item context menu.
#pragma once

#include <QColor>
#include <QLabel>

class QAction;
class QMenu;

namespace mivelo {

class TDesktopServices;

class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit TUrlLabel(QWidget* parent = nullptr);

    // The target; when blank, the caption is the target.
    QString URL() const { return url_; }
    void SetURL(const QString& url) { url_ = url; }
    QColor ActiveColor() const { return activeColor_; }
    void SetActiveColor(const QColor& color) { activeColor_ = color; }
    QMenu* CopyMenu() const { return copyMenu_; }
    QAction* CopyItem() const { return copyItem_; }

    // Where clicks open their target; the program's desktop by default.
    void SetDesktopServices(TDesktopServices* services) { services_ = services; }

    // What a click opens: URL, or the caption when URL is blank.
    QString Target() const;
    // Runs the click handlers, then opens the target when it is a web or
    // e-mail address.
    void Click();
    // Puts URL on the clipboard, also when it is empty.
    void Copy();

    QColor FontColor() const;

signals:
    // Raised before the target is opened.
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetFontColor(const QColor& color);

    QString url_;
    QColor activeColor_;
    QColor savedColor_;
    QMenu* copyMenu_;
    QAction* copyItem_;
    TDesktopServices* services_;
};

} // namespace mivelo
