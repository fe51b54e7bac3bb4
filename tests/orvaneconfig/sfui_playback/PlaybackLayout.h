// The panel layout and skin the tests and the demo share: a 640 x 180 panel with a
// 100 px name column, a 480 px time area (scale strip 20 px, four 25 px lanes), the
// scroll bar under it and the zoom row below.
#pragma once

#include "SFStyle.h"

inline PlayProgressLayoutStyle PlaybackLayout(const wchar_t* timeArea = L"100,0,480,120")
{
    PlayProgressLayoutStyle l;
    l[0] = timeArea;
    l[1] = L"0,20,100,100";
    l[2] = L"76,0,20,20";
    l[3] = L"584,0,20,20";
    l[4] = L"0,0,640,122";
    l[5] = L"6,20,94,100";
    const wchar_t* slider[] = {L"slider.png",   L"0,0,122,24",   L"122,0,122,24", L"244,0,24,24",
                               L"268,0,24,24", L"292,0,24,24", L"316,0,24,24"};
    for (int k = 0; k < 7; ++k)
        l[6 + k] = slider[k];
    l[13] = L"130,148,123,25";
    l[26] = L"608,30,24,24";
    l[27] = L"608,80,24,24";
    l[28] = L"100,148,24,24";
    l[29] = L"258,148,24,24";
    return l;
}

inline ImagePlayProgressStyle PlaybackSkin()
{
    ImagePlayProgressStyle s;
    s[24] = L"ppp_lane_up_n.png";
    s[25] = L"ppp_lane_up_h.png";
    s[26] = L"ppp_lane_up_p.png";
    s[28] = L"ppp_lane_up_d.png";
    s[29] = L"ppp_lane_down_n.png";
    s[30] = L"ppp_lane_down_h.png";
    s[31] = L"ppp_lane_down_p.png";
    s[33] = L"ppp_lane_down_d.png";
    // The button of slot 35 lowers the slider, so it wears the minus.
    s[35] = L"ppp_zoom_less.png";
    s[37] = L"ppp_zoom_more.png";
    s[45] = L"ppp_prev_day_d.png";
    s[46] = L"ppp_prev_day_n.png";
    s[47] = L"ppp_next_day_d.png";
    s[48] = L"ppp_next_day_n.png";
    s[49] = L"ppp_name_column.png";
    return s;
}
