// Comma text: a list of strings as one line, the value form of language-file
// lists (message lines, memo lines, radio-group items).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivelo {

// Items separated by commas. Blanks and control characters before and after
// an item are skipped; an item in double quotes runs to the next single
// double quote (a doubled one stands for one); any other item ends at a comma
// or at a character of code 32 or less, so "a b" is two items. A text
// ends at its first NUL.
std::vector<std::string> ReadCommaText(std::string_view text);

// An item holding a character of code 32 or less, a double quote or a comma is
// quoted with its double quotes doubled; others, empty ones too, stand bare.
// A single empty item is written as two double quotes, no items as nothing.
std::string WriteCommaText(const std::vector<std::string>& items);

// The comma text inside one further pair of double quotes, the form in which
// it is written as a whole INI value: reading the value drops that pair, so a
// text that starts and ends with a quoted item survives.
std::string QuotedCommaText(const std::vector<std::string>& items);

} // namespace mivelo
