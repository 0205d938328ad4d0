// Opening fixture files for the widget tests, and saving screenshots.
#pragma once

#include <string>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "base/Caller.h"
#include "base/MessageTable.h"
#include "session/FileInfo.h"
#include "session/OpenFile.h"

namespace mivelo::test {

inline std::string FixturePath(const std::string& name) {
    return std::string(MIVELO_TEST_DATA) + "/" + name;
}

inline TFileModel OpenFixture(const std::string& name) {
    return OpenFile(FixturePath(name), TAnalysisOptions{}, QuietCaller());
}

inline TFileInfo InfoOf(const TFileModel& model, int tagsEnabled = 1) {
    static const TMessageTable messages;
    return BuildFileInfo(model, messages, YesNoFrom(messages), tagsEnabled);
}

// Returns false when the file could not be written.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
    return widget.grab().save(QStringLiteral(MIVELO_SCREENSHOTS "/") + name + ".png");
}

} // namespace mivelo::test
