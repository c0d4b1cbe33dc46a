/*
 * Defines the shared line values; a reset overwrites them in place, so references stay valid.
 */
#include "converter/settings_store.h"

SettingsStore settings;

void ResetSettingsStore() { settings = SettingsStore(); }
