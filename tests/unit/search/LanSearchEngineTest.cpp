// The LAN search engine, without a page: each road runs and hands its devices over sorted, the
// token keeps late deliveries out, a record after the end marker is dropped, the duplicate test
// can be switched off, and a search whose engine is gone never reaches DeviceInfoMng.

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
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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
