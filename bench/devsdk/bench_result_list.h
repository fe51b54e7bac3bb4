// The upgrade benchmarks' pages have no window: a list control of nine columns and rows
// rows, so that rows get their results.
#pragma once

#include <memory>

#include "SFListTree.h"

namespace benchfw {

inline std::unique_ptr<CSFListCtrl> MakeResultList(int rows)
{
    std::unique_ptr<CSFListCtrl> list(CreateSFListCtrl(nullptr));
    for (int c = 0; c < 9; ++c)
        list->InsertColumn(c, L"c", 0, 60, 0);
    for (int r = 0; r < rows; ++r)
        list->InsertItem(r, L"row");
    return list;
}

}  // namespace benchfw
