// The robot's devices, named once: the C operations hand out tags from this table, the world
// keeps one sampling slot per entry, and the test double gives out the same tags.
//
// A device's tag is its index in the table plus 1; tag 0 names no device.
#pragma once

#include <array>
#include <string_view>

namespace sim {

enum class DeviceKind { motor, camera, display, gps, proximity, light, tof };

struct DeviceEntry {
    std::string_view name;
    DeviceKind kind;
    int slot;  // which one of its kind: motor 0 left, 1 right; proximity and light 0 to 7
};

inline constexpr std::array<DeviceEntry, 22> kDevices = {{
    {"left wheel motor", DeviceKind::motor, 0},
    {"right wheel motor", DeviceKind::motor, 1},
    {"camera", DeviceKind::camera, 0},
    {"display", DeviceKind::display, 0},
    {"gps", DeviceKind::gps, 0},
    {"ps0", DeviceKind::proximity, 0},
    {"ps1", DeviceKind::proximity, 1},
    {"ps2", DeviceKind::proximity, 2},
    {"ps3", DeviceKind::proximity, 3},
    {"ps4", DeviceKind::proximity, 4},
    {"ps5", DeviceKind::proximity, 5},
    {"ps6", DeviceKind::proximity, 6},
    {"ps7", DeviceKind::proximity, 7},
    {"ls0", DeviceKind::light, 0},
    {"ls1", DeviceKind::light, 1},
    {"ls2", DeviceKind::light, 2},
    {"ls3", DeviceKind::light, 3},
    {"ls4", DeviceKind::light, 4},
    {"ls5", DeviceKind::light, 5},
    {"ls6", DeviceKind::light, 6},
    {"ls7", DeviceKind::light, 7},
    {"tof", DeviceKind::tof, 0},
}};

inline constexpr int kDeviceCount = static_cast<int>(kDevices.size());

// Index in kDevices of the device with this name, or -1.
constexpr int device_index(std::string_view name) {
    for (int i = 0; i < kDeviceCount; ++i) {
        if (kDevices[i].name == name) {
            return i;
        }
    }
    return -1;
}

// Index in kDevices of the `slot`th device of a kind, or -1.
constexpr int device_index(DeviceKind kind, int slot = 0) {
    for (int i = 0; i < kDeviceCount; ++i) {
        if (kDevices[i].kind == kind && kDevices[i].slot == slot) {
            return i;
        }
    }
    return -1;
}

constexpr int tag_of(int index) {
    return index + 1;
}

// The entry a tag names, or nullptr for 0 and tags beyond the table.
constexpr const DeviceEntry* device_of_tag(long long tag) {
    return tag >= 1 && tag <= kDeviceCount ? &kDevices[static_cast<std::size_t>(tag - 1)] : nullptr;
}

}  // namespace sim
