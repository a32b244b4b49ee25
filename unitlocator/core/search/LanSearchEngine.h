#pragma once

// The LAN search without its page: one search at a time on one road (the own multicast
// discovery on a search thread of its own, the ONVIF library's WS-Discovery or the network
// SDK's search), the token of the running search (see SearchSessions), the list of found
// devices, the duplicate test, and at the end the list sorted by address handed to
// DeviceInfoMng, followed by searchEnded() on the GUI thread.
//
// The same engine runs the address-range searches (StartRange): the network SDK's
// point-to-point search or the SDK wrapper's JSON search. Their devices go to DeviceInfoMng's
// range list instead, and no duplicate test applies: a device reported twice is listed twice.
//
// A record becomes a DeviceInfo on the thread that delivers it, moved to the GUI thread before
// it is listed. The end marker only posts the end event to the engine; the hand-over happens
// when the GUI thread handles that event, and only for the search still running then. So a
// search replaced by a newer one, or one whose engine (and page) is gone, never reaches
// DeviceInfoMng: its devices are deleted with the next search or with the engine.

#include "base/discovery/MultiSearch.h"
#include "core/search/FoundDeviceKeys.h"
#include "core/search/SearchRules.h"
#include "platform/KqCall.h"
#include "sdk/common/SearchDevRsp.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace kq_onvifs {
struct search_handle;
}

class DeviceInfo;

class LanSearchEngine : public QObject
{
    Q_OBJECT

public:
    // The event the engine posts to itself when a search's end marker arrives.
    static constexpr int kSearchEndedEvent = 1002;

    // On the GUI thread; the engine lives there.
    explicit LanSearchEngine(QObject* parent = nullptr);
    // Closes the running search's token (a delivery still running ends first), stops the ONVIF
    // search, joins the multicast thread and deletes the devices not handed over.
    ~LanSearchEngine() override;

    LanSearchEngine(const LanSearchEngine&) = delete;
    LanSearchEngine& operator=(const LanSearchEngine&) = delete;

    // GUI thread. Closes the token of the running search, deletes the devices of the last one
    // (DeviceInfoMng::ClearLanDevices) and starts a search on `road` with the request kind
    // `kind`; its devices get the ONVIF flag `onvifDevices`. The search ends with searchEnded(),
    // once; a search the SDK or the library refuses ends at once with no device.
    void Start(SearchRoad road, int kind, bool onvifDevices);

    // GUI thread. As Start, for an address-range search on `road` (KQNetRange or WrapperRange)
    // from `start` to `stop`, passed as given; deletes the devices of the last range search
    // (DeviceInfoMng::ClearExtranetDevices) and hands its own to the range list at the end.
    void StartRange(SearchRoad road, const QString& start, const QString& stop);

    // On (the default): a record whose address and MAC texts both equal those of a device
    // already found is dropped (FoundDeviceKeys tells how texts compare). Off: every record is
    // listed, a device reported twice twice.
    void SetDropDuplicates(bool drop);
    bool DropsDuplicates() const;

    // The search callback of the SDK roads; `user` is the search's token.
    static int KQ_CALL SearchCallback(const SearchDevRsp* record, void* user);
    // The range roads' callbacks; `user` is the search's token. A null user is refused before
    // anything else is looked at (0). A wrapper reply that does not parse is skipped: only the
    // null text ends the search.
    static int KQ_CALL PointSearchCallback(const SearchDevRsp* record, void* user);
    static void KQ_CALL SdkSearchCallback(const char* reply, void* user);
    // One found device, or null at the end of the search; on the delivering thread. Records
    // after the end marker of the same search are dropped.
    void AddSearchResult(const SearchDevRsp* record);
    // The end marker of a search that dropped `droppedReplies` replies (the own multicast road
    // says how many; AddSearchResult(nullptr) is EndSearch(0)).
    void EndSearch(std::size_t droppedReplies);

    // The devices of the running or last search, in the order found (sorted once handed over).
    QList<DeviceInfo*> FoundDevices() const;
    // The running search's token; 0 before the first search.
    quint64 Token() const;
    // The replies the last ended search dropped, so that its list may be incomplete; 0 until a
    // search has ended.
    std::size_t DroppedReplies() const;

    // Options of the multicast searches started afterwards, by every engine (tests narrow the
    // window and the local addresses).
    static void SetMulticastOptions(const kq_discovery::MultiSearchOptions& options);

signals:
    // GUI thread: the search has ended; its devices, sorted by address, are DeviceInfoMng's LAN
    // list and FoundDevices().
    void searchEnded();

protected:
    void customEvent(QEvent* event) override;

private:
    // Closes the previous search's token and opens the next one's; returns the new token.
    quint64 BeginSearch(bool onvifDevices, bool rangeSearch);
    void StopOnvifSearch();
    void StopMulticastThread();
    // Deletes the found devices unless they were handed over; empties the list. Under m_mutex.
    void DropFoundLocked();

    // Guards the found list, the token and the search's flags. A standard mutex, so that the
    // thread checker sees the hand-over between the delivering threads and the GUI thread.
    mutable std::mutex m_mutex;
    QList<DeviceInfo*> m_foundDevices;
    // The address and MAC texts of every found device of a LAN search (none in a range search):
    // the duplicate test looks a record up here instead of walking the list.
    FoundDeviceKeys m_foundKeys;
    quint64 m_searchToken = 0;
    bool m_searchIsOnvif = false;
    bool m_endMarked = false;   // the running search's end marker has arrived
    bool m_handedOver = false;  // DeviceInfoMng owns the found devices
    bool m_dropDuplicates = true;
    bool m_rangeSearch = false;        // the running search is an address-range search
    std::size_t m_droppedReplies = 0;  // of the last search handed over

    kq_onvifs::search_handle* m_onvifSearch = nullptr;
    std::unique_ptr<std::thread> m_multicastThread;
};
