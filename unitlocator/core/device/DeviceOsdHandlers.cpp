// The on-screen display set and query (operations 17 and 18). On the network SDK road the OSD
// records of every channel are read, the first one changed and all sent back; on the HTTP road
// one document names "CH1". Every path empties the records, tells the OSD page and logs out.

#include "access/ApiClient.h"
#include "access/OsdApi.h"
#include "core/device/ChannelSelection.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

// Checks at compile time that the device's OSD record size matches the layout the OSD routines
// read and write.
static_assert(DeviceInfo::kOsdRecordSize == kOsdRecordBytes, "OSD record layout");

// Reads the OSD records of every channel into the device; true when at least one came.
static bool QueryOsdRecords(DeviceInfo* device, KQNetHandle connection)
{
    // Each record is delivered through OnOsdRecord with the device as user data. The result is
    // true only when the query call returns nonzero and the device holds at least one record
    // afterwards.
    const KQNetChannelSelection channels = AllChannels();
    KQNetQueryRecord query{};
    query.nType = KQNET_PARAM_OSD;
    query.pChannels = &channels;
    query.nRecordLength = int32_t(DeviceInfo::kOsdRecordSize);
    query.pfnRecord = &DeviceInfo::OnOsdRecord;
    query.pUser = device;
    return KQNetQueryParam(connection, &query) != 0 && !device->OsdRecords().empty();
}

void DeviceInfo::SetOsd(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    OsdValues values;
    const OsdInputs osd = device->OsdSettings();
    values.positions = osd.positions;
    values.name = osd.channelName;
    if (IsKQNetRoad()) {
        int status = StatusFailed;
        if (QueryOsdRecords(device, device->m_hConnection)) {
            // Only the first channel's record is changed, but every record is sent back, so the
            // other channels get back what was read.
            OsdRecord& first = device->m_osdRecords.front();
            WriteOsdRecord(first.data(), first.size(), values);
            KQNetSetRecord set{};
            set.nType = KQNET_PARAM_OSD;
            set.pRecords = device->m_osdRecords.data();
            set.nRecordCount = int32_t(device->m_osdRecords.size());
            if (KQNetSetParam(device->m_hConnection, &set) != 0) {
                status = StatusDone;
            }
        }
        device->SetStatus(status);
    } else if (values.name.isEmpty()) {
        device->SetStatus(StatusFailed);
    } else {
        ApiClient client(EndpointOf(*device));
        const bool sent =
            client.Post(kOsdSetPath, MakeOsdSetDocument(values, device->TimeToWrite()));
        Json::Value reply;
        const std::string& body = client.LastResponse();
        // The position texts are updated only on an accepted reply: positions 0 and 1 for the
        // name, 2 and 3 for the date.
        if (sent && JudgeReply(body.data(), body.size(), reply) == ReplyVerdict::Accepted) {
            device->m_osdNamePositionText =
                OsdPositionText(values.positions[0], values.positions[1]);
            device->m_osdDatePositionText =
                OsdPositionText(values.positions[2], values.positions[3]);
            device->SetStatus(StatusDone);
        } else {
            device->SetStatus(StatusFailed);
        }
    }
    // The records are emptied on every path, so the next query starts from none. Then the page
    // redraws the row and the device logs out.
    device->m_osdRecords.clear();
    NotifyDeviceFinished(device->Observer(TableOsd), device, false);
    device->Logout(OpSetOsd);
}

void DeviceInfo::QueryOsd(DeviceInfo* device)
{
    if (device == nullptr) {
        return;
    }
    OsdValues values;
    bool read = false;
    if (IsKQNetRoad()) {
        // Only the first record is parsed, even when several channels answered.
        read = QueryOsdRecords(device, device->m_hConnection) &&
               ReadOsdRecord(device->m_osdRecords.front().data(),
                             device->m_osdRecords.front().size(), values);
    } else {
        ApiClient client(EndpointOf(*device));
        const bool sent = client.Post(kOsdGetPath, MakeOsdGetDocument(device->GetChannelCount()));
        const std::string& body = client.LastResponse();
        read = sent && ReadOsdReply(body.data(), body.size(), values) == ReplyVerdict::Accepted;
    }
    if (read) {
        device->m_osdNamePositionText = OsdPositionText(values.positions[0], values.positions[1]);
        device->m_osdDatePositionText = OsdPositionText(values.positions[2], values.positions[3]);
        // The device's texts and name change only on a successful read; a failure leaves the
        // earlier values shown.
        device->m_osdChannelName = values.name;
        device->SetStatus(StatusQueryDone);
    } else {
        device->SetStatus(StatusQueryFailed);
    }
    device->m_osdRecords.clear();
    NotifyDeviceFinished(device->Observer(TableOsd), device, false);
    device->Logout(OpQueryOsd);
}
