#pragma once

#include <QString>

// Gives widget (or action, or menu) its objectName, the name tests and the
// settings know it by, and hands it back.
template <typename T>
T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}
