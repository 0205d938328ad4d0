// The core's texts are UTF-8 std::strings; Qt's are QStrings.
#pragma once

#include <QString>
#include <string>

namespace mivelo {

inline QString ToQString(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

inline std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

} // namespace mivelo
