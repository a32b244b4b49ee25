// Sorting 10,000 devices by address, filtering them by a text and updating 1,000 statuses one
// by one, through the device table's model and proxy and, side by side, through a
// QStandardItemModel behind a QSortFilterProxyModel (default string order) holding the same texts.
// Then the header boxes' bookkeeping over 65,536 devices, a quarter of them checked: loading them,
// switching the filter's column, and 1,000 status changes that each show or hide a row (filtered
// or sorted by status), the posted events handled after each change as if each came alone.

#include "base/settings/LanguageTable.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kDevices = 10000;
// A /16 full of devices.
constexpr int kLargeFleet = 65536;
constexpr int kStatusUpdates = 1000;
constexpr int kAddressColumn = 1;
constexpr int kNameColumn = 5;
const char kFilterText[] = "cam12";

struct Fleet
{
    explicit Fleet(int count)
    {
        std::mt19937 random(2024);
        for (int i = 0; i < count; ++i) {
            SearchDevRsp record;
            std::memset(&record, 0, sizeof record);
            const QByteArray ip = QStringLiteral("192.%1.%2.%3")
                                      .arg(168 + i / 62500)
                                      .arg(i / 250 % 250)
                                      .arg(i % 250 + 1)
                                      .toLatin1();
            SetRecordText(record.szIp, ip.constData());
            SetRecordText(record.szDeviceName,
                          QStringLiteral("cam%1").arg(i).toLatin1().constData());
            SetRecordText(record.szDeviceType, "IPC");
            SetRecordText(record.szDeviceVersion, "V1.0.0");
            SetRecordText(record.szMacAddr, "00:11:22:33:44:55");
            record.nChannelNumber = 1;
            record.nMediaPort = 9000;
            record.nWebPort = 80;
            auto device = std::make_unique<DeviceInfo>();
            device->SetSearchInfo(&record, false);
            list.append(device.get());
            owned.push_back(std::move(device));
        }
        std::shuffle(list.begin(), list.end(), random);
    }

    std::vector<std::unique_ptr<DeviceInfo>> owned;
    QList<DeviceInfo*> list;
};

Fleet& Devices()
{
    static Fleet fleet(kDevices);
    return fleet;
}

Fleet& LargeFleet()
{
    static Fleet fleet = [] {
        Fleet devices(kLargeFleet);
        for (int i = 0; i < kLargeFleet; i += 4) {
            devices.list.at(i)->SetCheckState(TableSearch, Qt::Checked);
        }
        return devices;
    }();
    return fleet;
}

struct DeviceTable
{
    explicit DeviceTable(const QList<DeviceInfo*>& devices = Devices().list)
        : model(&parent, TableSearch, 0)
    {
        proxy = model.SortProxy();
        model.SetDevices(devices);
    }
    QObject parent;
    CheckBoxTableModel model;
    QSortFilterProxyModel* proxy;
};

struct StandardTable
{
    StandardTable() : model(kDevices, 14)
    {
        for (int row = 0; row < kDevices; ++row) {
            const DeviceInfo* device = Devices().list.at(row);
            model.setItem(row, 0, new QStandardItem(QString::number(row + 1)));
            model.setItem(row, kAddressColumn, new QStandardItem(device->GetIP()));
            model.setItem(row, kNameColumn, new QStandardItem(device->GetDeviceName()));
            model.setItem(row, 13, new QStandardItem(QString()));
        }
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
    }
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
};

template <typename Table>
void SortByAddress(benchmark::State& state, Table& table, QSortFilterProxyModel* proxy)
{
    for (auto _ : state) {
        state.PauseTiming();
        proxy->sort(-1);
        proxy->rowCount();
        state.ResumeTiming();
        proxy->sort(kAddressColumn, Qt::AscendingOrder);
        benchmark::DoNotOptimize(proxy->rowCount());
    }
    (void)table;
}

template <typename Table>
void FilterByText(benchmark::State& state, Table& table, QSortFilterProxyModel* proxy)
{
    proxy->setFilterKeyColumn(kNameColumn);
    for (auto _ : state) {
        state.PauseTiming();
        proxy->setFilterRegExp(QRegExp());
        proxy->rowCount();
        state.ResumeTiming();
        proxy->setFilterRegExp(QRegExp(QString::fromLatin1(kFilterText)));
        benchmark::DoNotOptimize(proxy->rowCount());
    }
    (void)table;
}

void BM_DeviceTable_SortByAddress(benchmark::State& state)
{
    DeviceTable table;
    SortByAddress(state, table, table.proxy);
}

void BM_StandardModel_SortByAddress(benchmark::State& state)
{
    StandardTable table;
    SortByAddress(state, table, &table.proxy);
}

void BM_DeviceTable_FilterByText(benchmark::State& state)
{
    DeviceTable table;
    FilterByText(state, table, table.proxy);
}

void BM_StandardModel_FilterByText(benchmark::State& state)
{
    StandardTable table;
    FilterByText(state, table, &table.proxy);
}

// Each update is followed by a look at the proxy, as the view's repaint would.
void BM_DeviceTable_UpdateStatuses(benchmark::State& state)
{
    DeviceTable table;
    table.proxy->sort(kAddressColumn, Qt::AscendingOrder);
    const int last = table.model.columnCount() - 1;
    int round = 0;
    for (auto _ : state) {
        const int status = (round++ % 2 == 0) ? StatusDone : StatusFailed;
        for (int n = 0; n < kStatusUpdates; ++n) {
            const int row = n * (kDevices / kStatusUpdates);
            table.model.Devices().at(row)->SetStatus(status);
            // The page keeps the status cell the model handed out; here it is fetched anew.
            table.model.UpdateDeviceRow(table.model.index(row, last), false);
            benchmark::DoNotOptimize(table.proxy->rowCount());
        }
    }
}

void BM_StandardModel_UpdateStatuses(benchmark::State& state)
{
    StandardTable table;
    table.proxy.sort(kAddressColumn, Qt::AscendingOrder);
    int round = 0;
    for (auto _ : state) {
        const QString status =
            (round++ % 2 == 0) ? QStringLiteral("done") : QStringLiteral("failed");
        for (int row = 0; row < kStatusUpdates; ++row) {
            table.model.item(row * (kDevices / kStatusUpdates), 13)->setText(status);
            benchmark::DoNotOptimize(table.proxy.rowCount());
        }
    }
}

void BM_DeviceTable_LoadLargeFleet(benchmark::State& state)
{
    DeviceTable table(LargeFleet().list);
    for (auto _ : state) {
        state.PauseTiming();
        table.model.Clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        table.model.SetDevices(LargeFleet().list);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(table.proxy->rowCount());
    }
}

// "cam1" is in 11,111 names and in no address.
void BM_DeviceTable_SwitchFilterColumn(benchmark::State& state)
{
    DeviceTable table(LargeFleet().list);
    table.proxy->setFilterRegExp(QRegExp(QStringLiteral("cam1")));
    bool byName = false;
    for (auto _ : state) {
        byName = !byName;
        table.proxy->setFilterKeyColumn(byName ? kNameColumn : kAddressColumn);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(table.proxy->rowCount());
    }
}

struct LanguageLoaded
{
    LanguageLoaded() { LanguageTable::Create(QStringLiteral(KQ_BENCH_LANGUAGE_FILE)); }
    ~LanguageLoaded() { LanguageTable::Destroy(); }
};

// First argument 0: the filter shows the done devices, so each change shows or hides one of at
// most 1,000 rows; 1: the filter shows the failed devices, so each change hides or shows one of
// about 65,536 rows; 2: the table is sorted by status, so each change moves a row. Second
// argument: the changes the event loop handles in one turn (1: each comes alone).
void BM_DeviceTable_StatusChangesMoveRows(benchmark::State& state)
{
    LanguageLoaded language;
    DeviceTable table(LargeFleet().list);
    const int perTurn = int(state.range(1));
    const int last = table.model.columnCount() - 1;
    for (DeviceInfo* device : LargeFleet().list) {
        device->SetStatus(StatusFailed);
    }
    DeviceInfo probe;
    probe.SetStatus(StatusDone);
    const QString done = probe.GetStatusText();
    probe.SetStatus(StatusFailed);
    const QString failed = probe.GetStatusText();
    if (done.isEmpty() || done == failed) {
        state.SkipWithError("the language file gives no status texts");
        return;
    }
    if (state.range(0) < 2) {
        const QString shown = state.range(0) == 0 ? done : failed;
        table.proxy->setFilterKeyColumn(last);
        table.proxy->setFilterRegExp(QRegExp(QLatin1Char('^') + QRegExp::escape(shown) + '$'));
    } else {
        table.proxy->sort(last, Qt::AscendingOrder);
    }
    int round = 0;
    for (auto _ : state) {
        const int status = (round++ % 2 == 0) ? StatusDone : StatusFailed;
        for (int n = 0; n < kStatusUpdates; ++n) {
            const int row = n * (kLargeFleet / kStatusUpdates);
            table.model.Devices().at(row)->SetStatus(status);
            table.model.UpdateDeviceRow(table.model.index(row, last), false);
            if ((n + 1) % perTurn == 0) {
                QCoreApplication::processEvents();
            }
            benchmark::DoNotOptimize(table.proxy->rowCount());
        }
    }
}

}  // namespace

BENCHMARK(BM_DeviceTable_SortByAddress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardModel_SortByAddress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceTable_FilterByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardModel_FilterByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceTable_UpdateStatuses)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StandardModel_UpdateStatuses)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeviceTable_LoadLargeFleet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceTable_SwitchFilterColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceTable_StatusChangesMoveRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->ArgsProduct({{0, 1, 2}, {1, kStatusUpdates}});

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
