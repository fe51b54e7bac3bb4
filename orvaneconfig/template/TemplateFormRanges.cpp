/*
 * Derives the width and height bounds of the resolution lists from the resolution tables of both
 * video standards. Each bound is computed on its first call and kept after that.
 */
#include "TemplateFormRanges.h"

#include <algorithm>

#include "common/Resolution.h"

namespace {

// Scans every entry of both standards. The first size seeds both minimum and maximum, so the {0,
// 0} start never reaches the result unless the tables are empty.
TemplateRange SizeRange(bool heights)
{
    TemplateRange range{0, 0};
    bool first = true;
    for (bool ntsc : {false, true})
        for (int i = 0; i < RESOLUTION_COUNT; ++i) {
            int w = 0, h = 0;
            GetResolutionSize(i, &w, &h, ntsc);
            const int v = heights ? h : w;
            range.minimum = first ? v : std::min(range.minimum, v);
            range.maximum = first ? v : std::max(range.maximum, v);
            first = false;
        }
    return range;
}

} // namespace

TemplateRange tplform::ResolutionWidths()
{
    // A function-local static, so the scan runs once.
    static const TemplateRange range = SizeRange(false);
    return range;
}

TemplateRange tplform::ResolutionHeights()
{
    static const TemplateRange range = SizeRange(true);
    return range;
}
