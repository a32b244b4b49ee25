#pragma once

// The text of the program's message box: plain text, wrapped into lines no wider than a bound,
// so that a long message is read whole. A run that cannot be wrapped (a file name, an address)
// and is wider than a line is shown shortened in the middle, keeping its start and its ending.
// The fit follows the label's font and style, which the style sheet sets when it is polished.

#include <QLabel>
#include <QString>

class QEvent;

class MessageText : public QLabel
{
    Q_OBJECT

public:
    explicit MessageText(QWidget* parent);

    // The whole message; the label shows it fitted to its lines.
    void SetMessage(const QString& message);
    QString Message() const { return m_message; }
    // The widest the label may be, its frame and margins included.
    void SetWidthBound(int width);
    // The width its lines are wrapped at: a reading width of about 80 characters, as QLabel
    // takes for wrapped text, or less within the bound.
    qreal LineWidth() const;

    // Its lines whole, at the width its size hint takes: Qt sizes a window on its own at most
    // two thirds of its screen wide and high (QWidget::adjustSize), but never below the
    // smallest size of the window's content.
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Never narrower than its widest run, which no line may break.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString m_message;
    // The widest run of the text as shown, the label's frame and margins included.
    int m_widestRun = 0;
};
