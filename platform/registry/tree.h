#pragma once

#include "platform/registry/registry_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quillet::registry {

// A registry value is either text or a 32-bit number, and the two never turn
// into each other behind the caller's back.
using Value = std::variant<QString, std::uint32_t>;

// An in-memory copy of HKEY_CURRENT_USER.
//
// Key paths are relative to HKEY_CURRENT_USER, with `\` between components
// ("Software\Classes\CLSID\{...}"); the empty path is HKEY_CURRENT_USER
// itself. Key and value names compare without regard to case and keep the
// spelling they were first written with. The empty value name is the key's
// default value (`@` in the file).
//
// Names and text may not contain line breaks or NUL characters and must be
// well-formed UTF-16: the file could not hold them faithfully, so such input
// is refused with RegistryError rather than stored damaged.
//
// A key path has at most kMaxKeyDepth components, the depth the Windows
// registry allows. Copying, comparing, writing and destroying a tree walk it
// recursively, so the bound is what keeps a hostile file from exhausting the
// stack of every program that reads it.
class Tree {
public:
    static constexpr int kMaxKeyDepth = 512;

    // Reading. A missing key reads as having no values and no subkeys.
    bool hasKey(const QString& keyPath) const;
    std::optional<Value> value(const QString& keyPath, const QString& name) const;
    // Missing value: nullopt. A value of the other type: RegistryError.
    std::optional<QString> stringValue(const QString& keyPath, const QString& name) const;
    std::optional<std::uint32_t> dwordValue(const QString& keyPath, const QString& name) const;
    // Subkeys sorted without regard to case; values in the order first set,
    // with the default value (empty name) first when present.
    QStringList subkeys(const QString& keyPath) const;
    QStringList valueNames(const QString& keyPath) const;

    // Writing. Missing keys on the way are created.
    void createKey(const QString& keyPath);
    void setString(const QString& keyPath, const QString& name, const QString& text);
    void setDword(const QString& keyPath, const QString& name, std::uint32_t number);
    // These return whether anything was there to delete.
    bool deleteValue(const QString& keyPath, const QString& name);
    // With its whole subtree; not the root. A key above it that existed only
    // as the way to it (never created, valued or read as a section of its
    // own) goes too, so deleting what a write added gives the tree back.
    bool deleteKey(const QString& keyPath);

    // The `.reg` text form. `source` names the file in parse errors.
    static Tree fromRegText(const QByteArray& text, const QString& source);
    QByteArray toRegText() const;

    friend bool operator==(const Tree&, const Tree&) = default;

private:
    struct Node {
        QString name;
        std::vector<std::pair<QString, Value>> values; // insertion order
        std::vector<Node> children;                    // sorted, case-insensitive
        // Made in its own right (created, given a value, or a section of the
        // file), not only as the way to its subkeys.
        bool own = false;
        friend bool operator==(const Node&, const Node&) = default;
    };

    static QStringList splitPath(const QString& keyPath);
    const Node* find(const QString& keyPath) const;
    Node& findOrCreate(const QStringList& components);
    static void setValue(Node& node, const QString& name, Value value);
    static void writeNode(const Node& node, const QString& path, QByteArray& out);

    friend class RegTextParser;

    Node m_root;
};

} // namespace quillet::registry
