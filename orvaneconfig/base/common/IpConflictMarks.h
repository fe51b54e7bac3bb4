// Marks the stored devices that share an IP with a device being stored: each stored
// device is found through an index by IP once, not by a scan of all of them per device.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/DeviceInfo.h"

class CIpConflictMarks {
public:
    // Whoever clears or reorders the devices calls this; devices appended otherwise are
    // taken into the index by the next Add.
    void Reset();
    // Marks every device of devices with the IP of device, then appends a copy of device.
    void Add(std::vector<DEVICE_INFO>& devices, const DEVICE_INFO& device);

private:
    // Devices not yet marked, by IP, among the first m_nIndexed.
    std::unordered_map<std::string, std::vector<size_t>> m_unmarked;
    size_t m_nIndexed = 0;
};
