// Skin records of the page's and the account dialog's buttons.
#pragma once

#include "common/DialogKit.h"

// Normal, hover, pressed and disabled images.
inline ImageButtonStyle ButtonSkin(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                   const wchar_t* disabled)
{
    return dlgkit::ButtonImages(normal, hover, pressed, disabled);
}

// The small text button ("OK", "Save", ...).
inline ImageButtonStyle TextButtonSkin()
{
    return dlgkit::TextButtonImages();
}
