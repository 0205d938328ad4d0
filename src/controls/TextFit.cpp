/*
 * Measures whether a control's text fits and, where it does not, lowers the font a point at a
 * time, then shortens a single-line label that is still too wide. ShrinkUntilTextsFit tests
 * against present sizes, so the form must be laid out first. A shortened label carries its whole
 * text in a dynamic property, which FullText reads and SetFullText removes.
 */
#include "controls/TextFit.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>

#include "controls/ControlTag.h"
#include "lang/LanguageFile.h"

namespace mivelo {

namespace {

constexpr int SmallestPoints = 6;
constexpr const char* FullTextProperty = "fullText";

bool GroupTitleFits(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // The ampersand marks the shortcut letter and is not drawn, so it must not count towards the
    // width.
    QString text = group->title();
    text.remove(QLatin1Char('&'));
    return title.right() < group->width() &&
           group->fontMetrics().horizontalAdvance(text) <= title.width();
}

// The children keep their own type when a group's title is made smaller.
void KeepChildrenType(QWidget* parent) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QFont f = child->font();
        f.setPointSize(f.pointSize()); // set explicitly: no longer inherited
        child->setFont(f);
    }
}

// The widget whose type decides whether the control's text fits.
QWidget* TypeOf(QWidget* control) {
    // A font set on the tab widget itself would also pass to its pages; the tab bar's affects only
    // the tab row.
    if (auto* tabs = qobject_cast<QTabWidget*>(control)) return tabs->tabBar();
    return control;
}

} // namespace

bool TextFits(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return true;
        // Wrapped text grows downwards, so its height at the present width decides.
        return label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                 : label->sizeHint().width() <= label->width();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text().isEmpty() || qobject_cast<QTabBar*>(control->parentWidget()) ||
               button->sizeHint().width() <= button->width();
    if (auto* group = qobject_cast<const QGroupBox*>(control)) return GroupTitleFits(group);
    if (auto* tabs = qobject_cast<const QTabWidget*>(control))
        return tabs->tabBar()->sizeHint().width() <= tabs->width();
    // Other kinds count as fitting, so ShrinkUntilTextsFit leaves them alone.
    return true;
}

void ShrinkUntilTextsFit(QWidget& form) {
    for (QWidget* control : form.findChildren<QWidget*>()) {
        // Dialogs owned by the form fit themselves, and are not laid out yet.
        if (control->window() != form.window()) continue;
        const QVariant tag = control->property(TagProperty);
        if (!tag.isValid() || !IsTranslatableTag(tag.toInt()) || TextFits(control)) continue;
        QWidget* typed = TypeOf(control);
        if (qobject_cast<QGroupBox*>(control)) KeepChildrenType(control);
        QFont f = typed->font();
        // The floor is tested before each step: from 8 points it tries 7, then 6, and stops. A
        // later call starts from the size left here and never raises it.
        while (!TextFits(control) && f.pointSize() > SmallestPoints) {
            f.setPointSize(f.pointSize() - 1);
            typed->setFont(f);
        }
        auto* label = qobject_cast<QLabel*>(control);
        if (!label || TextFits(label) || label->wordWrap()) continue;
        // Taken through FullText because a label shortened by an earlier call shows only the
        // elided text.
        const QString full = FullText(label);
        label->setProperty(FullTextProperty, full);
        label->setToolTip(full);
        label->setText(
            label->fontMetrics().elidedText(full, Qt::ElideRight, label->contentsRect().width()));
    }
}

QString FullText(const QLabel* label) {
    const QVariant full = label->property(FullTextProperty);
    return full.isValid() ? full.toString() : label->text();
}

void SetFullText(QLabel* label, const QString& text) {
    // Setting an invalid value removes the property. A plain setText on a shortened label would
    // leave it behind, and FullText would go on returning the old text.
    if (label->property(FullTextProperty).isValid()) {
        label->setProperty(FullTextProperty, QVariant());
        label->setToolTip(QString());
    }
    label->setText(text);
}

} // namespace mivelo
