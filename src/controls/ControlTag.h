// Every control carries an integer tag, as the form designer gave it: bit 1
// marks the controls that only work for Layer III files, and an odd tag below
// 8 marks a control that shows a value and is never translated.
#pragma once

#include <QObject>
#include <QVariant>

namespace mivelo {

inline constexpr const char* TagProperty = "tag";

// Controls that only work while a Layer III file is open.
inline constexpr int TagLayer3Only = 2;
// Value displays: never translated.
inline constexpr int TagValue = 1;
// Value displays that also need Layer III (the dB scale).
inline constexpr int TagLayer3Value = 3;

inline void SetTag(QObject* object, int tag) {
    object->setProperty(TagProperty, tag);
}
inline int TagOf(const QObject* object) {
    return object->property(TagProperty).toInt();
}

// Names the control and gives it its tag; returns it for chaining.
template <typename T> T* Named(T* object, const char* name, int tag = 0) {
    object->setObjectName(QString::fromLatin1(name));
    SetTag(object, tag);
    return object;
}

} // namespace mivelo
