#pragma once

// The program's icon group, used by the main window's class.
#define IDI_APP_ICON 101
