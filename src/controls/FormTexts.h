// Walking a form's designed components for their texts, the part of language
// files that needs the widgets: each component that carries a tag is
// addressed by its name in the section named after the form. Captions,
// hints, the items of radio groups and combo boxes, and memo lines are
// covered; components whose tag marks a value keep their text.
#pragma once

#include <QString>
#include <QStringList>

#include "lang/LanguageFile.h"

class QObject;
class QWidget;

namespace mivelo {

class TIniFile;

// The key of the URL labels' copy item, one for all labels of a form.
inline constexpr const char* UrlLabelCopyKey = "UrlLabelCopy";

// Applies the form's section: its font, its caption (not for the main
// window), then every designed component in creation order. Missing keys keep
// the current texts; an empty value empties a text.
void ApplyFormTexts(TIniFile& file, QWidget* form, const TLanguageFont& font);
// The mirror: the current texts as values, for a template.
void WriteFormTexts(TIniFile& file, QWidget* form);

// The font family and point size a form shows.
TLanguageFont FontOf(const QWidget* form);

// A file dialog's filter as the language files hold it, description and
// pattern pairs separated by '|' ("MP3 (*.mp3)|*.mp3|..."), as Qt's filter
// list: each description with its patterns in parentheses.
QStringList QtFileFilters(const QString& filter);

// The components that show a text and the text they show; false for the
// others.
bool ComponentText(const QObject* component, QString& text);
void SetComponentText(QObject* component, const QString& text);

} // namespace mivelo
