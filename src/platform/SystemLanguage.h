// The user's language as the primary language identifier of the Windows
// locale model (9 English, 4 Chinese, 7 German, ...), from the system locale.
#pragma once

#include <QLocale>
#include <string>

namespace mivelo {

// 0 for a language the table does not know (it is then not English).
int PrimaryLanguageId(QLocale::Language language);
int SystemLanguageId();

// The primary language of a Windows locale identifier written as four
// hexadecimal digits ("0804" is 4). Raises "Invalid country code" when the
// text is no such number.
int PrimaryLanguageIdFromHex(const std::string& digits);

} // namespace mivelo
