// What the helpers that run the program as main does click with: the main frame once its
// window shows, and the top bar's buttons by their tooltips.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "SFWindow.h"
#include "common/LangText.h"
#include "frame/MainFrameEventImp.h"
#include "toolbar/ToolBarEventImp.h"

namespace helperclicks {

// The frame of the main window once it shows; null before.
inline CMainFrameEventImp* ShownFrame()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<CSFDialog*>(w);
        if (qobject_cast<QMainWindow*>(w) && window && w->isVisible())
            return dynamic_cast<CMainFrameEventImp*>(window->GetEventSink());
    }
    return nullptr;
}

// Clicks the top bar's button whose tooltip is tip's text; false when there is none.
// before runs just before the click.
template <typename Before>
bool ClickTopBar(CMainFrameEventImp* frame, const wchar_t* tip, Before before)
{
    auto* bar = dynamic_cast<QWidget*>(frame->GetToolBarEventImp()->GetView());
    for (QAbstractButton* b : bar->findChildren<QAbstractButton*>()) {
        if (b->toolTip() == QString::fromWCharArray(GetLangText(tip))) {
            before();
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

} // namespace helperclicks
