// On-screen display items of the media service: read one or all, set, create and delete.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A device lists at most this many items to the caller.
constexpr size_t kMaxOsds = 16;

// The common gate of every OSD operation: a non-null argument, a device record, stored profiles
// and the media service address.
bool OpenMedia(nvc::Operation& op, nvc_dev_handle* dev, const void* argument)
{
    return op.HasDeviceAnd(argument, false) && op.HasDeviceRecord() && op.HasProfiles() &&
           op.Open(nvc_namespaces_full) && op.UseService(dev->capa->media.address);
}

// Each part is optional: X, Y and Z are copied only with a Color, and the transparency only when
// given. Otherwise the outputs keep their values.
void CopyColor(const tt__OSDColor* color, float& x, float& y, float& z, int& transparency)
{
    if (color == nullptr) {
        return;
    }
    if (color->Color != nullptr) {
        x = color->Color->X;
        y = color->Color->Y;
        z = color->Color->Z;
    }
    if (color->Transparent != nullptr) {
        transparency = *color->Transparent;
    }
}

// What both get operations copy; the plain text only when asked.
void CopyOsd(const tt__OSDConfiguration& osd, nvc_osd& item, bool plainText)
{
    item.type = int(osd.Type);
    if (const tt__OSDPosConfiguration* position = osd.Position) {
        nvc::CopyText(item.position_type, position->Type);
        if (position->Pos != nullptr) {
            item.position_x = position->Pos->x;
            item.position_y = position->Pos->y;
        }
    }
    if (const tt__OSDTextConfiguration* text = osd.TextString) {
        nvc::CopyText(item.text_type, text->Type);
        nvc::CopyIfGiven(item.date_format, text->DateFormat);
        nvc::CopyIfGiven(item.time_format, text->TimeFormat);
        if (text->FontSize != nullptr) {
            item.font_size = *text->FontSize;
        }
        CopyColor(text->FontColor, item.font_color_x, item.font_color_y, item.font_color_z,
                  item.font_transparency);
        CopyColor(text->BackgroundColor, item.background_x, item.background_y, item.background_z,
                  item.background_transparency);
        // NVC_Get_OSD passes false and NVC_Get_OSDs passes true.
        if (plainText) {
            nvc::CopyIfGiven(item.plain_text, text->PlainText);
        }
    }
}

// The request objects of one OSD item, alive as long as the request.
struct OsdRequest
{
    // The pointers inside osd all point at members of this object. It must therefore outlive the
    // exchange, and a copy would still point at the original's members.
    tt__OSDConfiguration osd;
    tt__OSDReference source;
    tt__OSDPosConfiguration position;
    tt__Vector vector;
    tt__OSDTextConfiguration text;
    std::string plainText;
    std::string dateFormat;
    std::string timeFormat;
    int fontSize = 0;
    tt__OSDColor fontColor;
    tt__Color fontRgb;
    int fontTransparency = 0;
    tt__OSDColor background;
    tt__Color backgroundRgb;
    int backgroundTransparency = 0;

    // Each text goes through strnlen bounded by its array, so an array filled to its end without a
    // terminator still gives a bounded string.
    OsdRequest(const nvc_dev_handle* dev, const nvc_osd& item, int textMode)
    {
        osd.token.assign(item.token, strnlen(item.token, sizeof(item.token)));
        // profile_index must be within the profile array; both callers check this with ValidIndex
        // beforehand.
        const nvc_profile& entry = dev->profile_tn[item.profile_index];
        source.__item.assign(entry.video_source_token,
                             strnlen(entry.video_source_token, sizeof(entry.video_source_token)));
        osd.VideoSourceConfigurationToken = &source;
        osd.Type = tt__OSDType(item.type);
        position.Type.assign(item.position_type,
                             strnlen(item.position_type, sizeof(item.position_type)));
        vector.x = item.position_x;
        vector.y = item.position_y;
        position.Pos = &vector;
        osd.Position = &position;
        text.Type.assign(item.text_type, strnlen(item.text_type, sizeof(item.text_type)));
        // Mode 1 sends only the plain text. Any other mode sends the date and time formats
        // instead, never both.
        if (textMode == 1) {
            plainText.assign(item.plain_text, strnlen(item.plain_text, sizeof(item.plain_text)));
            text.PlainText = &plainText;
        } else {
            dateFormat.assign(item.date_format,
                              strnlen(item.date_format, sizeof(item.date_format)));
            timeFormat.assign(item.time_format,
                              strnlen(item.time_format, sizeof(item.time_format)));
            text.DateFormat = &dateFormat;
            text.TimeFormat = &timeFormat;
        }
        // A font size or transparency of 0 is left out of the request, whereas colours are always
        // sent.
        if (item.font_size != 0) {
            fontSize = item.font_size;
            text.FontSize = &fontSize;
        }
        fontRgb.X = item.font_color_x;
        fontRgb.Y = item.font_color_y;
        fontRgb.Z = item.font_color_z;
        fontColor.Color = &fontRgb;
        if (item.font_transparency != 0) {
            fontTransparency = item.font_transparency;
            fontColor.Transparent = &fontTransparency;
        }
        text.FontColor = &fontColor;
        backgroundRgb.X = item.background_x;
        backgroundRgb.Y = item.background_y;
        backgroundRgb.Z = item.background_z;
        background.Color = &backgroundRgb;
        if (item.background_transparency != 0) {
            backgroundTransparency = item.background_transparency;
            background.Transparent = &backgroundTransparency;
        }
        text.BackgroundColor = &background;
        osd.TextString = &text;
    }
};

// A valid index lies in [0, profile_count).
bool ValidIndex(const nvc_dev_handle* dev, const nvc_osd* item, const char* operation, int line)
{
    if (item->profile_index < 0 || item->profile_index >= dev->profile_count) {
        nvc::PrintInvalidParameter(operation, line);
        return false;
    }
    return true;
}

}  // namespace

// The item's token selects the OSD item, and the answer overwrites the same item. Its plain text
// is not copied.
int NVC_Get_OSD(nvc_dev_handle* dev, nvc_osd* item)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenMedia(op, dev, item)) {
        return -1;
    }
    _trt__GetOSD request;
    request.OSDToken.assign(item->token, strnlen(item->token, sizeof(item->token)));
    _trt__GetOSDResponse response;
    if (!op.Call(__LINE__, soap_call___trt__GetOSD, request, response)) {
        return op.FailureCode();
    }
    if (response.OSD != nullptr) {
        CopyOsd(*response.OSD, *item, false);
    }
    return 0;
}

// Asks only for the items of the first profile's video source. Each item is allocated here and
// handed to the caller through out.
int NVC_Get_OSDs(nvc_dev_handle* dev, std::vector<nvc_osd*>* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenMedia(op, dev, out)) {
        return -1;
    }
    _trt__GetOSDs request;
    std::string configuration = dev->profile_tn[0].video_source_token;
    request.ConfigurationToken = &configuration;
    _trt__GetOSDsResponse response;
    if (!op.Call(__LINE__, soap_call___trt__GetOSDs, request, response)) {
        return op.FailureCode();
    }
    size_t taken = 0;
    for (const tt__OSDConfiguration* osd : response.OSDs) {
        // At most 16 items are stored; null entries do not count toward that.
        if (taken == kMaxOsds) {
            break;
        }
        if (osd == nullptr) {
            continue;
        }
        // If allocation fails partway, -1 is returned and the items already pushed stay in out.
        nvc_osd* item = new (std::nothrow) nvc_osd();
        if (item == nullptr) {
            return -1;
        }
        nvc::CopyText(item->token, osd->token);
        CopyOsd(*osd, *item, true);
        out->push_back(item);
        ++taken;
    }
    return 0;
}

// The item's own token names the OSD item to change.
int NVC_Set_OSD(nvc_dev_handle* dev, const nvc_osd* item, int text_mode)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenMedia(op, dev, item) || !ValidIndex(dev, item, __func__, __LINE__)) {
        return -1;
    }
    OsdRequest built(dev, *item, text_mode);
    _trt__SetOSD request;
    request.OSD = &built.osd;
    _trt__SetOSDResponse response;
    if (!op.Call(__LINE__, soap_call___trt__SetOSD, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

// On success, the token the device assigned is written back into item->token.
int NVC_Cre_OSD(nvc_dev_handle* dev, nvc_osd* item, int text_mode)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenMedia(op, dev, item) || !ValidIndex(dev, item, __func__, __LINE__)) {
        return -1;
    }
    OsdRequest built(dev, *item, text_mode);
    _trt__CreateOSD request;
    request.OSD = &built.osd;
    _trt__CreateOSDResponse response;
    if (!op.Call(__LINE__, soap_call___trt__CreateOSD, request, response)) {
        return op.FailureCode();
    }
    nvc::CopyText(item->token, response.OSDToken);
    return 0;
}

// Deletes the OSD item named by the item's token; the item itself is not changed.
int NVC_Del_OSD(nvc_dev_handle* dev, const nvc_osd* item)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenMedia(op, dev, item)) {
        return -1;
    }
    _trt__DeleteOSD request;
    request.OSDToken.assign(item->token, strnlen(item->token, sizeof(item->token)));
    _trt__DeleteOSDResponse response;
    if (!op.Call(__LINE__, soap_call___trt__DeleteOSD, request, response)) {
        return op.FailureCode();
    }
    return 0;
}
