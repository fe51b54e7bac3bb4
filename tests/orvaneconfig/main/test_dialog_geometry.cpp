// Every window of the program laid out as the user sees it, in English and in German: the
// main frame with each page, every dialog the frame and its screens make, and the message
// boxes. Each is shown and checked: every visible control inside its parent, no two
// sibling controls overlapping, no text cut by its control. The font is the one the
// platform gives (Debian's default without the program's Tahoma), the widest the program
// meets.
//   ORV_SCREENS_DIR=<folder>: also saves each window as <folder>/<en|de>/<nn>_<name>.png
//   (tools/screens.sh runs this under Xvfb for review).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DevInitUILogic.h"
#include "FrameTestKit.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "backend/SFQTDialog.h"
#include "common/MsgBox.h"
#include "controls/SFQTRadioBox.h"
#include "frame/MainFrameEventImp.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

namespace {

// Room a text button keeps on each side of its text.
constexpr int kButtonTextMargin = 6;
constexpr int kToggleTextMargin = 4;
// Views take right and bottom as inclusive, so a view may reach one pixel past its parent.
constexpr int kViewSlack = 1;

// The kinds of SF control the check knows; anything else (Qt's own parts of a control)
// is the control's business.
enum class Kind { None, Container, Button, Toggle, Input, Text, List };

Kind KindOf(QWidget* w)
{
    if (dynamic_cast<CSFCheckBox*>(w) || dynamic_cast<CSFRadioBox*>(w))
        return Kind::Toggle;
    if (dynamic_cast<CSFButton*>(w))
        return Kind::Button;
    if (dynamic_cast<CSFEditCtrl*>(w) || dynamic_cast<CSFComboBox*>(w) || dynamic_cast<CSFIPAddressCtrl*>(w)
        || dynamic_cast<CSFDateTimeCtrl*>(w) || dynamic_cast<CSFSliderCtrl*>(w) || dynamic_cast<CSFProgressCtrl*>(w))
        return Kind::Input;
    if (dynamic_cast<CSFStatic*>(w))
        return Kind::Text;
    if (dynamic_cast<CSFListCtrl*>(w) || dynamic_cast<CSFTreeCtrl*>(w))
        return Kind::List;
    if (dynamic_cast<CSFView*>(w) || dynamic_cast<CSFPictureCtrl*>(w) || dynamic_cast<CSFPictureEx*>(w))
        return Kind::Container;
    return Kind::None;
}

// A control the user reads or uses; backgrounds, pictures and empty labels (colour bars,
// frames) may lie under others.
bool Occupies(QWidget* w, Kind kind)
{
    if (kind == Kind::Text)
        return !static_cast<QLabel*>(w)->text().trimmed().isEmpty();
    return kind != Kind::None && kind != Kind::Container;
}

QString Describe(QWidget* w)
{
    QString text;
    if (auto* b = dynamic_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = dynamic_cast<QLabel*>(w))
        text = l->text();
    const QRect g = w->geometry();
    return QString("%1 \"%2\" at %3,%4 %5x%6")
        .arg(typeid(*w).name())
        .arg(text.trimmed().left(40))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

bool HasText(QWidget* w)
{
    if (auto* b = dynamic_cast<QAbstractButton*>(w))
        return !b->text().trimmed().isEmpty();
    return true;
}

// Two sibling controls cover each other. Neighbours sharing one border line (tabs, an edit
// and its button) do not; nor does a label placed on a button or radio box without a
// text of its own, whose face it is.
bool Overlap(QWidget* a, Kind ka, QWidget* b, Kind kb)
{
    const QRect common = a->geometry().intersected(b->geometry());
    if (common.isEmpty() || common.width() <= 1 || common.height() <= 1)
        return false;
    auto face = [](QWidget* label, Kind kl, QWidget* control, Kind kc) {
        return kl == Kind::Text && (kc == Kind::Button || kc == Kind::Toggle) && !HasText(control)
            && control->geometry().contains(label->geometry().center());
    };
    return !face(a, ka, b, kb) && !face(b, kb, a, ka);
}

// Why the control's text does not fit it; empty when it does.
QString TextCut(QWidget* w, Kind kind)
{
    if (kind == Kind::Button) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().isEmpty())
            return QString();
        const QFontMetrics m = b->fontMetrics();
        const QString text = b->text();
        const int all = m.horizontalAdvance(text);
        if (all + 2 * kButtonTextMargin > b->width())
            return QString("text needs %1 px").arg(all + 2 * kButtonTextMargin);
        // Leading spaces keep the centred text off an icon at the left of the face, as wide
        // as the button is high (the bars' buttons).
        int lead = 0;
        while (lead < text.size() && text[lead] == QLatin1Char(' '))
            ++lead;
        const int start = (b->width() - all) / 2 + m.horizontalAdvance(text.left(lead));
        if (lead > 0 && start < b->height())
            return QString("text starts at %1 px, on the icon").arg(start);
        return QString();
    }
    if (kind == Kind::Toggle) {
        // The indicator is the control's own picture, of a size the check does not know: the
        // text alone must fit.
        auto* r = dynamic_cast<QRadioButton*>(w);
        if (!r || r->text().trimmed().isEmpty())
            return QString();
        auto* sf = dynamic_cast<CSFQTRadioBox*>(w);
        const QFontMetrics m(sf ? sf->TextFont() : r->font());
        const int need = m.horizontalAdvance(r->text().trimmed()) + kToggleTextMargin;
        return need > r->width() ? QString("text needs %1 px").arg(need) : QString();
    }
    if (kind == Kind::Text) {
        auto* l = static_cast<QLabel*>(w);
        const QString text = l->text();
        if (text.trimmed().isEmpty())
            return QString();
        const QFontMetrics m = l->fontMetrics();
        // The label wraps when asked to, by its own flag or by its alignment flags.
        const bool wraps = l->wordWrap() || (dynamic_cast<CSFStatic*>(w)->GetTextAlignFlag() & Qt::TextWordWrap);
        if (wraps) {
            const QRect need = m.boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, text);
            return need.height() > l->height() ? QString("wrapped text needs %1 px high").arg(need.height())
                                               : QString();
        }
        const int need = m.horizontalAdvance(text);
        return need > l->width() ? QString("text needs %1 px").arg(need) : QString();
    }
    return QString();
}

// The findings in one shown window.
std::vector<std::string> Check(QWidget* window)
{
    std::vector<std::string> findings;
    auto report = [&](const QString& s) { findings.push_back(s.toStdString()); };
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const Kind kind = KindOf(w);
        if (kind == Kind::None)
            continue;
        QWidget* parent = w->parentWidget();
        const int slack = kind == Kind::Container ? kViewSlack : 0;
        // A dialog's controls stay inside its frame's edges.
        auto* dialog = dynamic_cast<CSFQTDialog*>(parent);
        const QRect area = dialog ? dialog->ClientRect() : parent->rect();
        if (!area.adjusted(0, 0, slack, slack).contains(w->geometry()))
            report(QString("outside its %1 (%2,%3 %4x%5): ")
                       .arg(dialog ? "frame" : "parent")
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                   + Describe(w));
        const QString cut = TextCut(w, kind);
        if (!cut.isEmpty())
            report("text cut, " + cut + ": " + Describe(w));
        if (!Occupies(w, kind))
            continue;
        // Each pair once: only siblings made after this one.
        const QList<QWidget*> siblings = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            QWidget* o = siblings[i];
            const Kind other = KindOf(o);
            if (o->isWindow() || !o->isVisibleTo(window) || !Occupies(o, other))
                continue;
            if (Overlap(w, kind, o, other))
                report("overlap: " + Describe(w) + " and " + Describe(o));
        }
    }
    return findings;
}

// The dialog's title as its title label shows it.
QString TitleOf(QWidget* dialog)
{
    for (QLabel* l : dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!dynamic_cast<CSFStatic*>(l) && !l->text().isEmpty())
            return l->text();
    return QStringLiteral("untitled");
}

class DialogGeometryTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        static ShellTestApp* app = new ShellTestApp;
        (void)app;
        // The language table is loaded once per process: one language per run (ctest runs
        // each test alone).
        static const int language = GetParam();
        if (language != GetParam())
            GTEST_SKIP() << "this process already shows the other language";
        PrepareShell();
        g_nLangIndex = GetParam();
        // Debian's default font as a real display gives it (offscreen would give 12 pt).
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        const char* dir = std::getenv("ORV_SCREENS_DIR");
        if (dir && *dir) {
            m_shots = QString::fromLocal8Bit(dir) + (GetParam() == 0 ? "/en" : "/de");
            QDir().mkpath(m_shots);
        }
    }
    void TearDown() override
    {
        if (m_frame)
            QXNet_Cleanup();
        m_frame.reset();
        g_nLangIndex = 0;
    }

    // Shows the window, checks it, saves its picture, and hides it again if it was hidden.
    void Look(QWidget* window, const QString& name)
    {
        const bool wasVisible = window->isVisible();
        window->show();
        window->raise();
        PumpFor(30);
        // Painting settles the labels' fonts.
        const QPixmap picture = window->grab();
        ++m_count;
        if (!m_shots.isEmpty()) {
            QString file = name;
            file.replace(QRegularExpression("[^A-Za-z0-9äöüÄÖÜß]+"), "_");
            picture.save(m_shots + QString("/%1_%2.png").arg(m_count, 2, 10, QChar('0')).arg(file.left(40)));
        }
        for (const std::string& f : Check(window))
            ADD_FAILURE() << name.toStdString() << ": " << f;
        if (!wasVisible)
            window->hide();
    }

    std::shared_ptr<CMainFrameEventImp> m_frame;
    QString m_shots;
    int m_count = 0;
};

TEST_P(DialogGeometryTest, EveryWindowHoldsItsControls)
{
    m_frame = CMainFrameEventImp::Create();
    auto* main = static_cast<QWidget*>(m_frame->GetUIWnd());
    ASSERT_TRUE(main);
    PumpFor(100);

    for (int page = 0; page <= CMainFrameEventImp::PAGE_CLOUDUPGRADE; ++page) {
        m_frame->SwitchPage(page);
        Look(main, QString("page %1").arg(page));
    }
    m_frame->SwitchPage(0);

    // The device initialisation's dialogs are made when the user first activates.
    std::shared_ptr<CDevInitUILogic> devInit = m_frame->GetDevInitUILogic();
    ASSERT_TRUE(devInit);
    devInit->PrepareDevInit(main);

    // Every dialog the frame and its screens have made, hidden until used.
    std::vector<QDialog*> dialogs;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w))
            dialogs.push_back(d);
    std::sort(dialogs.begin(), dialogs.end(),
              [](QDialog* a, QDialog* b) { return TitleOf(a) < TitleOf(b) || (TitleOf(a) == TitleOf(b) && a < b); });
    EXPECT_GE(dialogs.size(), 10u) << "the frame makes its screens' dialogs at start";
    for (QDialog* d : dialogs)
        Look(d, TitleOf(d));

    // The message box, made for each showing: both button rows, a short and a long text.
    const struct {
        const wchar_t* text;
        int style;
    } boxes[] = {
        {L"Please select device!", MSGBOX_OK},
        {L"*After you have set new password, please set password again in Search Setup.", MSGBOX_OKCANCEL},
        // The question before the password change of a device on its factory password.
        {L"The initial password is used for the first-time starting device only.Please change password immediately to "
         L"avoid any unauthorized party's operation of the device.",
         MSGBOX_OKCANCEL},
    };
    for (const auto& b : boxes) {
        CMsgDlgEventImp box(GetLangText(b.text), GetLangText(L"Attention"), b.style, 0);
        DialogStyle skin;
        CMsgDlgEventImp::InitDialogStyle(&skin);
        CSFDialog* dialog = CreateSFDialog(&box, nullptr, 0);
        ASSERT_TRUE(dialog);
        box.SetDialog(dialog);
        dialog->SetSkin(&skin);
        dialog->SetDrawBackGround(1);
        dialog->Create(L"", nullptr);
        if (auto* w = dynamic_cast<QWidget*>(dialog))
            Look(w, "message box");
        DestroySFDialog(dialog);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogGeometryTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "English" : "German");
                         });

} // namespace
