#include "core/search/LanSearchEngine.h"

#include "base/discovery/MulticastDiscovery.h"
#include "base/discovery/SearchDevRspConversion.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceOrder.h"
#include "core/search/RangeRequests.h"
#include "core/search/SearchSessions.h"
#include "onvif/KQOnvifs.h"
#include "sdk/kqnet/KQNet.h"
#include "sdk/kqsdkwrapper/KQSDKWrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// The end event of one search: the token tells a late end of an earlier search from this one's.
class SearchEndedEvent : public QEvent
{
public:
    SearchEndedEvent(quint64 token, std::size_t droppedReplies)
        : QEvent(static_cast<QEvent::Type>(LanSearchEngine::kSearchEndedEvent)), m_token(token),
          m_droppedReplies(droppedReplies)
    {
    }
    quint64 Token() const { return m_token; }
    std::size_t DroppedReplies() const { return m_droppedReplies; }

private:
    quint64 m_token;
    std::size_t m_droppedReplies;
};

std::mutex g_optionsMutex;
kq_discovery::MultiSearchOptions& MulticastOptionsCell()
{
    static kq_discovery::MultiSearchOptions options;
    return options;
}

kq_discovery::MultiSearchOptions MulticastOptions()
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    return MulticastOptionsCell();
}

}  // namespace

LanSearchEngine::LanSearchEngine(QObject* parent) : QObject(parent) {}

LanSearchEngine::~LanSearchEngine()
{
    quint64 token = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        token = m_searchToken;
        m_searchToken = 0;
    }
    // Any delivery still running ends before this returns; later ones find the token closed.
    SearchSessions::Close(token);
    StopOnvifSearch();
    StopMulticastThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    DropFoundLocked();
    // An end event still queued goes with the object.
}

void LanSearchEngine::SetMulticastOptions(const kq_discovery::MultiSearchOptions& options)
{
    std::lock_guard<std::mutex> lock(g_optionsMutex);
    MulticastOptionsCell() = options;
}

void LanSearchEngine::SetDropDuplicates(bool drop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropDuplicates = drop;
}

bool LanSearchEngine::DropsDuplicates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropDuplicates;
}

void LanSearchEngine::DropFoundLocked()
{
    if (!m_handedOver) {
        qDeleteAll(m_foundDevices);
    }
    m_foundDevices.clear();
    m_foundKeys.Clear();
    m_handedOver = false;
}

quint64 LanSearchEngine::BeginSearch(bool onvifDevices, bool rangeSearch)
{
    // Late deliveries of the previous search are dropped from here on.
    quint64 previous = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_searchToken;
        m_searchToken = 0;
    }
    SearchSessions::Close(previous);
    const quint64 token = SearchSessions::Open(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DropFoundLocked();
        m_searchToken = token;
        m_searchIsOnvif = onvifDevices;
        m_rangeSearch = rangeSearch;
        m_endMarked = false;
        m_droppedReplies = 0;
    }
    if (rangeSearch) {
        DeviceInfoMng::Instance()->ClearExtranetDevices();
    } else {
        DeviceInfoMng::Instance()->ClearLanDevices();
    }
    return token;
}

void LanSearchEngine::StartRange(SearchRoad road, const QString& start, const QString& stop)
{
    const quint64 token = BeginSearch(false, true);
    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
    if (road == SearchRoad::KQNetRange) {
        const KQNetRangeSearchRecord request =
            RangeSearchRecord(start, stop, &LanSearchEngine::PointSearchCallback, user);
        if (KQNetSearchDevPoint2Point(&request) == 0) {
            // Refused: no end marker will come, so the search ends here with no device.
            qDebug() << "Network SDK range search refused";
            SearchSessions::Deliver(token, nullptr);
        }
        return;
    }
    // The wrapper copies the request before it returns.
    const std::string request = RangeJsonRequest(start, stop);
    if (kq_search_device(request.c_str(), &LanSearchEngine::SdkSearchCallback, user) != 0) {
        qDebug() << "SDK wrapper range search refused";
        SearchSessions::Deliver(token, nullptr);
    }
}

void LanSearchEngine::Start(SearchRoad road, int kind, bool onvifDevices)
{
    const quint64 token = BeginSearch(onvifDevices, false);

    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
    switch (road) {
    case SearchRoad::Onvif: {
        const kq_onvifs::search_param request{&LanSearchEngine::SearchCallback, user, kind};
        StopOnvifSearch();
        m_onvifSearch = KQOnvifSearchDevStart(&request);
        if (m_onvifSearch == nullptr) {
            // Refused: no end marker will come, so the search ends here with no device.
            qDebug() << "ONVIF search refused";
            SearchSessions::Deliver(token, nullptr);
        }
        break;
    }
    case SearchRoad::KQNet: {
        const KQNetSearchRecord request{&LanSearchEngine::SearchCallback, user, kind};
        if (KQNetSearchDev(&request) == 0) {
            qDebug() << "Network SDK search refused";
            SearchSessions::Deliver(token, nullptr);
        }
        break;
    }
    case SearchRoad::KQNetRange:
    case SearchRoad::WrapperRange:
        // Not a LAN road: ends at once with no device.
        SearchSessions::Deliver(token, nullptr);
        break;
    case SearchRoad::Multicast:
        StopMulticastThread();
        try {
            m_multicastThread = std::make_unique<std::thread>([token] {
                kq_discovery::MulticastDiscovery discovery(MulticastOptions());
                std::size_t dropped = 0;
                discovery.Run(
                    [token, &dropped](const SearchDevRsp* record) {
                        if (record) {
                            SearchSessions::Deliver(token, record);
                        } else {
                            SearchSessions::DeliverEnd(token, dropped);
                        }
                    },
                    [&dropped](std::size_t count) { dropped = count; });
            });
        } catch (const std::system_error& error) {
            // No search thread: the search ends at once with no device.
            qDebug() << "Search thread not started:" << error.what();
            SearchSessions::Deliver(token, nullptr);
        }
        break;
    }
}

void LanSearchEngine::StopOnvifSearch()
{
    if (m_onvifSearch) {
        KQOnvifSearchDevStop(&m_onvifSearch);
        m_onvifSearch = nullptr;
    }
}

void LanSearchEngine::StopMulticastThread()
{
    if (m_multicastThread && m_multicastThread->joinable()) {
        m_multicastThread->join();
    }
    m_multicastThread.reset();
}

int KQ_CALL LanSearchEngine::SearchCallback(const SearchDevRsp* record, void* user)
{
    if (!user) {
        return 0;
    }
    SearchSessions::Deliver(static_cast<quint64>(reinterpret_cast<uintptr_t>(user)), record);
    return 1;
}

int KQ_CALL LanSearchEngine::PointSearchCallback(const SearchDevRsp* record, void* user)
{
    if (!user) {
        return 0;
    }
    SearchSessions::Deliver(static_cast<quint64>(reinterpret_cast<uintptr_t>(user)), record);
    return 1;
}

void KQ_CALL LanSearchEngine::SdkSearchCallback(const char* reply, void* user)
{
    if (!user) {
        return;
    }
    const quint64 token = static_cast<quint64>(reinterpret_cast<uintptr_t>(user));
    if (reply == nullptr) {
        SearchSessions::Deliver(token, nullptr);
        return;
    }
    SearchDevRsp record;
    if (!kq_discovery::SearchDevRspFromRangeJson(reply, std::strlen(reply), record)) {
        qDebug() << "Range search reply skipped: not a JSON object";
        return;
    }
    SearchSessions::Deliver(token, &record);
}

void LanSearchEngine::AddSearchResult(const SearchDevRsp* record)
{
    if (record) {
        bool onvif = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_endMarked) {
                return;  // a straggler after the end of its search
            }
            onvif = m_searchIsOnvif;
        }
        auto* device = new DeviceInfo(nullptr);
        device->SetSearchInfo(record, onvif);
        // Events posted to a device are handled on the GUI thread.
        device->moveToThread(QCoreApplication::instance()->thread());
        std::unique_lock<std::mutex> lock(m_mutex);
        bool keep = !m_endMarked;
        if (keep && !m_rangeSearch) {
            // Keyed while the test is off too, so that switching it on mid-search still finds
            // the devices listed before.
            const bool known = !m_foundKeys.Insert(device->SearchInfo());
            keep = !(known && m_dropDuplicates);
        }
        if (keep) {
            m_foundDevices.append(device);
            return;
        }
        lock.unlock();
        delete device;  // never published: no event can be on its way to it
        return;
    }

    EndSearch(0);
}

void LanSearchEngine::EndSearch(std::size_t droppedReplies)
{
    // Made under the mutex that the GUI thread takes before it reads the event, so that the
    // thread checker sees the hand-over (Qt's event queue locks are invisible to it).
    ::SearchEndedEvent* ended = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_endMarked) {
            return;
        }
        m_endMarked = true;
        ended = new ::SearchEndedEvent(m_searchToken, droppedReplies);
    }
    QCoreApplication::postEvent(this, ended);
}

QList<DeviceInfo*> LanSearchEngine::FoundDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_foundDevices;
}

quint64 LanSearchEngine::Token() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searchToken;
}

std::size_t LanSearchEngine::DroppedReplies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_droppedReplies;
}

void LanSearchEngine::customEvent(QEvent* event)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (event->type() != kSearchEndedEvent) {
            lock.unlock();
            QObject::customEvent(event);
            return;
        }
        const auto* ended = static_cast<::SearchEndedEvent*>(event);
        if (ended->Token() != m_searchToken || m_handedOver) {
            return;  // the end of a search that a newer one replaced
        }
        m_droppedReplies = ended->DroppedReplies();
        SortDevicesByIp(m_foundDevices.begin(), m_foundDevices.end());
        if (m_rangeSearch) {
            DeviceInfoMng::Instance()->SetExtranetDevices(m_foundDevices);
        } else {
            DeviceInfoMng::Instance()->SetLanDevices(m_foundDevices);
        }
        m_handedOver = true;
    }
    emit searchEnded();
}
