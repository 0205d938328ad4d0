// A titled group of radio buttons built from a list of item captions, one
// item selected (or none, -1); the items can be replaced as a whole, as a
// language file does.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

namespace mivelo {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

    QStringList Items() const { return items_; }
    // Keeps the selected index when it still exists.
    void SetItems(const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(items_.size()); }

signals:
    // The user clicked an item.
    void Click();

private:
    QStringList items_;
    QButtonGroup* buttons_;
    QVBoxLayout* layout_;
};

} // namespace mivelo
