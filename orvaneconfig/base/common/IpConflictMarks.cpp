/*
 * Keeps, by IP text, the positions of stored devices not yet marked as conflicting, and extends
 * that index over devices appended since the last Add.
 */
#include "IpConflictMarks.h"

#include "TextHelper.h"

void CIpConflictMarks::Reset()
{
    m_unmarked.clear();
    m_nIndexed = 0;
}

void CIpConflictMarks::Add(std::vector<DEVICE_INFO>& devices, const DEVICE_INFO& device)
{
    if (m_nIndexed > devices.size())
        Reset(); // emptied without a word: start again
    for (; m_nIndexed < devices.size(); ++m_nIndexed) {
        const DEVICE_INFO& stored = devices[m_nIndexed];
        if (!stored.bIPConflict)
            m_unmarked[FieldString(stored.stuSearchInfo.szIP, sizeof stored.stuSearchInfo.szIP)].push_back(m_nIndexed);
    }
    std::vector<size_t>& same = m_unmarked[FieldString(device.stuSearchInfo.szIP, sizeof device.stuSearchInfo.szIP)];
    for (size_t i : same)
        devices[i].bIPConflict = true;
    // The new device is left as its IP's only unmarked entry, at the index the push below gives
    // it.
    same.assign(1, devices.size());
    devices.push_back(device);
    m_nIndexed = devices.size();
}
