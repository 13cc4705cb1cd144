#include "engine/settings_record.h"

// The defaults, in force until the first load and for every key the file lacks.
SettingsRecord const DefaultSettings = {
    300, 3, 1000, 8, 80, 0,  // click times and areas, scroll strips
    1.2, 0.0, 3.0, 5.0,      // pointer and scroll speed and acceleration
    162, 2, 500,             // hotkey: left Ctrl, double press, 500 ms
    0, 0,                    // glide and drag lock off
    0,                       // the panel on the primary monitor
};
SettingsRecord Settings = DefaultSettings;
