#pragma once

// The stream page, page 8 of the main window: reads one stream's settings from the checked
// single-channel devices, copies one device's settings (the template) into every checked device,
// and sets the devices' clocks to the PC's time. The template is always a device's own settings,
// taken when the set starts. On the network SDK road they are what the first checked device
// holds. On the HTTP JSON road they come from the source device: the device of the last click on
// a row, or without a click the first checked device as the table shows it. A click puts that
// device on top and shows the checked devices, so the user picks the source by clicking it; the
// choice stays through later queries. The source's settings count only for the chosen stream and
// only as the device told them: its answer to the last query it got, or a set it accepted since.
// A set whose source has not told them (not queried, or its last query failed) refuses rather
// than copy any other device's.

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
        int stream = -1;  // 0 main, 1 sub, 2 mobile; -1 none known
        QString resolution;
    };

    explicit StreamConfigFrame(QWidget* parent);
    ~StreamConfigFrame() override;

    Ui_StreamConfigFrame* Form() const { return m_pUi; }
    // The template a set of the chosen stream would copy now into the checked devices; stream
    // -1 when its source has not told its settings.
    Template StreamTemplate() const;
    QString GroupKey() const { return m_groupKey; }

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

private:
    // How many times a device had told its stream settings when this page last queried it.
    struct QueryMark
    {
        QPointer<DeviceInfo> device;
        int answers = 0;
    };

    void InitPage();
    bool ReadLogin(QString& user, QString& password);
    // The template for a set of `stream` into the checked devices, in the table's order.
    Template TemplateFor(const QList<DeviceInfo*>& checked, int stream) const;
    // Notes what the devices have told so far, before they are queried.
    void MarkQueried(const QList<DeviceInfo*>& devices);
    // Whether the device, whose settings it has told `answers` times, told them again since this
    // page last queried it (or was never queried here).
    bool ToldSinceQueried(DeviceInfo* device, int answers) const;

    Ui_StreamConfigFrame* m_pUi = nullptr;
    QString m_groupKey;
    // Set by a row click, kept until the next one; null without a click or once a new search
    // deleted the device.
    QPointer<DeviceInfo> m_clickedSource;
    QList<QueryMark> m_queryMarks;
};
