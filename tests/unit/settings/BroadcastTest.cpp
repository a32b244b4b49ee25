// Broadcasts to the registered listeners.
#include "SettingsTestFixture.h"
#include "tests/support/CoreApp.h"

#include <QEvent>
#include <QObject>

namespace {

// Records the type of each custom event it receives, in arrival order.
class RecordingListener : public QObject
{
public:
    QVector<int> received;

protected:
    // Qt routes only event types at or above QEvent::User here, so only the broadcasts are
    // recorded.
    void customEvent(QEvent* event) override { received << int(event->type()); }
};

// `twice` is registered twice yet gets each event once. The null listener is ignored. A second
// RemoveListener on an already-removed listener is harmless.
TEST_F(SettingsTest, ListenerGetsEachBroadcastOnceAndRemovedOnesNone)
{
    Load();
    RecordingListener twice;
    RecordingListener once;
    RecordingListener removed;
    settings->AddListener(&twice);
    settings->AddListener(&removed);
    settings->AddListener(&once);
    settings->AddListener(&twice);
    settings->AddListener(nullptr);
    settings->RemoveListener(&removed);
    settings->RemoveListener(&removed);

    settings->ChangeLanguage(1);
    settings->BroadcastEnabled(false);
    settings->BroadcastEnabled(true);
    settings->ChangeProtocol(1);
    // Broadcasts are posted rather than sent, so nothing is recorded until posted events are
    // delivered.
    kq_test::DeliverPostedEvents();

    // One event per call, in call order: ChangeLanguage, BroadcastEnabled(false),
    // BroadcastEnabled(true), ChangeProtocol.
    const QVector<int> all{1005, 1016, 1015, 1017};
    EXPECT_EQ(twice.received, all);
    EXPECT_EQ(once.received, all);
    EXPECT_TRUE(removed.received.isEmpty());
}

TEST_F(SettingsTest, DestroyedListenerIsSkipped)
{
    Load();
    RecordingListener stays;
    auto* gone = new RecordingListener;
    settings->AddListener(gone);
    settings->AddListener(&stays);
    // The listener is deleted while still registered. The next broadcast must skip it and still
    // reach `stays`.
    delete gone;

    settings->BroadcastEnabled(true);
    kq_test::DeliverPostedEvents();

    EXPECT_EQ(stays.received, (QVector<int>{1015}));
}

// A choice that changes nothing still tells every listener.
TEST_F(SettingsTest, UnchangedChoicesStillBroadcast)
{
    // Edition 22 offers exactly one protocol, 1, so every protocol index other than 0 falls
    // outside the list.
    ASSERT_TRUE(folders->WriteUserConfig(kq_test::MakeConfigXml(22)));
    Load();
    RecordingListener listener;
    settings->AddListener(&listener);
    ASSERT_EQ(settings->ProtocolList(), (QVector<int>{1}));

    settings->ChangeProtocol(0);  // the only entry, already current
    settings->ChangeProtocol(5);  // past the list
    settings->ChangeProtocol(-1);
    settings->ChangeLanguage(0);  // current
    settings->ChangeLanguage(9);  // past the list
    kq_test::DeliverPostedEvents();

    EXPECT_EQ(settings->DeviceProtocol(), 1);
    EXPECT_EQ(settings->CurrentLanguage(), 0);
    // Five calls give five events, although none changed DeviceProtocol or CurrentLanguage.
    EXPECT_EQ(listener.received, (QVector<int>{1017, 1017, 1017, 1005, 1005}));
}

TEST_F(SettingsTest, ProtocolChoiceFollowsTheMenuIndex)
{
    Load();  // edition 0 offers 0 then 1
    settings->ChangeProtocol(1);
    EXPECT_EQ(settings->DeviceProtocol(), 1);
    settings->ChangeProtocol(0);
    EXPECT_EQ(settings->DeviceProtocol(), 0);
}

}  // namespace
