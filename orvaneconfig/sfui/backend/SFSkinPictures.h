// Skin pictures: loaded once per file and shared by every control and window that shows
// them, the decoded images of the start's prefetch taken over where it has them.
#pragma once

#include <functional>
#include <string>

#include <QIcon>
#include <QPixmap>
#include <QString>

// skin root + name, joined without a separator.
QString SFSkinFile(const std::wstring& name);
// The picture skin root + name; a file that does not load gives a null picture. Each
// file is loaded once and its picture shared (list rows show the same few pictures).
QPixmap SFLoadSkinPixmap(const std::wstring& name);
// A picture made from skin pictures (a piece of a sheet, a piece scaled) that many
// controls show alike: made by make the first time its key is asked for, then shared.
// The key must name everything the picture is made from. A null picture is not kept.
QPixmap SFSharedSkinPicture(const QString& key, const std::function<QPixmap()>& make);
// The icon of a picture file, loaded once per file and shared in the same way.
QIcon SFLoadIconFile(const QString& file);
