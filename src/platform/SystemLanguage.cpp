/*
 * Turns the system locale, or a locale identifier written in hexadecimal, into a Windows primary
 * language number. The system path asks QLocale for its language and looks it up in a fixed table.
 * The hexadecimal path parses the digits itself and keeps the low ten bits, without consulting the
 * table, so it can return numbers the table does not list. Nothing is kept between calls.
 */
#include "platform/SystemLanguage.h"

#include <utility>

#include "base/Errors.h"

namespace mivelo {

// Windows' primary language identifiers (LANG_*); the C locale reads English.
int PrimaryLanguageId(QLocale::Language language) {
    struct TEntry {
        QLocale::Language Language;
        int Id;
    };
    // Searched from the top, one language per row. Ids may repeat: Croatian, Serbian and Bosnian
    // share 0x1a, and both Norwegian forms share 0x14, so an id does not lead back to one
    // language.
    static const TEntry table[] = {
        {QLocale::C, 0x09},
        {QLocale::Arabic, 0x01},
        {QLocale::Bulgarian, 0x02},
        {QLocale::Catalan, 0x03},
        {QLocale::Chinese, 0x04},
        {QLocale::Czech, 0x05},
        {QLocale::Danish, 0x06},
        {QLocale::German, 0x07},
        {QLocale::Greek, 0x08},
        {QLocale::English, 0x09},
        {QLocale::Spanish, 0x0a},
        {QLocale::Finnish, 0x0b},
        {QLocale::French, 0x0c},
        {QLocale::Hebrew, 0x0d},
        {QLocale::Hungarian, 0x0e},
        {QLocale::Icelandic, 0x0f},
        {QLocale::Italian, 0x10},
        {QLocale::Japanese, 0x11},
        {QLocale::Korean, 0x12},
        {QLocale::Dutch, 0x13},
        {QLocale::NorwegianBokmal, 0x14},
        {QLocale::NorwegianNynorsk, 0x14},
        {QLocale::Polish, 0x15},
        {QLocale::Portuguese, 0x16},
        {QLocale::Romanian, 0x18},
        {QLocale::Russian, 0x19},
        {QLocale::Croatian, 0x1a},
        {QLocale::Serbian, 0x1a},
        {QLocale::Bosnian, 0x1a},
        {QLocale::Slovak, 0x1b},
        {QLocale::Albanian, 0x1c},
        {QLocale::Swedish, 0x1d},
        {QLocale::Thai, 0x1e},
        {QLocale::Turkish, 0x1f},
        {QLocale::Urdu, 0x20},
        {QLocale::Indonesian, 0x21},
        {QLocale::Ukrainian, 0x22},
        {QLocale::Belarusian, 0x23},
        {QLocale::Slovenian, 0x24},
        {QLocale::Estonian, 0x25},
        {QLocale::Latvian, 0x26},
        {QLocale::Lithuanian, 0x27},
        {QLocale::Persian, 0x29},
        {QLocale::Vietnamese, 0x2a},
        {QLocale::Armenian, 0x2b},
        {QLocale::Basque, 0x2d},
        {QLocale::Macedonian, 0x2f},
        {QLocale::Afrikaans, 0x36},
        {QLocale::Georgian, 0x37},
        {QLocale::Hindi, 0x39},
        {QLocale::Malay, 0x3e},
        {QLocale::Kazakh, 0x3f},
        {QLocale::Galician, 0x56},
    };
    for (const TEntry& e : table)
        if (e.Language == language) return e.Id;
    return 0;
}

int SystemLanguageId() {
    return PrimaryLanguageId(QLocale::system().language());
}

int PrimaryLanguageIdFromHex(const std::string& digits) {
    // The first digit holds sub-language bits only; the primary language is
    // the low 10 bits of the rest.
    if (digits.size() < 2 || digits.size() > 4) throw TUserError(TText::InvalidCountryCode);
    int value = 0;
    // Starts at 1 to leave out the first digit. With at most three digits left the value stays at
    // or below 0xfff, so it cannot overflow.
    for (size_t i = 1; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw TUserError(TText::InvalidCountryCode);
        value = value * 16 + d;
    }
    // "0804" leaves 0x804, whose low ten bits are 4; "0c0a" leaves 0xc0a, which gives 0x0a.
    return value & 0x3ff;
}

} // namespace mivelo
