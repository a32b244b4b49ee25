/*
 * Replaces the ONVIF library's connection start and stop with definitions that count each call.
 * Each call stores its arguments in one process-wide Record, and Reset assigns a fresh default
 * Record between tests.
 */
#include "tests/unit/http/OnvifRoadDouble.h"

#include "onvif/KQOnvifs.h"

namespace onvif_double {

namespace {
int g_handleCell = 0;
}

Record& State()
{
    static Record record;
    return record;
}

void Reset()
{
    State() = Record();
}

}  // namespace onvif_double

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL KQOnvifConnectionStart(const kq_onvifs::connect_param* param)
{
    onvif_double::Record& state = onvif_double::State();
    ++state.starts;
    // Null strings are stored as empty, so a test can compare them without a null check.
    state.host = param->host ? param->host : "";
    state.port = param->port;
    state.user = param->user ? param->user : "";
    state.password = param->password ? param->password : "";
    state.userData = param->user_data;
    state.hadStatusCallback = param->on_status != nullptr;
    state.hadAlarmCallback = param->on_alarm != nullptr;
    // The status callback fires before the handle is returned, as it would from a library thread
    // that runs faster than the caller.
    if (state.answerDuringStart != 0 && param->on_status != nullptr) {
        param->on_status(state.answerDuringStart, param->user_data);
    }
    if (state.failStart) {
        return nullptr;
    }
    // The handle is only a non-null address that is never dereferenced here.
    return reinterpret_cast<kq_onvifs::device_handle*>(&onvif_double::g_handleCell);
}

KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    ++onvif_double::State().stops;
    if (handle != nullptr) {
        *handle = nullptr;
    }
}
