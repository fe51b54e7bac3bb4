// Factories of the control kinds whose Qt classes are not in the tree yet: each
// answers null until its control lands, which then defines the factory beside its
// Qt class and removes it from here.
#include "SFFactory.h"

CSFVideoWindow* CreateSFVideoWindow(int, ISFVideoWindowEvent*, int, int) { return nullptr; }
CSFVideoInFocus* CreateSFVideoInFocus() { return nullptr; }
