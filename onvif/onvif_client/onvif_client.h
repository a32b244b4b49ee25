#pragma once

// ONVIF operations on one device handle (see nvc_api.h for the result convention).

#include "onvif/onvif_client/nvc_media_types.h"
#include "onvif/onvif_client/nvc_types.h"

#include <cstdint>
#include <vector>

// Device service: capabilities and services (write the handle's capability table).
int NVC_Get_Capabilities(nvc_dev_handle* dev);
int NVC_Get_Service(nvc_dev_handle* dev);

// Identity, network settings and maintenance. Those marked "profiles" need a profile query first.
int NVC_Get_DeviceInfo(nvc_dev_handle* dev, nvc_device_info* out);            // profiles
int NVC_Get_DNS(nvc_dev_handle* dev, char out[64]);                           // profiles
int NVC_Get_HostName(nvc_dev_handle* dev, char out[64]);                      // profiles
int NVC_Get_NetworkDefaultGateway(nvc_dev_handle* dev, char out[64]);         // profiles
int NVC_Set_NetworkDefaultGateway(nvc_dev_handle* dev, const char* gateway);  // profiles
int NVC_Get_NetworkInterfacesInfo(nvc_dev_handle* dev, nvc_net_interface_info* out);
int NVC_Set_NetworkInterfacesInfo(nvc_dev_handle* dev, const nvc_net_interface_info* in);
int NVC_Get_NetworkProtocolRequest(nvc_dev_handle* dev, nvc_network_protocols* out);
// Always 0 for a handle and a record: a device that does not answer leaves the record as it was.
int NVC_Get_SystemDateAndTime(nvc_dev_handle* dev, kq_onvifs::date_time_info* out);
int NVC_RebootDev_Operation(nvc_dev_handle* dev, const void* reserved);          // profiles
int NVC_SetFactoryDefault_Operation(nvc_dev_handle* dev, const void* reserved);  // profiles

// Media profiles: fills the handle's profile entries and channel slots.
int NVC_Get_profiles(nvc_dev_handle* dev);
int NVC_Get_Profiles2(nvc_dev_handle* dev);  // media2; reuses existing entries with their count
int NVC_Get_ServiceCapbility(nvc_dev_handle* dev, uint8_t* osd);
int NVC_Get_Media2ServiceCapbility(nvc_dev_handle* dev, uint8_t out[2]);  // [0] Mask, [1] OSD

// Stream addresses of every used channel slot (these rewrite the channel tables).
int NVC_GetStreamUriNew(nvc_dev_handle* dev);
int NVC_Get_tr2_StreamUriNew(nvc_dev_handle* dev);

// On-screen display items (media service).
int NVC_Get_OSD(nvc_dev_handle* dev, nvc_osd* item);
int NVC_Get_OSDs(nvc_dev_handle* dev, std::vector<nvc_osd*>* out);  // at most 16; caller owns
int NVC_Set_OSD(nvc_dev_handle* dev, const nvc_osd* item, int text_mode);
int NVC_Cre_OSD(nvc_dev_handle* dev, nvc_osd* item, int text_mode);
int NVC_Del_OSD(nvc_dev_handle* dev, const nvc_osd* item);

// Snapshot address of a profile entry, and the picture itself.
int NVC_GetSnapShotUri(nvc_dev_handle* dev, int index, char uri[256]);
int NVC_GetSnapShotUri2(nvc_dev_handle* dev, int index, char uri[256]);
int NVC_GetSnapShot(nvc_dev_handle* dev, nvc_snapshot_request* request);

// PTZ.
int NVC_Get_PTZConfiguration(nvc_dev_handle* dev, nvc_ptz_config* out);
int NVC_ContinusMove_PTZ_Operation(nvc_dev_handle* dev, const nvc_ptz_move* move);
int NVC_RelativeMove_PTZ_Operation(nvc_dev_handle* dev, const nvc_ptz_move* move);
int NVC_Get_PTZ_Presets_Operation(nvc_dev_handle* dev, nvc_preset_list* out);
int NVC_Set_PTZ_Preset_Operation(nvc_dev_handle* dev, nvc_ptz_preset* preset);
int NVC_Remove_PTZ_Preset_Operation(nvc_dev_handle* dev, const nvc_ptz_preset* preset);
int NVC_Goto_PTZ_Preset_Operation(nvc_dev_handle* dev, const nvc_ptz_preset* preset);
int NVC_Stop_PTZ_Preset_Operation(nvc_dev_handle* dev, const int flags[2]);
int NVC_GotoHomePosition(nvc_dev_handle* dev, const nvc_ptz_move* speed);
// Every PTZ command of the host program: 0, -1, -2 or the result of the operation it ran.
int NVC_Control_PTZ_Operation(nvc_dev_handle* dev, nvc_ptz_request* request);

// Focus (imaging service).
int NVC_Move_Focus(nvc_dev_handle* dev, float speed);
int NVC_stopMove_Focus(nvc_dev_handle* dev);

// Preset tours.
int NVC_GetPresetTours(nvc_dev_handle* dev, std::vector<nvc_preset_tour>* tours);
int NVC_CreatePresetTour(nvc_dev_handle* dev, nvc_preset_tour* tour);
int NVC_ModifyPresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour);
int NVC_RemovePresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour);
int NVC_OperatePresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour, int8_t operation);

// Network protocol ports; the set sends the HTTP entry only.
int NVC_GetNetworkProtocol(nvc_dev_handle* dev, nvc_network_protocols* out);
int NVC_SetNetworkProtocol(nvc_dev_handle* dev, const nvc_network_protocols* in);

// Starts a firmware upgrade and uploads the file named by request->file_path (none: nothing is
// uploaded). On return the record holds the upload address, the delay (ms) and the expected
// down time (ms, as text). A failed upload fails the operation.
int NVC_StartFirmwareUpgrade_Operation(nvc_dev_handle* dev, nvc_upgrade_request* request);
