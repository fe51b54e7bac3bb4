// The scheduler's page as the batch tests see it: the result marks by tree item.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ConfigUILogic.h"

namespace sysconfigtest {

// Tree items are handles the scheduler only hands back; small numbers stand in for them.
inline void* Item(int k)
{
    return reinterpret_cast<void*>(uintptr_t(k + 1));
}

class Marks : public IConfigUIHost {
public:
    void SetItemResult(void* treeItem, int result) override
    {
        marks[int(reinterpret_cast<uintptr_t>(treeItem)) - 1].push_back(result);
    }
    std::map<int, std::vector<int>> marks;
};

} // namespace sysconfigtest
