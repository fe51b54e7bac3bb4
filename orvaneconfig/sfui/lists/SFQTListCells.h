// The framework widgets the list control puts into its cells.
#pragma once

#include "controls/SFQTButton.h"
#include "controls/SFQTComboBox.h"
#include "controls/SFQTEditCtrl.h"
#include "controls/SFQTProgressCtrl.h"
#include "controls/SFQTRadioBox.h"
