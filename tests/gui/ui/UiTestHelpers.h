#pragma once

#include "tests/support/BroadcastCounter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace ui_test {

// Texts of the visible buttons of `root` that are of type T, left to right.
template <typename T>
QStringList VisibleButtonTexts(QWidget* root)
{
    QList<T*> buttons;
    for (T* b : root->findChildren<T*>()) {
        if (b->isVisibleTo(root)) {
            buttons.append(b);
        }
    }
    std::sort(buttons.begin(), buttons.end(), [root](T* a, T* b) {
        return a->mapTo(root, QPoint()).x() < b->mapTo(root, QPoint()).x();
    });
    QStringList texts;
    for (T* b : buttons) {
        texts << b->text();
    }
    return texts;
}

// Object names of the visible children of type T, left to right.
template <typename T>
QStringList VisibleNames(QWidget* root)
{
    QList<T*> items;
    for (T* w : root->findChildren<T*>()) {
        if (w->isVisibleTo(root)) {
            items.append(w);
        }
    }
    std::sort(items.begin(), items.end(), [root](T* a, T* b) {
        return a->mapTo(root, QPoint()).x() < b->mapTo(root, QPoint()).x();
    });
    QStringList names;
    for (T* w : items) {
        names << w->objectName();
    }
    return names;
}

// "T<n>" for each number: the texts of the numbered language fixture.
inline QStringList Texts(std::initializer_list<int> numbers)
{
    QStringList texts;
    for (int n : numbers) {
        texts << QStringLiteral("T%1").arg(n);
    }
    return texts;
}

}  // namespace ui_test
