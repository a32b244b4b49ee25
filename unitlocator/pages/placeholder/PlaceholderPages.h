#pragma once

// Stand-ins for the pages of the main window's stack that are not built (see "What it does not do"
// in README.md). Each offers the calls the main window and the search page make on it and otherwise
// does nothing, so the window can be assembled, shown and tested.

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

class DeviceInfo;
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

KQ_PLACEHOLDER_PAGE(DeviceInfoFrame);
KQ_PLACEHOLDER_PAGE(ImportExportFrame);
KQ_PLACEHOLDER_PAGE(ExportExcel);
KQ_PLACEHOLDER_PAGE(ExtranetsearchFrame);
KQ_PLACEHOLDER_PAGE(RecoveryDevice);
KQ_PLACEHOLDER_PAGE(InitialDevice);
KQ_PLACEHOLDER_PAGE(RebootDevice);
KQ_PLACEHOLDER_PAGE(ChangeDevice);
KQ_PLACEHOLDER_PAGE(DeveloperPage);

#undef KQ_PLACEHOLDER_PAGE

// The login page: remembers what the search page's double click hands it.
class LoginFrame : public QFrame
{
    Q_OBJECT

public:
    explicit LoginFrame(QWidget* parent);

    void SetDevice(DeviceInfo* device);
    void SetUserPassword(const QString& user, const QString& password);

    QString Address() const { return m_address; }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }

signals:
    void IsLoginFrame();

private:
    QString m_address;
    QString m_user;
    QString m_password;
};
