/*
 * Adapts QProgressBar to the CSFProgressCtrl calls. Position and range pass straight to the bar.
 * SetSkin turns two skin image names into a style sheet, using index 1 for the groove background
 * and index 0 for the filled chunk.
 */
#include "SFQTProgressCtrl.h"

#include "SFControlKit.h"
#include "SFFactory.h"

CSFQTProgressCtrl::CSFQTProgressCtrl(ISFProgressCtrlEvent* sink) : QProgressBar(nullptr), CSFProgressCtrl(sink)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setTextVisible(true);
    setAutoFillBackground(true);
}

CSFQTProgressCtrl::~CSFQTProgressCtrl() = default;

int CSFQTProgressCtrl::Create(unsigned long style, const RECT& rect, void* parent, unsigned id)
{
    // The id is kept only so that GetControlId can return it.
    m_nID = static_cast<int>(id);
    setParent(static_cast<QWidget*>(parent));
    SFSetGeometryExclusive(this, rect);
    SFApplyVisibleStyle(this, style);
    return 1;
}

int CSFQTProgressCtrl::SetSkin(ImageProgressCtrlStyle* skin)
{
    // A null skin leaves the current look unchanged and returns 0.
    if (!skin)
        return 0;
    // Besides the two images, the sheet draws a 1-pixel grey border with 5-pixel rounded corners.
    setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid grey;border-radius: 5px;background-image: url(") +
                  SFSkinFile((*skin)[1]) + QStringLiteral(");} QProgressBar::chunk {background-image: url(") +
                  SFSkinFile((*skin)[0]) + QStringLiteral(");}"));
    return 1;
}

void CSFQTProgressCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTProgressCtrl::MoveWindow(RECT* rect)
{
    // Here RECT right and bottom are taken as inclusive, unlike in Create, which uses the
    // exclusive form.
    SFSetGeometryInclusive(this, rect);
}

void CSFQTProgressCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

int CSFQTProgressCtrl::GetPos()
{
    return value();
}

void CSFQTProgressCtrl::GetRange(int& min, int& max)
{
    min = minimum();
    max = maximum();
}

void CSFQTProgressCtrl::SetPos(int pos)
{
    // QProgressBar itself ignores a value outside the current range.
    setValue(pos);
}

void CSFQTProgressCtrl::SetRange(int min, int max)
{
    setRange(min, max);
}

void CSFQTProgressCtrl::SetTextVisible(int visible)
{
    setTextVisible(visible != 0);
}

CSFProgressCtrl* CreateSFProgressCtrl(ISFProgressCtrlEvent* sink)
{
    return new CSFQTProgressCtrl(sink);
}
