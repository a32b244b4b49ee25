#pragma once

// The stream page, page 8 of the main window: reads one stream's settings from the checked
// single-channel devices, copies one device's settings (the template) into every checked device,
// and sets the devices' clocks to the PC's time. The template is always a device's own settings:
// on the network SDK road the first checked device's at the moment of the set; on the HTTP JSON
// road those of the clicked device from a click on a row until the next query or click, and
// without a click those of the device that reported last. A click on a row puts that device
// first and shows the checked devices, so the user picks the source by clicking it.

#include "pages/frame/BatchPage.h"

#include <QList>
#include <QPointer>
#include <QString>

class Ui_StreamConfigFrame;

class StreamConfigFrame : public BatchPage
{
    Q_OBJECT

public:
    // The settings a set copies into every checked device.
    struct Template
    {
        QString frameRate;
        QString encoding;
        int bitrateIndex = 0;
        int bitrate = 0;
        int customBitrate = 0;
        int stream = -1;  // 0 main, 1 sub, 2 mobile; -1 none yet
        QString resolution;
    };

    explicit StreamConfigFrame(QWidget* parent);
    ~StreamConfigFrame() override;

    Ui_StreamConfigFrame* Form() const { return m_pUi; }
    const Template& StreamTemplate() const { return m_template; }
    QString GroupKey() const { return m_groupKey; }

    // Any thread. On the HTTP JSON road the reporting device's settings become the template (on
    // the GUI thread), unless a click chose another device as its source.
    void OnDeviceFinished(DeviceInfo* device, bool finished) override;

    // Moves the device at `row` to the front of the list and the devices of its type right
    // behind it, then shows the list in the table. The device at `row` becomes the template's
    // source.
    void GroupByClickedDevice(QList<DeviceInfo*>& devices, int row);

public slots:
    void OnClickQuery();
    void OnClickSet();
    void on_m_pBtnSetTime_clicked();

protected:
    void ApplyTexts() override;
    void OnRowClicked(const QModelIndex& index, DeviceInfo* device) override;
    void customEvent(QEvent* event) override;

private:
    void InitPage();
    void TakeTemplate(DeviceInfo* device);
    // From now on only this device's settings make the template; none are known yet.
    void ChooseTemplateSource(DeviceInfo* device);
    bool ReadLogin(QString& user, QString& password);

    Ui_StreamConfigFrame* m_pUi = nullptr;
    QString m_groupKey;
    Template m_template;
    // Set by a row click, cleared by the next query: the devices moved behind the clicked one
    // and the reports of other devices then leave the template alone.
    bool m_sourceClicked = false;
    QPointer<DeviceInfo> m_clickedSource;
};
