// What the application tab's suites do with a device tree and the page's controls: clicks
// where a user clicks, the tree's shape, a device's item and its result mark.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>

#include <string>

#include "backend/SFQtProcess.h"

namespace tpltree {

template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

// The user clicks the middle of a control.
template <class Ctrl> void ClickOn(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// "group: ip ip | group: ip" in tree order.
inline std::string Shape(QTreeWidget* tree)
{
    std::string out;
    for (int g = 0; tree && g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        out += (g ? " | " : "") + group->text(0).toStdString() + ":";
        for (int i = 0; i < group->childCount(); ++i)
            out += " " + group->child(i)->text(0).toStdString();
    }
    return out;
}

// The device item showing ip; null when there is none.
inline QTreeWidgetItem* Find(QTreeWidget* tree, const std::string& ip)
{
    for (int g = 0; tree && g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
            if (tree->topLevelItem(g)->child(i)->text(0).toStdString() == ip)
                return tree->topLevelItem(g)->child(i);
    return nullptr;
}

// A click on the device's check box, where the pointer would press it.
inline void ClickCheck(QTreeWidget* tree, const std::string& ip)
{
    QTreeWidgetItem* item = Find(tree, ip);
    ASSERT_NE(item, nullptr) << ip;
    tree->scrollToItem(item);
    const QRect r = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 8, r.center().y()));
    ASSERT_EQ(item->checkState(0), Qt::Checked) << ip;
}

// The skin picture of a device's result mark: "ok", "error", "other", or empty for none.
inline std::string Mark(QTreeWidgetItem* item)
{
    if (!item || item->icon(1).isNull())
        return "";
    for (const char* name : {"ok", "error"}) {
        const QImage skin = QPixmap(QString::fromStdWString(SFGetAppPath()) + "/Skin/" + name + ".png").toImage();
        if (!skin.isNull() && item->icon(1).pixmap(skin.size()).toImage().convertToFormat(skin.format()) == skin)
            return name;
    }
    return "other";
}

// Device items with any mark.
inline int Marked(QTreeWidget* tree)
{
    int n = 0;
    for (int g = 0; tree && g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
            n += tree->topLevelItem(g)->child(i)->icon(1).isNull() ? 0 : 1;
    return n;
}

} // namespace tpltree
