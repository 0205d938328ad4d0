/*
 * Each button's id in the Qt button group is its index in the item list, so the selection is held
 * by the group alone and both ItemIndex and SetItemIndex go through it.
 */
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace mivelo {

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(8, 4, 8, 6);
    layout_->setSpacing(2);
    // idClicked comes from user clicks, not from setChecked, so SetItemIndex changes the selection
    // without emitting Click.
    connect(buttons_, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
    // Read before the old buttons go, since the selection lives in them. With index 3 selected and
    // two new items, nothing ends up selected.
    const int selected = ItemIndex();
    for (QAbstractButton* button : buttons_->buttons()) {
        buttons_->removeButton(button);
        const std::unique_ptr<QAbstractButton> replaced(button);
    }
    items_ = items;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QRadioButton(items_[i], this);
        buttons_->addButton(button, i);
        layout_->addWidget(button);
    }
    SetItemIndex(selected);
}

int TRadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = buttons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // No item selected: an exclusive group cannot uncheck its last button.
    buttons_->setExclusive(false);
    for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
    buttons_->setExclusive(true);
}

} // namespace mivelo
