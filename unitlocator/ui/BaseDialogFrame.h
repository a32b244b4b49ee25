#pragma once

#include "ui/ResultType.h"

#include <QWidget>

// Base of every content that ends its BaseDialog itself: it emits doneRequest with the result.
class BaseDialogFrame : public QWidget
{
    Q_OBJECT

public:
    explicit BaseDialogFrame(QWidget* parent = nullptr);
    ~BaseDialogFrame() override;

signals:
    void doneRequest(ResultType result, QObject* object);
};
