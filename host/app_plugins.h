#pragma once

// The ten native plug-ins and their order are shared with the Linux launcher.
#include "orv/plugins/app_plugin_table.h"
