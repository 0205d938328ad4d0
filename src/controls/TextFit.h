// Fixed layouts and translated texts: a text that a language file made too
// long for its control is set in a smaller type, down to a floor, rather
// than cut off. The designed positions stay, which the language files'
// own placing rules rely on.
#pragma once

class QLabel;
class QString;
class QWidget;

namespace mivelo {

// Whether the control's text (label, button, group title, tab row) fits.
bool TextFits(const QWidget* control);

// Every translatable control in the form's own window (not in the dialogs it
// owns) whose text does not fit gets a smaller type until it does, or until
// 6 points; a caption that does not fit even then is shortened with an
// ellipsis and shown whole in its hint.
void ShrinkUntilTextsFit(QWidget& form);

// A label's text as its language gave it, before any shortening; setting it
// drops the shortening.
QString FullText(const QLabel* label);
void SetFullText(QLabel* label, const QString& text);

} // namespace mivelo
