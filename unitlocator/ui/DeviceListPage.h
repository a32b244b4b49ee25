#pragma once

// What the main window and the LAN search page need of a page that lists devices in a table:
// the tool bar it reads, the filter the tool bar hands it while it is shown, and the reload and
// clear of its table around each LAN search. The window keeps its pages through this, so adding
// a page does not touch the window's or the search page's code beyond one registry row.

class QString;
class ToolBarFrame;

class DeviceListPage
{
public:
    virtual ~DeviceListPage() = default;

    virtual void SetToolBar(ToolBarFrame* toolBar) = 0;
    virtual void SetFilterColumn(int column) = 0;
    virtual void SetFilterText(const QString& text) = 0;

    // Reloads the table from the LAN list after a search. The search pages keep their own
    // lists, so the default does nothing.
    virtual void RefreshDeviceTable() {}
    // Lets go of the devices before a new search deletes them.
    virtual void ClearDeviceTable() {}
    // The window closes: what the page does only while its user waits (such as checking a file
    // before an action) ends now, and nothing of it starts later.
    virtual void WindowClosing() {}

protected:
    DeviceListPage() = default;
    DeviceListPage(const DeviceListPage&) = default;
    DeviceListPage& operator=(const DeviceListPage&) = default;
};
