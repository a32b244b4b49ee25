#include "onvif/KQOnvifs.h"

// The ONVIF client is not built yet: every export reports failure, so the program sees the
// library as not ready and takes no ONVIF road.

KQONVIFS_API int KQ_CALL KQOnvifInit() { return 0; }

KQONVIFS_API void KQ_CALL KQOnvifRelease() {}

KQONVIFS_API bool KQ_CALL KQOnvifSetSearchTimeout(int, int, int) { return false; }

KQONVIFS_API kq_onvifs::search_handle* KQ_CALL KQOnvifSearchDevStart(const kq_onvifs::search_param*)
{
    return nullptr;
}

KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle)
{
    if (handle) {
        *handle = nullptr;
    }
}

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL KQOnvifConnectionStart(const kq_onvifs::connect_param*)
{
    return nullptr;
}

KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    if (handle) {
        *handle = nullptr;
    }
}

KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle**, kq_onvifs::param_request*) { return 0; }

KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle**, kq_onvifs::param_request*) { return 0; }
