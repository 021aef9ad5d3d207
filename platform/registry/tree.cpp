/*
 * Holds the registry in memory as nested nodes, addressed by paths relative to HKEY_CURRENT_USER.
 * A path goes through splitPath(), which validates it, then down the tree by binary search, so the
 * children of each node must stay sorted by name without regard to case. Lookups return nothing
 * for a missing key; setters create the keys on the way. The own flag separates keys made in their
 * own right from those that only lead to others, and deleteKey() prunes by it.
 */
#include "platform/registry/tree.h"

#include "platform/registry/names.h"

#include <algorithm>

namespace quillet::registry {

namespace detail {

QString textProblem(const QString& text) {
    // Line breaks would split a line of the file, which has no escape for them, and a lone
    // surrogate has no UTF-8 form.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            return QStringLiteral("contains a line break");
        }
        if (c == u'\0') {
            return QStringLiteral("contains a NUL character");
        }
        // A valid pair is skipped as one: D83D DE00 passes, while either half alone reaches the
        // branch below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return QStringLiteral("contains an unpaired UTF-16 surrogate");
        }
    }
    return {};
}

QString depthProblem(qsizetype depth) {
    // The limit itself is allowed. It also bounds the recursion in Tree::writeNode(), which goes
    // one call deeper per level.
    if (depth <= Tree::kMaxKeyDepth) {
        return {};
    }
    return QStringLiteral("key is %1 levels deep; at most %2 are allowed")
        .arg(depth)
        .arg(Tree::kMaxKeyDepth);
}

} // namespace detail

namespace {

using detail::compareNames;
using detail::sameName;

void checkText(const QString& text, const QString& what) {
    const QString problem = detail::textProblem(text);
    if (!problem.isEmpty()) {
        throw RegistryError(QStringLiteral("%1 %2").arg(what, problem));
    }
}

// Gives the first child whose name is not less than the one sought, which may be a different key
// or the end; callers test for that, except where the child is known to exist.
template <typename Children> auto lowerBound(Children& children, const QString& name) {
    return std::lower_bound(
        children.begin(), children.end(), name,
        [](const auto& node, const QString& n) { return compareNames(node.name, n) < 0; });
}

// A linear scan, because values keep the order in which they were set.
template <typename Values> auto findValue(Values& values, const QString& name) {
    return std::find_if(values.begin(), values.end(),
                        [&](const auto& entry) { return sameName(entry.first, name); });
}

// Walks down `components`; const or not as `root` is.
template <typename NodeT> NodeT* walk(NodeT& root, const QStringList& components) {
    NodeT* node = &root;
    for (const QString& component : components) {
        const auto it = lowerBound(node->children, component);
        if (it == node->children.end() || !sameName(it->name, component)) {
            return nullptr;
        }
        node = &*it;
    }
    return node;
}

QString describeValue(const QString& keyPath, const QString& name) {
    const QString shownName = name.isEmpty() ? QStringLiteral("(default)") : name;
    return QStringLiteral("value \"%1\" of key \"%2\"").arg(shownName, keyPath);
}

} // namespace

QStringList Tree::splitPath(const QString& keyPath) {
    // The empty path is the root. Splitting it would give one empty component and fail the check
    // below.
    if (keyPath.isEmpty()) {
        return {};
    }
    const QStringList components = keyPath.split(u'\\', Qt::KeepEmptyParts);
    // Refuses leading, trailing and doubled backslashes.
    for (const QString& component : components) {
        if (component.isEmpty()) {
            throw RegistryError(
                QStringLiteral("invalid key path \"%1\": empty key name").arg(keyPath));
        }
    }
    checkText(keyPath, QStringLiteral("key path \"%1\"").arg(keyPath));
    const QString tooDeep = detail::depthProblem(components.size());
    if (!tooDeep.isEmpty()) {
        throw RegistryError(tooDeep);
    }
    return components;
}

const Tree::Node* Tree::find(const QString& keyPath) const {
    return walk(m_root, splitPath(keyPath));
}

// Expects components already checked. An existing key keeps its first spelling; marking the last
// node as own is left to the caller. The reference holds only until another key is inserted.
Tree::Node& Tree::findOrCreate(const QStringList& components) {
    Node* node = &m_root;
    for (const QString& component : components) {
        auto it = lowerBound(node->children, component);
        if (it == node->children.end() || !sameName(it->name, component)) {
            // Inserting at the lower bound keeps the children sorted.
            it = node->children.insert(it, Node{component, {}, {}});
        }
        node = &*it;
    }
    return *node;
}

void Tree::setValue(Node& node, const QString& name, Value value) {
    const auto it = findValue(node.values, name);
    if (it != node.values.end()) {
        // The name keeps its first spelling and place: setting Name and then NAME leaves a single
        // entry, Name, with the second value.
        it->second = std::move(value);
    } else if (name.isEmpty()) {
        // The default value leads, as the file and valueNames() give it, so
        // that a tree read back from its own text compares equal to it.
        node.values.emplace(node.values.begin(), name, std::move(value));
    } else {
        node.values.emplace_back(name, std::move(value));
    }
}

bool Tree::hasKey(const QString& keyPath) const {
    return find(keyPath) != nullptr;
}

std::optional<Value> Tree::value(const QString& keyPath, const QString& name) const {
    const Node* node = find(keyPath);
    if (node == nullptr) {
        return std::nullopt;
    }
    const auto it = findValue(node->values, name);
    if (it == node->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<QString> Tree::stringValue(const QString& keyPath, const QString& name) const {
    std::optional<Value> found = value(keyPath, name);
    if (!found) {
        return std::nullopt;
    }
    if (auto* text = std::get_if<QString>(&*found)) {
        return std::move(*text);
    }
    throw RegistryError(describeValue(keyPath, name) + QStringLiteral(" is a dword, not text"));
}

std::optional<std::uint32_t> Tree::dwordValue(const QString& keyPath, const QString& name) const {
    const std::optional<Value> found = value(keyPath, name);
    if (!found) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<std::uint32_t>(&*found)) {
        return *number;
    }
    throw RegistryError(describeValue(keyPath, name) + QStringLiteral(" is text, not a dword"));
}

QStringList Tree::subkeys(const QString& keyPath) const {
    QStringList names;
    // A missing key gives the same empty list as one without subkeys; hasKey() tells them apart.
    if (const Node* node = find(keyPath)) {
        for (const Node& child : node->children) {
            names.append(child.name);
        }
    }
    return names;
}

QStringList Tree::valueNames(const QString& keyPath) const {
    QStringList names;
    if (const Node* node = find(keyPath)) {
        for (const auto& [name, value] : node->values) {
            if (name.isEmpty()) {
                names.prepend(name);
            } else {
                names.append(name);
            }
        }
    }
    return names;
}

void Tree::createKey(const QString& keyPath) {
    // Also marks a key that so far only led to others, so it outlives its last subkey.
    findOrCreate(splitPath(keyPath)).own = true;
}

void Tree::setString(const QString& keyPath, const QString& name, const QString& text) {
    const QStringList components = splitPath(keyPath);
    checkText(name, QStringLiteral("value name \"%1\"").arg(name));
    checkText(text, QStringLiteral("text for ") + describeValue(keyPath, name));
    // Comes after the checks, so a refused name or text leaves no new keys behind.
    Node& node = findOrCreate(components);
    node.own = true;
    setValue(node, name, text);
}

void Tree::setDword(const QString& keyPath, const QString& name, std::uint32_t number) {
    const QStringList components = splitPath(keyPath);
    checkText(name, QStringLiteral("value name \"%1\"").arg(name));
    Node& node = findOrCreate(components);
    node.own = true;
    setValue(node, name, number);
}

bool Tree::deleteValue(const QString& keyPath, const QString& name) {
    Node* node = walk(m_root, splitPath(keyPath));
    if (node == nullptr) {
        return false;
    }
    const auto it = findValue(node->values, name);
    if (it == node->values.end()) {
        return false;
    }
    node->values.erase(it);
    return true;
}

bool Tree::deleteKey(const QString& keyPath) {
    QStringList components = splitPath(keyPath);
    if (components.isEmpty()) {
        throw RegistryError(QStringLiteral("HKEY_CURRENT_USER itself cannot be deleted"));
    }
    const QString last = components.takeLast();
    Node* parent = walk(m_root, components);
    if (parent == nullptr) {
        return false;
    }
    const auto it = lowerBound(parent->children, last);
    if (it == parent->children.end() || !sameName(it->name, last)) {
        return false;
    }
    // Takes everything beneath the key with it.
    parent->children.erase(it);
    // Removes parents that only led here. With A\B\C made alone, deleting it removes B and then A;
    // had A been created itself, it would stay. A leftover parent would be written as an empty
    // section and read back as a key in its own right.
    while (!components.isEmpty()) {
        // The parent was found by these components, so this walk cannot fail, nor can the lookup
        // that erases the node below.
        const Node* node = walk(m_root, components);
        if (node->own || !node->values.empty() || !node->children.empty()) {
            break;
        }
        const QString name = components.takeLast();
        Node* above = walk(m_root, components);
        above->children.erase(lowerBound(above->children, name));
    }
    return true;
}

} // namespace quillet::registry
