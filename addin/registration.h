#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/registry/registry.h"

namespace quillet::addin {

// One value the server writes into the per-user registry when it
// registers, and removes when it unregisters.
struct RegistryEntry {
    QString key;  // under HKEY_CURRENT_USER
    QString name; // empty: the key's default value
    std::variant<QString, std::uint32_t> value;
};

// The whole registration, as data: the class, its ProgID, the type
// library, the default interface and the host's add-in key.
std::vector<RegistryEntry> registrationEntries(const QString& modulePath);

// The keys that belong to the registration alone, each with its subtree:
// the class, the ProgID, the type library, the interface and the host's
// add-in key. Every entry above lies in one of them.
QStringList registrationSubtrees();

// Writes every entry in one update.
void registerServer(const registry::Registry& registry, const QString& modulePath);
// Deletes the registration's subtrees and nothing above them; a registry
// left without any key is no file at all.
void unregisterServer(const registry::Registry& registry);

} // namespace quillet::addin
