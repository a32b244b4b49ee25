#pragma once

// Stand-ins for the pages of the main window's stack that are not built (see "What it does not do"
// in README.md). Each offers the calls the main window and the search page make on it and otherwise
// does nothing, so the window can be assembled, shown and tested.

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

class PlaceholderPage : public QFrame
{
public:
    explicit PlaceholderPage(QWidget* parent);

    void SetToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void SetFilterColumn(int column) { m_filterColumn = column; }
    void SetFilterText(const QString& text) { m_filterText = text; }
    // Keeps the list as a page's table would, without reloading it from the device manager.
    void RefreshDeviceTable();
    // Called when a search starts, before the devices of the last one are deleted: the table
    // lets go of every device it lists.
    void ClearDeviceTable();

    ToolBarFrame* ToolBar() const { return m_pToolBar; }
    int FilterColumn() const { return m_filterColumn; }
    QString FilterText() const { return m_filterText; }
    int RefreshCount() const { return m_refreshCount; }
    int ClearCount() const { return m_clearCount; }
    const QList<DeviceInfo*>& ListedDevices() const { return m_devices; }
    // The addresses of the devices listed when the table was last cleared, read at that moment.
    const QStringList& AddressesAtClear() const { return m_addressesAtClear; }

private:
    ToolBarFrame* m_pToolBar = nullptr;
    int m_filterColumn = -1;
    QString m_filterText;
    int m_refreshCount = 0;
    int m_clearCount = 0;
    QList<DeviceInfo*> m_devices;
    QStringList m_addressesAtClear;
};

#define KQ_PLACEHOLDER_PAGE(Name)                                                                  \
    class Name : public PlaceholderPage                                                            \
    {                                                                                              \
    public:                                                                                        \
        explicit Name(QWidget* parent) : PlaceholderPage(parent) { setObjectName(#Name); }         \
    }

KQ_PLACEHOLDER_PAGE(StreamConfigFrame);

#undef KQ_PLACEHOLDER_PAGE

// The OSD page's four position sliders, which the main window lets jump to a click.
class OSDConfig : public PlaceholderPage
{
public:
    explicit OSDConfig(QWidget* parent);

    QSlider* GetSliderX() const { return m_SldX; }
    QSlider* GetSliderY() const { return m_SldY; }
    QSlider* GetSliderDateX() const { return m_SldDateX; }
    QSlider* GetSliderDateY() const { return m_SldDateY; }

private:
    QSlider* m_SldX;
    QSlider* m_SldY;
    QSlider* m_SldDateX;
    QSlider* m_SldDateY;
};
