#pragma once

#include "platform/registry/registry.h"

#include <QString>

namespace quillet::registry {

// The settings store: text values addressed by application, section and
// key, kept under `Software\VB and VBA Program Settings\<app>\<section>` of
// the per-user registry (or of `registry` when given).
//
// Application, section and key must be non-empty and may not contain `\`,
// so a name can never reach a key other than its own; RegistryError if they
// do. A stored value that is not text is an error too, not a default.

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = {},
                   const Registry& registry = Registry::openUser());

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value, const Registry& registry = Registry::openUser());

// Removes one setting, or a whole section; returns whether it existed.
bool DeleteSetting(const QString& app, const QString& section, const QString& key,
                   const Registry& registry = Registry::openUser());
bool DeleteSetting(const QString& app, const QString& section,
                   const Registry& registry = Registry::openUser());

// The registry key that holds one section's settings.
QString settingsKeyPath(const QString& app, const QString& section);

} // namespace quillet::registry
