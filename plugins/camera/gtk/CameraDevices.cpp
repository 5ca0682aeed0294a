/*
 * Builds the list of cameras the capture window can show, from the test setting, from GStreamer's
 * device monitor or from a portal's PipeWire descriptor. Each entry carries a makeSource function
 * that creates a fresh element per call, so a camera can be started again after its pipeline is
 * gone. Two further helpers tell refused access from an absent camera and choose the starting
 * index for a direction.
 */
#include "plugins/camera/gtk/CameraDevices.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <gst/gst.h>
#include <unistd.h>

namespace tsr::gtk {

CameraTestSetting CameraTestSetting::fromEnvironment()
{
    CameraTestSetting setting;
    const char* value = std::getenv("TESSARA_CAMERA_TEST_SOURCE");
    // An empty variable counts as unset and leaves active false.
    if (!value || !*value)
        return setting;
    setting.active = true;
    const std::string text = value;
    if (text == "none") {
        setting.none = true;
        return setting;
    }
    if (text == "refused") {
        setting.refused = true;
        return setting;
    }
    // Splits at commas and drops empty pieces, so "red,ball" gives two patterns, while ",ball"
    // gives just "ball", which then becomes the rear camera. A lone "," gives no pattern and ends
    // up as "smpte".
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string pattern = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!pattern.empty())
            setting.patterns.push_back(pattern);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (setting.patterns.empty())
        setting.patterns.push_back("smpte");
    return setting;
}

std::vector<CameraDevice> testCameras(const CameraTestSetting& setting)
{
    std::vector<CameraDevice> cameras;
    for (std::size_t index = 0; index < setting.patterns.size() && index < 2; ++index) {
        const std::string pattern = setting.patterns[index];
        // The pattern is captured by value because the function runs after this loop variable is
        // gone. Patterns past the second are ignored.
        cameras.push_back(CameraDevice { "Test camera (" + pattern + ")", index == 0 ? CameraDevice::Facing::Back : CameraDevice::Facing::Front,
            [pattern] {
                GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
                if (source) {
                    gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern.c_str());
                    g_object_set(source, "is-live", TRUE, nullptr);
                }
                return source;
            } });
    }
    return cameras;
}

std::vector<CameraDevice> monitoredCameras()
{
    std::vector<CameraDevice> cameras;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    gst_device_monitor_add_filter(monitor, "Video/Source", caps);
    // The filter keeps its own reference to the caps, so this one is released.
    gst_caps_unref(caps);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        gchar* name = gst_device_get_display_name(device);
        CameraDevice camera { name ? name : "Camera", CameraDevice::Facing::Unknown, {} };
        g_free(name);
        if (GstStructure* properties = gst_device_get_properties(device)) {
            // libcamera (through PipeWire) says where a camera sits.
            if (const gchar* location = gst_structure_get_string(properties, "api.libcamera.location")) {
                const std::string where = location;
                camera.facing = where == "front" ? CameraDevice::Facing::Front : where == "back" ? CameraDevice::Facing::Back : CameraDevice::Facing::Unknown;
            }
            gst_structure_free(properties);
        }
        // The extra reference keeps the device alive after the list is freed below. It is shared
        // by the copies of makeSource and dropped with the last of them.
        gst_object_ref(device);
        std::shared_ptr<GstDevice> held(device, [](GstDevice* d) { gst_object_unref(d); });
        camera.makeSource = [held] { return gst_device_create_element(held.get(), nullptr); };
        cameras.push_back(std::move(camera));
    }
    g_list_free_full(devices, gst_object_unref);
    g_object_unref(monitor);
    return cameras;
}

CameraDevice portalCamera(int pipeWireFd)
{
    // Just the descriptor's number is captured, so it has to stay open for as long as makeSource
    // may be called.
    return CameraDevice { "Camera", CameraDevice::Facing::Unknown, [pipeWireFd] {
                             GstElement* source = gst_element_factory_make("pipewiresrc", nullptr);
                             if (source)
                                 g_object_set(source, "fd", pipeWireFd, nullptr);
                             return source;
                         } };
}

bool videoDeviceRefused()
{
    // An unreadable /dev ends the loop at once and counts as not refused. One node lacking read or
    // write access is enough for true, even if others can be opened.
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("video") && ::access(it->path().c_str(), R_OK | W_OK) != 0)
            return true;
    }
    return false;
}

std::size_t cameraIndexForDirection(const std::vector<CameraDevice>& cameras, long long direction)
{
    // A direction other than 1 is treated as rear.
    const auto wanted = direction == 1 ? CameraDevice::Facing::Front : CameraDevice::Facing::Back;
    for (std::size_t index = 0; index < cameras.size(); ++index) {
        if (cameras[index].facing == wanted)
            return index;
    }
    // Reached when no camera reports the wanted side. With two cameras of unknown facing,
    // direction 0 gives index 1 and direction 1 gives index 0. An empty list also gives 0, so the
    // caller must check for that before indexing.
    if (cameras.size() < 2)
        return 0;
    return direction == 1 ? 0 : 1;
}

} // namespace tsr::gtk
