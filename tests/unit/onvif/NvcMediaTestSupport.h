#pragma once

// The fixture of the media, PTZ and firmware operation tests: the simulated device, a handle on
// it, and the requests the device received with their fields.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdlib>
#include <string>

namespace kq_test {

class NvcMediaFixture : public ::testing::Test
{
protected:
    // Starts the device (HTTP digest unless told) and opens a handle with its services read.
    void StartDevice(Json::Value settings = Json::Value(Json::objectValue))
    {
        if (!settings.isMember("auth")) {
            settings["auth"] = "digest";
        }
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        Reopen();
    }

    void Reopen()
    {
        int error = 0;
        dev = Open(sim.Param(), &error);
        ASSERT_TRUE(dev) << "error " << error;
        ASSERT_EQ(NVC_Get_Service(dev.get()), 0);
    }

    bool ChangeModel(const Json::Value& model)
    {
        Json::Value settings;
        settings["model"] = model;
        return sim.Set(settings);
    }

    // The requests the device accepted (digest challenges left out), oldest first.
    Json::Value Sent()
    {
        Json::Value sent(Json::arrayValue);
        for (const Json::Value& entry : sim.Log()) {
            if (entry["status"].asInt() != 401) {
                sent.append(entry);
            }
        }
        return sent;
    }

    // The fields of the last accepted request of `op`, or null.
    Json::Value LastFields(const std::string& op)
    {
        Json::Value found;
        for (const Json::Value& entry : Sent()) {
            if (entry["op"].asString() == op) {
                found = entry["fields"];
            }
        }
        return found;
    }

    static float Number(const Json::Value& fields, const char* path)
    {
        return fields.isMember(path) ? std::strtof(fields[path].asCString(), nullptr) : -999.0f;
    }

    OnvifSim sim;
    Handle dev;
};

}  // namespace kq_test
