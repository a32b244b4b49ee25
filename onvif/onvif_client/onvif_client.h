#pragma once

// ONVIF operations on one device handle (see nvc_api.h for the result convention).

#include <cstdint>

#include "onvif/onvif_client/nvc_types.h"

// Device service: capabilities and services (write the handle's capability table).
int NVC_Get_Capabilities(nvc_dev_handle* dev);
int NVC_Get_Service(nvc_dev_handle* dev);

// Identity, network settings and maintenance. Those marked "profiles" need a profile query first.
int NVC_Get_DeviceInfo(nvc_dev_handle* dev, nvc_device_info* out);                 // profiles
int NVC_Get_DNS(nvc_dev_handle* dev, char out[64]);                                // profiles
int NVC_Get_HostName(nvc_dev_handle* dev, char out[64]);                           // profiles
int NVC_Get_NetworkDefaultGateway(nvc_dev_handle* dev, char out[64]);              // profiles
int NVC_Set_NetworkDefaultGateway(nvc_dev_handle* dev, const char* gateway);       // profiles
int NVC_Get_NetworkInterfacesInfo(nvc_dev_handle* dev, nvc_net_interface_info* out);
int NVC_Set_NetworkInterfacesInfo(nvc_dev_handle* dev, const nvc_net_interface_info* in);
int NVC_Get_NetworkProtocolRequest(nvc_dev_handle* dev, nvc_network_protocols* out);
// Always 0 for a handle and a record: a device that does not answer leaves the record as it was.
int NVC_Get_SystemDateAndTime(nvc_dev_handle* dev, kq_onvifs::date_time_info* out);
int NVC_RebootDev_Operation(nvc_dev_handle* dev, const void* reserved);              // profiles
int NVC_SetFactoryDefault_Operation(nvc_dev_handle* dev, const void* reserved);      // profiles

// Media profiles: fills the handle's profile entries and channel slots.
int NVC_Get_profiles(nvc_dev_handle* dev);
