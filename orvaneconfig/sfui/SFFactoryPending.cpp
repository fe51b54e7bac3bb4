// Factories of the control kinds whose Qt classes are not in the tree yet: each
// answers null until its control lands, which then defines the factory beside its
// Qt class and removes it from here.
#include "SFFactory.h"

