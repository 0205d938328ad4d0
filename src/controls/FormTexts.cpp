/*
 * Carries the texts of a form's widgets to and from one section of a language file.
 * DesignedComponents picks the objects to visit, ComponentText and SetComponentText hide the
 * differences between widget classes, and TFormSection converts between Qt strings and the file's
 * UTF-8. Applying reads a text with the current one as its default; writing uses matching keys in
 * the other direction, so a change to a key belongs in both. Object names serve as section names
 * and keys, which makes them part of the file format.
 */
#include "controls/FormTexts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "controls/TextFit.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

#include "controls/ControlTag.h"
#include "controls/RadioGroup.h"
#include "controls/TimeSpin.h"
#include "controls/UrlLabel.h"
#include "platform/QtText.h"
#include "settings/IniFile.h"

namespace mivelo {

namespace {

constexpr const char* CaptionKey = "Caption";
constexpr const char* HintSuffix = "Hint";
constexpr const char* ItemsSuffix = "Items";

// The designed components carry a tag; the parts Qt or a composite control
// makes for itself do not.
// Dialogs owned by a form are forms of their own.
bool BelongsTo(const QObject* object, const QWidget* form) {
    // Starts at the parent, so the object itself isn't tested. A window met on the way up to the
    // form owns the object instead.
    for (const QObject* o = object->parent(); o && o != form; o = o->parent())
        if (auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow()) return false;
    return true;
}

QList<QObject*> DesignedComponents(QWidget* form) {
    QList<QObject*> actions, widgets;
    for (QObject* object : form->findChildren<QObject*>()) {
        // The name is needed as the key. The tag property is invalid where none was set, so a tag
        // of 0 still counts as designed.
        if (object->objectName().isEmpty() || !object->property(TagProperty).isValid() ||
            (qobject_cast<QWidget*>(object) && static_cast<QWidget*>(object)->isWindow()) ||
            !BelongsTo(object, form))
            continue;
        (qobject_cast<QAction*>(object) ? actions : widgets) << object;
    }
    // Menu items first, then the controls.
    return actions + widgets;
}

// QTabWidget keeps its pages in a stacked widget of its own, so the tabs are the page's
// grandparent. Null for a widget that isn't such a page.
QTabWidget* TabsOfPage(const QWidget* page) {
    const QWidget* stack = page->parentWidget();
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// Panels show values of their own.
bool IsPanel(const QObject* component) {
    // Goes by the name alone: a component renamed to begin with "Panel" drops out of the
    // translation of texts, though its hint is still handled.
    return component->objectName().startsWith(QLatin1String("Panel"));
}

// Edit boxes and spin edits hold the user's values.
bool IsEditor(const QObject* component) {
    return qobject_cast<const QLineEdit*>(component) ||
           qobject_cast<const QAbstractSpinBox*>(component) ||
           qobject_cast<const TCustomPanelMultiSpin*>(component);
}

QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n'));
}

QStringList ComboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

std::vector<std::string> ToStrings(const QStringList& list) {
    std::vector<std::string> items;
    for (const QString& s : list) items.push_back(ToUtf8(s));
    return items;
}

QStringList ToStringList(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& s : items) list << ToQString(s);
    return list;
}

// Ties one form to its section, named after the form's object name. It keeps a reference to the
// file and so must not outlive it.
class TFormSection {
public:
    TFormSection(TIniFile& file, QWidget* form)
        : file_(file), section_(ToUtf8(form->objectName())) {}

    QString Read(const QString& key, const QString& current) {
        return ToQString(file_.ReadString(section_, ToUtf8(key), ToUtf8(current)));
    }
    QStringList ReadList(const QString& key, const QStringList& current) {
        return ToStringList(ReadCommaTextValue(file_, section_, ToUtf8(key), ToStrings(current)));
    }
    void Write(const QString& key, const QString& value) {
        file_.WriteString(section_, ToUtf8(key), ToUtf8(value));
    }
    void WriteList(const QString& key, const QStringList& items) {
        WriteCommaTextValue(file_, section_, ToUtf8(key), ToStrings(items));
    }

private:
    TIniFile& file_;
    std::string section_;
};

bool IsMainForm(const QWidget* form) {
    return form->objectName() == QLatin1String(MainFormSection);
}

void SetComboItems(QComboBox* combo, const QStringList& items) {
    // Read before clear(), which resets the index. The same row is selected again afterwards, or
    // none if the list has become shorter: row 5 with 4 new items gives -1.
    const int selected = combo->currentIndex();
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
}

} // namespace

// Leaves text untouched when it returns false. The tab page test comes last, so a group box that
// is itself a page gives its title and not its tab's text. SetComponentText has to keep the same
// order, or a text would be read from one place and written to another.
bool ComponentText(const QObject* component, QString& text) {
    if (auto* action = qobject_cast<const QAction*>(component))
        text = action->text();
    else if (auto* group = qobject_cast<const QGroupBox*>(component))
        text = group->title();
    else if (auto* button = qobject_cast<const QAbstractButton*>(component))
        text = button->text();
    else if (auto* label = qobject_cast<const QLabel*>(component))
        text = FullText(label);
    else if (auto* page = qobject_cast<const QWidget*>(component); page && TabsOfPage(page))
        text = TabsOfPage(page)->tabText(TabsOfPage(page)->indexOf(page));
    else
        return false;
    return true;
}

void SetComponentText(QObject* component, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(component))
        action->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(component))
        group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(component))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(component)) {
        // A language file's text is shown as it stands: no markup, no images.
        label->setTextFormat(Qt::PlainText);
        SetFullText(label, text);
    } else if (auto* page = qobject_cast<QWidget*>(component); page && TabsOfPage(page))
        TabsOfPage(page)->setTabText(TabsOfPage(page)->indexOf(page), text);
}

TLanguageFont FontOf(const QWidget* form) {
    const QFont font = form->font();
    // For a font sized in pixels both calls give -1, a size that ApplyFormTexts ignores.
    const int size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    return {ToUtf8(font.family()), size};
}

void ApplyFormTexts(TIniFile& file, QWidget* form, const TLanguageFont& font) {
    TFormSection section(file, form);
    // Starting from the form's own font keeps its weight and style; the family is replaced, and
    // the size too if the given one is above 0.
    QFont formFont = form->font();
    formFont.setFamilies({ToQString(font.Name)});
    if (font.Size > 0) formFont.setPointSize(font.Size);
    form->setFont(formFont);
    if (!IsMainForm(form))
        form->setWindowTitle(section.Read(QLatin1String(CaptionKey), form->windowTitle()));

    for (QObject* component : DesignedComponents(form)) {
        const QString name = component->objectName();
        // A memo is stored as a list, one item a line, under its plain name. It is finished here
        // so that the steps for single texts don't touch it.
        if (auto* memo = qobject_cast<QPlainTextEdit*>(component)) {
            memo->setPlainText(section.ReadList(name, Lines(memo)).join(QLatin1Char('\n')));
            continue;
        }
        // Leaves out the whole component, so an editor's hint isn't translated either.
        if (IsEditor(component)) continue;
        QString text;
        // A component with no text at present is passed over, so a file can't give it one.
        if (IsTranslatableTag(TagOf(component)) && ComponentText(component, text) &&
            !text.isEmpty() && !IsPanel(component))
            SetComponentText(component, section.Read(name, text));
        // Stands outside the tag test: a value display keeps its text but has its hint translated.
        // The hint of ButtonZoomIn, for instance, is read from ButtonZoomInHint.
        if (auto* widget = qobject_cast<QWidget*>(component);
            widget && !widget->toolTip().isEmpty())
            widget->setToolTip(section.Read(name + HintSuffix, widget->toolTip()));
        if (auto* group = qobject_cast<TRadioGroup*>(component))
            group->SetItems(section.ReadList(name + ItemsSuffix, group->Items()));
        if (auto* combo = qobject_cast<QComboBox*>(component);
            combo && IsTranslatableTag(TagOf(combo)) && combo->count() > 0)
            SetComboItems(combo, section.ReadList(name + ItemsSuffix, ComboItems(combo)));
    }
    // A missing key keeps the caption, as for every other text.
    for (TUrlLabel* label : form->findChildren<TUrlLabel*>())
        if (BelongsTo(label, form))
            label->CopyItem()->setText(
                section.Read(QLatin1String(UrlLabelCopyKey), label->CopyItem()->text()));
}

// Doesn't change the form. The tests for names, empty texts and panels match those of
// ApplyFormTexts, so the single texts written here are ones it would read back. The font isn't
// written.
void WriteFormTexts(TIniFile& file, QWidget* form) {
    TFormSection section(file, form);
    if (!IsMainForm(form)) section.Write(QLatin1String(CaptionKey), form->windowTitle());
    for (QObject* component : DesignedComponents(form)) {
        const QString name = component->objectName();
        const bool translatable = IsTranslatableTag(TagOf(component));
        if (auto* memo = qobject_cast<QPlainTextEdit*>(component)) {
            if (translatable) section.WriteList(name, Lines(memo));
            continue;
        }
        if (IsEditor(component)) continue;
        QString text;
        if (translatable && ComponentText(component, text) && !text.isEmpty() &&
            !IsPanel(component))
            section.Write(name, text);
        if (auto* widget = qobject_cast<QWidget*>(component);
            widget && !widget->toolTip().isEmpty())
            section.Write(name + HintSuffix, widget->toolTip());
        if (auto* group = qobject_cast<TRadioGroup*>(component))
            section.WriteList(name + ItemsSuffix, group->Items());
        if (auto* combo = qobject_cast<QComboBox*>(component);
            combo && translatable && combo->count() > 0)
            section.WriteList(name + ItemsSuffix, ComboItems(combo));
    }
}

// Takes the parts in pairs: "MP3 (*.mp3)|*.mp3;*.mp2|All|*.*" gives "MP3 (*.mp3 *.mp2)" and "All
// (*)".
QStringList QtFileFilters(const QString& filter) {
    // Matches one pair of parentheses at the very end, so "Audio (Layer III) (*.mp3)" keeps "Audio
    // (Layer III)". Without this the patterns would stand there twice.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // A last description without a pattern part is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" means every file, also those without an extension.
        for (QString& pattern : patterns)
            if (pattern.trimmed() == QLatin1String("*.*")) pattern = QStringLiteral("*");
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + ')';
    }
    return filters;
}

} // namespace mivelo
