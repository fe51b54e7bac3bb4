/*
 * Maps the backend-neutral factory calls onto the Qt classes: dialogs, main windows and views are
 * created with new, the opaque parent pointer taken as a QWidget. Only buttons and dialogs are
 * deleted here; the other destroy calls and the initialize/uninitialize pair do nothing.
 */
#include "SFFactory.h"

#include <QWidget>

#include "backend/SFQTDialog.h"
#include "backend/SFQTMainWindow.h"
#include "backend/SFQTView.h"

CSFDialog* CreateSFDialog(ISFDialogEvent* sink, void* parent, int windowFlags)
{
    return new CSFQTDialog(sink, static_cast<QWidget*>(parent), windowFlags);
}

CSFDialog* CreateSFMainWindow(ISFDialogEvent* sink, void* parent)
{
    return new CSFQTMainWindow(sink, static_cast<QWidget*>(parent));
}

CSFView* CreateSFView(ISFViewEvent* sink)
{
    return new CSFQTView(sink);
}

void DestroySFButton(CSFButton* button)
{
    delete button;
}

void DestroySFDialog(CSFDialog* dialog)
{
    delete dialog;
}

void DestroySFComboBox(CSFComboBox*) {}
void DestroySFEditCtrl(CSFEditCtrl*) {}
void DestroySFRadioBox(CSFRadioBox*) {}
void DestroySFSliderCtrl(CSFSliderCtrl*) {}
void DestroySFStatic(CSFStatic*) {}
void DestroySFView(CSFView*) {}

void SFInitialize() {}
void SFUninitialize() {}
