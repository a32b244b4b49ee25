// The LAN search engine, without a page: each road runs and hands its devices over sorted, the
// token keeps late deliveries out, a record after the end marker is dropped, the duplicate test
// can be switched off, matches the address and MAC texts exactly and keeps a host that answers
// as many devices, and a search whose engine is gone never reaches DeviceInfoMng.

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/search/LanSearchEngine.h"
#include "core/search/SearchRules.h"
#include "core/search/SearchSessions.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/SharedEdition.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_multicastSearches{0};

// Multicast searches find nothing here (no interface but loopback) and end quickly; the count
// of address look-ups tells that a multicast search ran.
void UseQuickMulticast()
{
    kq_discovery::MultiSearchOptions options;
    options.window = std::chrono::milliseconds(20);
    options.localAddresses = [] {
        ++g_multicastSearches;
        return std::vector<uint32_t>{};
    };
    LanSearchEngine::SetMulticastOptions(options);
}

QStringList Addresses(const QList<DeviceInfo*>& devices)
{
    QStringList ips;
    for (const DeviceInfo* device : devices) {
        ips << device->GetIP();
    }
    return ips;
}

// The engine's end signals, counted.
struct EndCounter
{
    explicit EndCounter(LanSearchEngine& engine)
    {
        QObject::connect(&engine, &LanSearchEngine::searchEnded, [this] { ++ends; });
    }
    int ends = 0;
};

// A record with the given bytes in its address and MAC fields (cut at the field's width, no
// terminator added), every other byte zero but the device name.
SearchDevRsp RawRecord(const std::string& ip, const std::string& mac,
                       const std::string& name = std::string())
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.szIp, ip.data(), std::min(ip.size(), sizeof record.szIp));
    std::memcpy(record.szMacAddr, mac.data(), std::min(mac.size(), sizeof record.szMacAddr));
    SetRecordText(record.szDeviceName, name.c_str());
    return record;
}

// The duplicate test as it was first written, one comparison per known device: the reference
// the table of cases is held against.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, RecordTextLength(field));
}

bool ReferenceSameDevice(const SearchDevRsp& a, const SearchDevRsp& b)
{
    return FieldText(a.szIp) == FieldText(b.szIp) &&
           FieldText(a.szMacAddr) == FieldText(b.szMacAddr);
}

void* UserOf(const LanSearchEngine& engine)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(engine.Token()));
}

class LanSearchEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kq_test::EnsureCoreApplication();
        kq_test::LoadEditionSettings(0);
        kqnet_testing::Reset();
        onvif_double::Reset();
        g_multicastSearches = 0;
        UseQuickMulticast();
    }

    void TearDown() override
    {
        kqnet_testing::Reset();
        onvif_double::Reset();
        DeviceInfoMng::Instance()->ClearLanDevices();
        kq_test::DeliverPostedEvents();
    }
};

TEST_F(LanSearchEngineTest, EachRoadRunsAndHandsItsDevicesOverSortedOnTheGuiThread)
{
    struct Case
    {
        const char* name;
        SearchRoad road;
        int kind;
        bool onvif;
        QStringList expected;
    };
    const QStringList three = {"10.0.0.9", "10.0.0.10", "10.0.0.100"};
    const Case cases[] = {
        {"network SDK, kind 7", SearchRoad::KQNet, 7, false, three},
        {"ONVIF, kind 3", SearchRoad::Onvif, 3, true, three},
        {"multicast (nothing on loopback)", SearchRoad::Multicast, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const char* ip : {"10.0.0.10", "10.0.0.100", "10.0.0.9"}) {
            kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, "secret"));
        }
        onvif_double::SetDevices({onvif_double::Record("10.0.0.10", "a"),
                                  onvif_double::Record("10.0.0.100", "b"),
                                  onvif_double::Record("10.0.0.9", "c")});
        LanSearchEngine engine;
        EndCounter counter(engine);
        engine.Start(c.road, c.kind, c.onvif);
        ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 10000));

        EXPECT_EQ(kqnet_testing::CallsTo("KQNetSearchDev").size(),
                  c.road == SearchRoad::KQNet ? 1u : 0u);
        EXPECT_EQ(onvif_double::StartCount(), c.road == SearchRoad::Onvif ? 1 : 0);
        EXPECT_EQ(g_multicastSearches.load(), c.road == SearchRoad::Multicast ? 1 : 0);
        if (c.road == SearchRoad::KQNet) {
            KQNetSearchRecord request{};
            ASSERT_TRUE(kqnet_testing::CallsTo("KQNetSearchDev").front().As(request));
            EXPECT_EQ(request.nKind, c.kind);
        } else if (c.road == SearchRoad::Onvif) {
            EXPECT_EQ(onvif_double::LastKind(), c.kind);
        }

        const QList<DeviceInfo*> managed = DeviceInfoMng::Instance()->LanDevices();
        EXPECT_EQ(Addresses(managed), c.expected);
        EXPECT_EQ(managed, engine.FoundDevices());
        for (DeviceInfo* device : managed) {
            EXPECT_EQ(device->thread(), QCoreApplication::instance()->thread());
            EXPECT_EQ(device->IsOnvif(), c.onvif);
        }
        TearDown();
    }
}

TEST_F(LanSearchEngineTest, NextSearchClosesTheTokenAndDropsTheLateDeliveriesOfTheFirst)
{
    onvif_double::SetDevices({onvif_double::Record("10.1.1.1", "m1")});
    onvif_double::SetHold(true);
    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.Start(SearchRoad::Onvif, 0, true);
    const quint64 first = engine.Token();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(SearchSessions::IsOpen(first));

    engine.Start(SearchRoad::Onvif, 0, true);
    const quint64 second = engine.Token();
    EXPECT_NE(second, first);
    EXPECT_FALSE(SearchSessions::IsOpen(first));
    EXPECT_TRUE(SearchSessions::IsOpen(second));
    EXPECT_EQ(onvif_double::StopCount(), 1);

    // The first search answers after it was replaced: nothing of it may land.
    onvif_double::SetDevices({onvif_double::Record("10.9.9.9", "old")});
    onvif_double::DeliverHeld(0);
    EXPECT_FALSE(SearchSessions::Deliver(first, nullptr));
    // The delivery ran on this thread; what it posted is handled here.
    kq_test::DeliverPostedEvents();
    EXPECT_EQ(counter.ends, 0);
    EXPECT_TRUE(engine.FoundDevices().isEmpty());
    EXPECT_TRUE(DeviceInfoMng::Instance()->LanDevices().isEmpty());

    onvif_double::SetDevices({onvif_double::Record("10.1.1.1", "m1")});
    onvif_double::DeliverHeld(1);
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 5000));
    EXPECT_EQ(Addresses(DeviceInfoMng::Instance()->LanDevices()), QStringList({"10.1.1.1"}));
    // A null user is no search.
    EXPECT_EQ(LanSearchEngine::SearchCallback(nullptr, nullptr), 0);
}

TEST_F(LanSearchEngineTest, RecordAfterTheEndMarkerIsDroppedAndTheEndCountsOnce)
{
    onvif_double::SetHold(true);  // the test delivers itself, under the search's token
    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.Start(SearchRoad::Onvif, 0, false);
    void* user = UserOf(engine);

    const SearchDevRsp first = onvif_double::Record("10.4.4.2", "a");
    const SearchDevRsp straggler = onvif_double::Record("10.4.4.1", "b");
    EXPECT_EQ(LanSearchEngine::SearchCallback(&first, user), 1);
    EXPECT_EQ(LanSearchEngine::SearchCallback(nullptr, user), 1);
    // Stragglers on other threads, before and after the end event is handled.
    std::thread late([&] { LanSearchEngine::SearchCallback(&straggler, user); });
    late.join();
    EXPECT_EQ(Addresses(engine.FoundDevices()), QStringList({"10.4.4.2"}));
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 5000));
    LanSearchEngine::SearchCallback(&straggler, user);
    LanSearchEngine::SearchCallback(nullptr, user);
    // The callbacks ran on this thread; what they posted is handled here.
    kq_test::DeliverPostedEvents();

    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(Addresses(engine.FoundDevices()), QStringList({"10.4.4.2"}));
    EXPECT_EQ(Addresses(DeviceInfoMng::Instance()->LanDevices()), QStringList({"10.4.4.2"}));
}

TEST_F(LanSearchEngineTest, RefusedSearchEndsAtOnceWithNoDevice)
{
    // Devices the refused search must not list, from an earlier search of the manager.
    onvif_double::SetDevices({onvif_double::Record("10.5.5.1", "a")});
    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.Start(SearchRoad::Onvif, 0, false);
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 5000));
    ASSERT_EQ(DeviceInfoMng::Instance()->LanDevices().size(), 1);

    onvif_double::SetRefuse(true);
    engine.Start(SearchRoad::Onvif, 0, false);
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 2; }, 5000));
    EXPECT_TRUE(engine.FoundDevices().isEmpty());
    EXPECT_TRUE(DeviceInfoMng::Instance()->LanDevices().isEmpty());

    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.5.5.2", "pw"));
    kqnet_testing::SetResult("KQNetSearchDev", 0);
    engine.Start(SearchRoad::KQNet, 0, false);
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 3; }, 5000));
    EXPECT_TRUE(engine.FoundDevices().isEmpty());
    EXPECT_TRUE(DeviceInfoMng::Instance()->LanDevices().isEmpty());
    // Nothing more arrives later.
    kq_test::PumpFor(100);
    EXPECT_EQ(counter.ends, 3);
}

TEST_F(LanSearchEngineTest, DuplicateTestDropsSameAddressAndMacOnlyWhileSwitchedOn)
{
    struct Case
    {
        bool drop;
        QStringList expected;
    };
    const Case cases[] = {
        {true, {"192.168.1.9", "192.168.1.10", "192.168.1.10"}},
        {false, {"192.168.1.9", "192.168.1.10", "192.168.1.10", "192.168.1.10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop ? "on" : "off");
        SetUp();
        onvif_double::SetDevices({onvif_double::Record("192.168.1.10", "aa"),
                                  onvif_double::Record("192.168.1.9", "bb"),
                                  onvif_double::Record("192.168.1.10", "aa"),
                                  onvif_double::Record("192.168.1.10", "cc")});
        LanSearchEngine engine;
        EXPECT_TRUE(engine.DropsDuplicates());
        engine.SetDropDuplicates(c.drop);
        EXPECT_EQ(engine.DropsDuplicates(), c.drop);
        EndCounter counter(engine);
        engine.Start(SearchRoad::Onvif, 0, true);
        ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 5000));
        const QList<DeviceInfo*> managed = DeviceInfoMng::Instance()->LanDevices();
        EXPECT_EQ(Addresses(managed), c.expected);
        QStringList macs;
        for (const DeviceInfo* device : managed) {
            macs << device->GetMac();
        }
        macs.sort();
        EXPECT_EQ(macs,
                  c.drop ? QStringList({"aa", "bb", "cc"}) : QStringList({"aa", "aa", "bb", "cc"}));
        TearDown();
    }
}

TEST_F(LanSearchEngineTest, DuplicateIsTheSameAddressAndMacTextByteForByte)
{
    using namespace std::string_literals;
    const std::string fullAddress(sizeof(SearchDevRsp::szIp), '1');
    const std::string fullMac(sizeof(SearchDevRsp::szMacAddr), 'f');
    struct Case
    {
        const char* name;
        SearchDevRsp first;
        SearchDevRsp second;
        bool duplicate;
    };
    const Case cases[] = {
        {"same texts", RawRecord("10.0.0.1", "aa:bb"), RawRecord("10.0.0.1", "aa:bb"), true},
        {"other MAC", RawRecord("10.0.0.1", "aa:bb"), RawRecord("10.0.0.1", "aa:bc"), false},
        {"other address", RawRecord("10.0.0.1", "aa:bb"), RawRecord("10.0.0.2", "aa:bb"), false},
        {"MAC in other case", RawRecord("10.0.0.1", "AA:BB"), RawRecord("10.0.0.1", "aa:bb"),
         false},
        {"MAC with a trailing space", RawRecord("10.0.0.1", "aa:bb"),
         RawRecord("10.0.0.1", "aa:bb "), false},
        {"MAC with a leading space", RawRecord("10.0.0.1", "aa:bb"),
         RawRecord("10.0.0.1", " aa:bb"), false},
        {"address with a trailing space", RawRecord("10.0.0.1", "aa:bb"),
         RawRecord("10.0.0.1 ", "aa:bb"), false},
        {"address with leading zeros", RawRecord("192.168.1.10", "aa:bb"),
         RawRecord("192.168.001.010", "aa:bb"), false},
        {"both MACs empty", RawRecord("10.0.0.1", ""), RawRecord("10.0.0.1", ""), true},
        {"one MAC empty", RawRecord("10.0.0.1", ""), RawRecord("10.0.0.1", "aa:bb"), false},
        {"both records empty", RawRecord("", ""), RawRecord("", ""), true},
        {"address and MAC split elsewhere", RawRecord("10.0.0.1", "1:aa"),
         RawRecord("10.0.0.11", ":aa"), false},
        {"other bytes after the terminators", RawRecord("10.0.0.1\0xy"s, "aa:bb\0zz"s),
         RawRecord("10.0.0.1\0qr"s, "aa:bb\0ww"s), true},
        {"address filling its field, against the same less its last byte",
         RawRecord(fullAddress, "aa:bb"),
         RawRecord(fullAddress.substr(0, fullAddress.size() - 1), "aa:bb"), false},
        {"MAC filling its field on both", RawRecord("10.0.0.1", fullMac),
         RawRecord("10.0.0.1", fullMac), true},
        {"other device name", RawRecord("10.0.0.1", "aa:bb", "one"),
         RawRecord("10.0.0.1", "aa:bb", "two"), true},
        {"MAC in other UTF-8 forms", RawRecord("10.0.0.1", "caf\xc3\xa9"),
         RawRecord("10.0.0.1", "cafe\xcc\x81"), false},
    };
    onvif_double::SetHold(true);  // the test delivers itself, under the search's token
    for (const bool onvif : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onvif ? ", ONVIF" : ""));
            EXPECT_EQ(ReferenceSameDevice(c.first, c.second), c.duplicate);
            LanSearchEngine engine;
            engine.Start(SearchRoad::Onvif, 0, onvif);
            void* user = UserOf(engine);
            LanSearchEngine::SearchCallback(&c.first, user);
            LanSearchEngine::SearchCallback(&c.second, user);
            EXPECT_EQ(engine.FoundDevices().size(), c.duplicate ? 1 : 2);
            // Either order, and a third record of the first's texts is dropped in every case.
            LanSearchEngine reversed;
            reversed.Start(SearchRoad::Onvif, 0, onvif);
            LanSearchEngine::SearchCallback(&c.second, UserOf(reversed));
            LanSearchEngine::SearchCallback(&c.first, UserOf(reversed));
            LanSearchEngine::SearchCallback(&c.first, UserOf(reversed));
            EXPECT_EQ(reversed.FoundDevices().size(), c.duplicate ? 1 : 2);
        }
    }
}

TEST_F(LanSearchEngineTest, DuplicatesAreThoseOfTheRunningSearchWhereverTheTestWasSwitchedOn)
{
    onvif_double::SetHold(true);  // the test delivers itself, under the search's token
    const SearchDevRsp device = onvif_double::Record("10.6.6.1", "aa");
    const SearchDevRsp other = onvif_double::Record("10.6.6.2", "bb");
    LanSearchEngine engine;
    engine.SetDropDuplicates(false);
    engine.Start(SearchRoad::Onvif, 0, false);
    LanSearchEngine::SearchCallback(&device, UserOf(engine));
    LanSearchEngine::SearchCallback(&device, UserOf(engine));
    // Switched on mid-search: the devices listed while it was off count.
    engine.SetDropDuplicates(true);
    LanSearchEngine::SearchCallback(&device, UserOf(engine));
    LanSearchEngine::SearchCallback(&other, UserOf(engine));
    LanSearchEngine::SearchCallback(&other, UserOf(engine));
    EXPECT_EQ(Addresses(engine.FoundDevices()), QStringList({"10.6.6.1", "10.6.6.1", "10.6.6.2"}));

    // The next search on the same engine starts from no device.
    engine.Start(SearchRoad::Onvif, 0, false);
    LanSearchEngine::SearchCallback(&device, UserOf(engine));
    LanSearchEngine::SearchCallback(&device, UserOf(engine));
    EXPECT_EQ(Addresses(engine.FoundDevices()), QStringList({"10.6.6.1"}));
}

TEST_F(LanSearchEngineTest, HostAnsweringAsEveryMacOfOneAddressIsListedWholeAndARepeatDropped)
{
    // One host answers a search as 65,536 devices of one address with distinct MACs, repeats
    // one of them and sends one MAC again in upper case.
    constexpr int kDevices = 65536;
    std::vector<SearchDevRsp> records;
    records.reserve(kDevices + 2);
    for (int i = 0; i < kDevices; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff,
                      i & 0xff);
        records.push_back(onvif_double::Record("198.18.1.1", mac));
    }
    records.push_back(onvif_double::Record("198.18.1.1", "02:00:00:00:ab:cd"));
    records.push_back(onvif_double::Record("198.18.1.1", "02:00:00:00:AB:CD"));
    onvif_double::SetDevices(records);

    LanSearchEngine engine;
    EndCounter counter(engine);
    engine.Start(SearchRoad::Onvif, 0, true);
    // Generous for a busy machine under a sanitizer (tens of seconds with the thread checker);
    // a walk over the found list for each record takes many minutes even without one.
    ASSERT_TRUE(kq_test::PumpUntil([&] { return counter.ends == 1; }, 180000));

    const QList<DeviceInfo*> managed = DeviceInfoMng::Instance()->LanDevices();
    EXPECT_EQ(managed.size(), kDevices + 1);
    QSet<QString> macs;
    for (const DeviceInfo* device : managed) {
        macs.insert(device->GetMac());
    }
    EXPECT_EQ(macs.size(), kDevices + 1);
    EXPECT_TRUE(macs.contains("02:00:00:00:AB:CD"));
    EXPECT_TRUE(macs.contains("02:00:00:00:ff:ff"));
}

TEST_F(LanSearchEngineTest, SearchOfAnEngineThatIsGoneNeverReachesTheManager)
{
    // The search has ended on its delivering thread, but the engine goes before the GUI thread
    // handles the end: its devices are deleted, and the manager never lists them.
    onvif_double::SetHold(true);
    onvif_double::SetDevices({onvif_double::Record("10.3.3.3", "x")});
    QPointer<DeviceInfo> found;
    {
        LanSearchEngine engine;
        engine.Start(SearchRoad::Onvif, 0, true);
        onvif_double::DeliverHeld(0);
        ASSERT_EQ(engine.FoundDevices().size(), 1);
        found = engine.FoundDevices().front();
    }
    EXPECT_TRUE(found.isNull());
    kq_test::DeliverPostedEvents();
    EXPECT_TRUE(DeviceInfoMng::Instance()->LanDevices().isEmpty());
    EXPECT_EQ(onvif_double::StopCount(), 1);

    // The same for a search still delivering when the engine goes.
    onvif_double::SetHold(false);
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.0.0.1", "secret"));
    kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(60));
    {
        LanSearchEngine engine;
        engine.Start(SearchRoad::KQNet, 0, false);
    }
    ASSERT_TRUE(kq_test::PumpUntil([] { return kqnet_testing::OpenHandleCount() == 0; }, 5000));
    // No event marks "nothing listed": a short grace lets a late delivery show.
    kq_test::PumpFor(100);
    EXPECT_TRUE(DeviceInfoMng::Instance()->LanDevices().isEmpty());
}

}  // namespace
