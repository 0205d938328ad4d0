// The user's language as the primary language identifier of the Windows
// locale model (9 English, 4 Chinese, 7 German, ...), from the system locale.
#pragma once

#include <QLocale>

namespace mivelo {

// 0 for a language the table does not know (it is then not English).
int PrimaryLanguageId(QLocale::Language language);
int SystemLanguageId();

} // namespace mivelo
