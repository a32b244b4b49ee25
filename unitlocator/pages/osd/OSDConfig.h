#pragma once

// The OSD page, page 9 of the main window: reads and writes the on-screen display of the checked
// single-channel devices - the channel name and the positions of the channel name and of the
// date. Each position has an edit and a slider kept in step; the channel name is held to the
// weight the devices store. The bottom bar shows its widgets in rows on a wide page and in grids
// on a narrow one.

#include "pages/frame/BatchPage.h"

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QResizeEvent;
class QSlider;
class Ui_OSDConfig;

class OSDConfig : public BatchPage
{
    Q_OBJECT

public:
    enum LayoutState { LayoutWide = 0, LayoutNarrow = 1, LayoutNone = 2 };
    // Page widths from this one up show the rows.
    static constexpr int kWideFromWidth = 1420;
    static constexpr int kMaxX = 486;
    static constexpr int kMaxY = 551;
    // The weight a channel name may have; an ideograph weighs 3, any other UTF-16 unit 1.
    static constexpr int kMaxNameWeight = 31;

    explicit OSDConfig(QWidget* parent);
    ~OSDConfig() override;

    QSlider* GetSliderX() const;
    QSlider* GetSliderY() const;
    QSlider* GetSliderDateX() const;
    QSlider* GetSliderDateY() const;

    // The text unchanged when it is all digits, else its digits in their order.
    static QString DigitsOnly(const QString& text);
    // The longest prefix of the name within the weight, never ending inside a surrogate pair.
    static QString LimitChannelName(const QString& name);

    Ui_OSDConfig* Form() const { return m_pUi; }
    int Layout() const { return m_layoutState; }
    QHBoxLayout* UserRow() const { return m_pUserRow; }
    QGridLayout* UserGrid() const { return m_pUserGrid; }
    QHBoxLayout* OsdRow() const { return m_pOsdRow; }
    QGridLayout* OsdGrid() const { return m_pOsdGrid; }

public slots:
    void OnClickSet();
    void OnClickQuery();
    void OnSetXValue();
    void OnSetYValue();
    void OnSetSldX();
    void OnSetSldY();
    void OnSetDateXValue();
    void OnSetDateYValue();
    void OnSetDateSldX();
    void OnSetDateSldY();
    void CheckChannelName();

protected:
    void ApplyTexts() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitPage();
    void ArrangeWide();
    void ArrangeNarrow();
    // One pair: the edit's digits move the slider, at most to its maximum.
    static void EditToSlider(QLineEdit* edit, QSlider* slider);
    static void SliderToEdit(QSlider* slider, QLineEdit* edit);
    bool ReadLogin(QString& user, QString& password);

    Ui_OSDConfig* m_pUi = nullptr;
    int m_layoutState = LayoutNone;
    QHBoxLayout* m_pUserRow = nullptr;
    QGridLayout* m_pUserGrid = nullptr;
    QHBoxLayout* m_pOsdRow = nullptr;
    QGridLayout* m_pOsdGrid = nullptr;
};
