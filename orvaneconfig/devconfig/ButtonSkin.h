// Skin records of the page's and the account dialog's buttons.
#pragma once

#include "SFStyle.h"

// Normal, hover, pressed and disabled images.
inline ImageButtonStyle ButtonSkin(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                   const wchar_t* disabled)
{
    ImageButtonStyle s;
    s[0] = normal;
    s[1] = hover;
    s[2] = pressed;
    s[3] = disabled;
    return s;
}

// The small text button ("OK", "Save", ...).
inline ImageButtonStyle TextButtonSkin()
{
    return ButtonSkin(L"btn_nor.png", L"btn_over.png", L"btn_down.png", L"btn_dis.png");
}
